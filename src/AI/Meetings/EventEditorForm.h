#pragma once

#include "AI/Meetings/CalendarController.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>

// The rules of the sheet in which an event is checked before it goes into the calendar: the draft as the user
// edits it, the end that follows a moved start, the zones offered, and the add that hands the finished draft to
// the controller. The sheet's widgets show this state and call it.
// Thread: main thread only. Failure: none thrown; a failed add is the controller's sentence in `error()`.
class EventEditorForm : public QObject {
    Q_OBJECT
public:
    EventEditorForm(CalendarController &controller, const CalendarEditing &editing, QObject *parent = nullptr);

    // The sheet's note: we write no invitations ourselves.
    static QString invitationNote();
    // The zones offered first, after the draft's own and the system's.
    static const QStringList &commonZones();

    const EventDraft &draft() const { return m_draft; }
    const QString &attendeesText() const { return m_attendees; }
    bool saving() const { return m_saving; }
    // The sentence of the last failed add, while this sheet is the one shown.
    std::optional<QString> error() const;
    std::optional<QString> calendarName() const { return m_editing.calendarName; }
    bool canAdd() const;

    void setTitle(const QString &title);
    void setAllDay(bool allDay);
    // Keeps the event's length, at least 15 minutes (a day when all-day).
    void setStart(const QDateTime &start);
    // Never before the start.
    void setEnd(const QDateTime &end);
    void setTimeZone(const QTimeZone &zone);
    void setAttendeesText(const QString &text);
    void setNotes(const QString &notes);

    struct ZoneChoice {
        QTimeZone zone;
        QString label; // "America/New York (EST)"
    };
    // The draft's zone, the system's, then the common ones, each once; zones the system doesn't know are left out.
    QList<ZoneChoice> zones() const;

    // Adds the event; finished once the controller has saved it or given the failure.
    QFuture<void> add();
    // Closes the sheet without saving.
    void cancel();

    // The attendee field's text as a list: split at "," and ";", trimmed of blanks, empty pieces dropped.
    static QStringList attendeeList(const QString &text);
    // The notes with their "Attendees: " lines replaced by one for `attendees`, after a blank line.
    static QString notes(const QString &notes, const QStringList &attendees);

Q_SIGNALS:
    void changed();

private:
    CalendarController &m_controller;
    CalendarEditing m_editing;
    EventDraft m_draft;
    QString m_attendees;
    bool m_saving = false;
};
