#pragma once

#include "Calendar/CalendarEvent.h"
#include "Calendar/CalendarStore.h"
#include "Platform/Clock.h"
#include "Platform/LatestRequest.h"
#include "Storage/LibraryModel.h"

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

class AppModel;
class MeetingNotifier;
class MeetingRecorder;
class MeetingTemplates;

// Watches the calendar while the application runs and, when a meeting with other people or a call link starts,
// offers once to record it: `pending` for the window's banner and, when the desktop allows it, a notification.
// "Record" makes the meeting's note (attendees, date, the headings its title suggests), opens it and starts the
// recorder. Every offer is remembered in the settings ("meetings.offered", "meetings.offers"), so an occurrence
// is never offered twice, across launches too, and an answer on a notification still finds its meeting.
// Thread: main thread only; the calendar's answers arrive there, and a check never overlaps another (one asked
// meanwhile runs once after it). Failure: none thrown; refusals and a note that can't be made go to the status
// line, unreadable settings read as empty, and a calendar that never answers is asked again at the next check.
class MeetingPrompt : public QObject {
    Q_OBJECT
public:
    // How often the calendar is looked at while the offer is on.
    static constexpr std::chrono::milliseconds checkEvery{30000};
    // A calendar that hasn't answered within this is asked again by the next check; its late answer is dropped.
    // Longer than a store's own limit on a call: a hanging service's question is given up and answered first, so
    // a check never asks beside it.
    static constexpr std::chrono::milliseconds calendarPatience{CalendarStore::callLimit + std::chrono::seconds(5)};

    MeetingPrompt(AppModel &model, CalendarStore &store, MeetingNotifier &notifier, MeetingRecorder &recorder,
                  MeetingTemplates &templates, QObject *parent = nullptr);

    // The settings' switch: turns the offer on (asking the calendar and the desktop's notifications first) or
    // off; the future holds whether the offer is on now.
    QFuture<bool> setEnabled(bool on);
    // Takes the notifier's answers and, while the offer is on, looks at the calendar now and every `checkEvery`
    // and whenever the calendar changes.
    void start();
    // Ends the watching and the banner; notifications stay, and their answers are still taken.
    void stop();
    bool isRunning() const { return m_running; }
    // One look at the calendar at the clock's time.
    void check();

    // The meeting offered now; the banner shows while it is set.
    const std::optional<CalendarEvent> &pending() const { return m_pending; }
    // The user's answer on the notification of the offer under `key`.
    void answer(const QString &key, bool record);
    // The banner's "Record" and "Not Now".
    void record();
    void dismiss();
    // The quit step: the notifications shown are withdrawn, since an answer after the quit could reach no one.
    QFuture<void> withdrawPosted();

    // The meeting to offer among `events` (in the calendar's order) at `now`, none of those `offered`.
    static std::optional<CalendarEvent> meeting(const QList<CalendarEvent> &events, const QDateTime &now,
                                                const QSet<QString> &offered);
    // The offer key of one occurrence: the event's id, "|", its start in whole seconds since 1970.
    static QString key(const CalendarEvent &event);
    // The event's title on one line, trimmed, or "Meeting".
    static QString plainTitle(const CalendarEvent &event);
    // "“<title>” is starting. Record it?"
    static QString headline(const CalendarEvent &event);
    // How a meeting note's opening lines begin: its attendees, then the meeting's date.
    static constexpr QLatin1StringView attendeesLabel{"Attendees: "};
    static constexpr QLatin1StringView dateLabel{"Date: "};
    // "Attendees: " and everyone but the user, by name or else address; none when nobody is left.
    static std::optional<QString> attendeesLine(const CalendarEvent &event);
    // The second line of an offer: "With …", or what recording does when nobody else is named.
    static QString detail(const CalendarEvent &event);
    // The location or address names a video-call service's host.
    static bool hasCallLink(const CalendarEvent &event);

    // The saved offers as the settings keep them: JSON text, offer key to the offered meeting.
    static QString encodeOffers(const QMap<QString, CalendarEvent> &offers);
    // Each offer is read on its own: one that can't be read is left out, the others stay.
    static QMap<QString, CalendarEvent> decodeOffers(const QString &json);

    // The note the meeting is recorded into: the one made earlier for this occurrence while it exists, else a new
    // page in the selected section (else the library's first, else a new notebook "Meetings"); none when no page
    // could be made.
    std::optional<PageInfo> note(const CalendarEvent &event);
    // The opening lines of a new meeting note: its attendees line when there is one and its date, each a paragraph.
    static QString body(const CalendarEvent &event);
    // "meetings.notes" without the notes of meetings that started more than 30 days before `now`.
    static QVariantMap pruned(const QVariantMap &notes, const QDateTime &now);

Q_SIGNALS:
    void pendingChanged();

private:
    void scheduleTick();
    bool mayOffer() const;
    void endPendingIfOver(const QDateTime &now);
    void offerFrom(const QList<CalendarEvent> &events);
    void settled(LatestRequest::Ticket ticket);
    void setPending(const std::optional<CalendarEvent> &event);
    void forgetEnded(const QDateTime &now);
    void markOffered(const CalendarEvent &event, const QDateTime &now);
    QMap<QString, CalendarEvent> savedOffers() const;
    void setSavedOffers(const QMap<QString, CalendarEvent> &offers);
    void status(const QString &sentence);

    AppModel &m_model;
    CalendarStore &m_store;
    MeetingNotifier &m_notifier;
    MeetingRecorder &m_recorder;
    MeetingTemplates &m_templates;
    std::optional<CalendarEvent> m_pending;
    bool m_running = false;
    ScheduledCall m_tick;
    QMetaObject::Connection m_calendarWatch;
    LatestRequest m_asks;
    // When the calendar was asked, while its answer is awaited.
    std::optional<QDateTime> m_askedAt;
    bool m_askAgain = false;
    bool m_takesAnswers = false;
};
