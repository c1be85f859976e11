/*
 * Runs delayed calls, either on Qt timers or on a time moved by hand, and ties each to its handle
 * through one shared flag. Whichever side sets the flag first wins: a cancel stops the call, and a
 * run claims it. The manual clock keeps its entries under a mutex, but advance() takes them out
 * one by one and runs each with the mutex released, so a call may itself schedule, cancel or read
 * the time.
 */
#include "Platform/Clock.h"

#include "Platform/OffThread.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>

ScheduledCall &ScheduledCall::operator=(ScheduledCall &&other) noexcept
{
    // Without this test, assigning a handle to itself would cancel the call it holds.
    if (this != &other) {
        cancel();
        m_cancelled = std::move(other.m_cancelled);
    }
    return *this;
}

void ScheduledCall::cancel()
{
    // A default-made, moved-from or already cancelled handle has no flag, so cancelling it does
    // nothing.
    if (m_cancelled)
        m_cancelled->store(true);
    m_cancelled.reset();
}

namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    ScheduledCall schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override
    {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        QTimer::singleShot(delay, context, [cancelled, fn = std::move(fn)] {
            // Claimed as it runs: no longer pending, and a cancel from now on changes nothing.
            if (cancelled->exchange(true))
                return;
            fn();
        });
        return ScheduledCall(cancelled);
    }
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

struct ManualClock::Entry {
    QDateTime due;
    // Breaks ties: calls due at the same moment run in the order they were scheduled.
    quint64 seq;
    ScheduledCall::Flag cancelled;
    QPointer<QObject> context;
    // Tells a call made without a context, which runs on the advancing thread, from one whose
    // context has since died; `context` is null in both cases.
    bool hasContext;
    // Set when the context lives on the thread that scheduled the call: posts to it only while it lives.
    std::optional<OffThread::Lifeline> lifeline;
    std::function<void()> fn;
};

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

ManualClock::~ManualClock()
{
    QMutexLocker locker(&m_mutex);
    // Handles can outlive the clock, and the set flag stops them from reporting a pending call.
    for (auto &e : m_entries)
        e.cancelled->store(true);
}

QDateTime ManualClock::now() const
{
    QMutexLocker locker(&m_mutex);
    return m_now;
}

void ManualClock::setNow(const QDateTime &now)
{
    // Runs nothing, even when the time jumps past due entries; they wait for the next advance().
    QMutexLocker locker(&m_mutex);
    m_now = now;
}

ScheduledCall ManualClock::schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::optional<OffThread::Lifeline> lifeline;
    if (context && context->thread() == QThread::currentThread())
        lifeline.emplace(context);
    QMutexLocker locker(&m_mutex);
    m_entries.push_back(Entry{m_now.addMSecs(delay.count()), m_seq++, cancelled, QPointer<QObject>(context),
                              context != nullptr, std::move(lifeline), std::move(fn)});
    return ScheduledCall(cancelled);
}

std::optional<ManualClock::Entry> ManualClock::takeDue(const QDateTime &target)
{
    QMutexLocker locker(&m_mutex);
    // Calls may schedule further calls, so the earliest due entry is picked afresh each round.
    auto it = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
        return a.due < b.due || (a.due == b.due && a.seq < b.seq);
    });
    if (it == m_entries.end() || it->due > target)
        return std::nullopt;
    Entry e = std::move(*it);
    m_entries.erase(it);
    // setNow() may already have passed this due time, and running a late call must not turn the
    // time back.
    m_now = std::max(m_now, e.due);
    return e;
}

// With calls due at 10 ms and 30 ms, advancing by 20 runs the first while now() reads 10, then
// leaves the time at 20. If the first schedules another 5 ms ahead, that one is due at 15 and runs
// in the same advance.
void ManualClock::advance(std::chrono::milliseconds by)
{
    const QDateTime target = now().addMSecs(by.count());
    while (std::optional<Entry> due = takeDue(target)) {
        Entry &e = *due;
        const auto run = [cancelled = e.cancelled, fn = std::move(e.fn)] {
            if (!cancelled->exchange(true))
                fn();
        };
        if (!e.hasContext) {
            run();
            continue;
        }
        QObject *context = e.context.data();
        // Run directly, because posting to this same thread and then blocking on the semaphore
        // would never finish.
        if (context && context->thread() == QThread::currentThread()) {
            run();
            continue;
        }
        // On the context's thread, waited for. The semaphore is released when the posted call is let go,
        // whether it ran or was dropped with its gone context.
        auto finished = std::make_shared<QSemaphore>();
        {
            // The deleter releases the semaphore instead of deleting it. This scope must close
            // before the wait, since a copy of `release` still held here would keep acquire()
            // blocked.
            std::shared_ptr<QSemaphore> release(finished.get(), [finished](QSemaphore *s) { s->release(); });
            auto call = [run, release]() mutable {
                run();
                release.reset();
            };
            if (e.lifeline)
                e.lifeline->post(std::move(call));
            else if (context)
                QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
        }
        finished->acquire();
    }
    QMutexLocker locker(&m_mutex);
    // A call may have moved the time beyond the target with setNow(), and that later time is kept.
    m_now = std::max(m_now, target);
}

int ManualClock::pendingCount() const
{
    QMutexLocker locker(&m_mutex);
    // Cancelled entries stay in the list until advance() reaches their due time, so they are
    // filtered out here.
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) {
        return !e.cancelled->load() && (!e.hasContext || e.context);
    }));
}
