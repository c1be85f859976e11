#pragma once

#include "Calendar/CalendarStore.h"
#include "Platform/Clock.h"

#include <QFileSystemWatcher>
#include <QThreadPool>

// The calendar when the desktop has none: "calendar.ics" in the application's support folder, one iCalendar
// file named "Velt Calendar" that other calendar programs may subscribe to and change. The file is read afresh
// for every call and replaced whole for a save (written beside, synced, renamed); a file that can't be read is
// set aside as "calendar.ics.unreadable-<UTC stamp>" before anything is written, never written over.
// Thread: main thread; the file work runs in order on a queue of its own, which the end waits for.
// Failure: `save` fails with the write's VeltError; reads of an unreadable file log one line and answer
// nothing (events) or "exists" (eventExists).
class ICSCalendarStore final : public CalendarStore {
    Q_OBJECT
public:
    ICSCalendarStore(Clock &clock, QString folder, QObject *parent = nullptr);
    ~ICSCalendarStore() override;

    static QString calendarName() { return QStringLiteral("Velt Calendar"); }
    // The calendar file's path.
    QString url() const { return m_url; }

    // Whether the folder can hold the file and the file, if there is one, can be read and replaced.
    QFuture<bool> requestEventAccess() override;
    std::optional<QString> defaultCalendarName() const override { return calendarName(); }
    QFuture<QString> save(const EventDraft &draft) override;
    QFuture<bool> eventExists(const QString &id) override;
    QFuture<QList<CalendarEvent>> events(const QDateTime &from, const QDateTime &to) override;

private:
    void watch();
    void noteChange();

    Clock &m_clock;
    QString m_folder;
    QString m_url;
    QThreadPool m_queue;
    QFileSystemWatcher m_watcher;
    ScheduledCall m_announce;
};
