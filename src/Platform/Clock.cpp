#include "Platform/Clock.h"

#include <QTimer>

#include <algorithm>

ScheduledCall &ScheduledCall::operator=(ScheduledCall &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_cancelled = std::move(other.m_cancelled);
    }
    return *this;
}

void ScheduledCall::cancel()
{
    if (m_cancelled)
        *m_cancelled = true;
    m_cancelled.reset();
}

namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    ScheduledCall schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override
    {
        auto cancelled = std::make_shared<bool>(false);
        QTimer::singleShot(delay, context, [cancelled, fn = std::move(fn)] {
            if (*cancelled)
                return;
            *cancelled = true; // ran: no longer pending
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

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

ManualClock::~ManualClock()
{
    for (auto &e : m_entries)
        *e.cancelled = true;
}

ScheduledCall ManualClock::schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn)
{
    auto cancelled = std::make_shared<bool>(false);
    m_entries.push_back({m_now.addMSecs(delay.count()), m_seq++, cancelled, QPointer<QObject>(context),
                         context != nullptr, std::move(fn)});
    return ScheduledCall(cancelled);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const QDateTime target = m_now.addMSecs(by.count());
    for (;;) {
        // Calls may schedule further calls, so pick the earliest due entry afresh each round.
        auto it = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            return a.due < b.due || (a.due == b.due && a.seq < b.seq);
        });
        if (it == m_entries.end() || it->due > target)
            break;
        Entry e = std::move(*it);
        m_entries.erase(it);
        if (*e.cancelled || (e.hasContext && !e.context))
            continue;
        m_now = std::max(m_now, e.due);
        *e.cancelled = true;
        e.fn();
    }
    m_now = target;
}

int ManualClock::pendingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) {
        return !*e.cancelled && (!e.hasContext || e.context);
    }));
}
