#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <optional>

// One attendee of an event read from the calendar.
// Thread: a value; any thread. Failure: none.
struct CalendarPerson {
    std::optional<QString> name;
    // Lower-cased; absent when the attendee has no "mailto:" address.
    std::optional<QString> email;
    // The calendar's account or one of the user's mail identities names this attendee.
    bool isMe = false;

    // The address an attendee's calendar address stands for: what follows "mailto:" in any letter case
    // (invitations from some mail programs write "MAILTO:"), lower-cased; none for every other kind of address.
    static std::optional<QString> emailOf(const QString &calendarAddress);

    friend bool operator==(const CalendarPerson &, const CalendarPerson &) = default;
};

// An event read from the calendar: one occurrence of it, between two instants.
// Thread: a value; any thread. Failure: none.
struct CalendarEvent {
    QString id;
    QString title;
    QDateTime start;
    QDateTime end;
    std::optional<QString> location;
    // The addresses of the attendees that have one, in attendee order.
    QStringList attendeeEmails;
    // The names of the attendees that have one, in attendee order (not aligned with the addresses).
    QStringList attendeeNames;
    QList<CalendarPerson> people;
    std::optional<QUrl> url;

    // Sets `people` and the two lists drawn from them.
    void setPeople(QList<CalendarPerson> attendees);

    friend bool operator==(const CalendarEvent &, const CalendarEvent &) = default;
};

// An event to add to the calendar.
// Thread: a value; any thread. Failure: none.
struct EventDraft {
    QString title;
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    // The zone the event is written in; not used for an all-day event.
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    QString notes;
    // Names and addresses gathered for the event, kept for display and editing; never written to the calendar.
    QStringList attendees;
    std::optional<QUrl> url;

    friend bool operator==(const EventDraft &, const EventDraft &) = default;
};
