#pragma once

#include "Calendar/CalendarStore.h"
#include "Platform/Clock.h"

#include <QMutex>
#include <QThread>

#include <map>
#include <memory>

// The desktop's calendar, Evolution Data Server through libecal: events are read from every enabled calendar
// and new ones go to the default calendar. Identifiers are "<calendar's source UID>/<event's UID>". Every call
// runs on one calendar thread of the store's, whose GLib main context is the thread's default, so that the
// service's views signal there; each call gives up after 10 s on the clock, and at the store's end. A calendar
// whose service died is connected afresh at the next call.
// Thread: main thread; the calendar thread is the store's own. Failure: `save` fails with CalendarError
// (no service: noAccess; no default calendar, or one that is off or read-only: noCalendar) or the service's
// refusal as a VeltError; a failed read answers nothing, a failed look-up "exists", and logs one line.
class EDSCalendarStore final : public CalendarStore {
    Q_OBJECT
public:
    explicit EDSCalendarStore(Clock &clock, QObject *parent = nullptr);
    ~EDSCalendarStore() override;

    // Connects to the service and answers whether it lists a calendar; without the service the answer is
    // false (its registry then connects and lists nothing).
    QFuture<bool> start();

    QFuture<bool> requestEventAccess() override;
    std::optional<QString> defaultCalendarName() const override;
    QFuture<QString> save(const EventDraft &draft) override;
    QFuture<bool> eventExists(const QString &id) override;
    QFuture<QList<CalendarEvent>> events(const QDateTime &from, const QDateTime &to) override;

    // How long a call may take before it is given up.
    static constexpr std::chrono::seconds kCallLimit = callLimit;

    class Worker;

private:
    template <typename T, typename Work>
    QFuture<T> call(Work work);
    void noteChange();

    Clock &m_clock;
    QThread m_thread;
    Worker *m_worker;
    struct Pending;
    std::map<quint64, std::unique_ptr<Pending>> m_pending;
    quint64 m_serial = 0;
    ScheduledCall m_announce;
    mutable QMutex m_nameLock;
    std::optional<QString> m_defaultName;
};
