#pragma once

#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

// A call scheduled on a Clock. Dropping or replacing the handle cancels the call, which is what
// debounced work wants: a newer event simply assigns a new handle over the old one.
class ScheduledCall {
public:
    ScheduledCall() = default;
    explicit ScheduledCall(std::shared_ptr<bool> cancelled) : m_cancelled(std::move(cancelled)) {}
    ScheduledCall(ScheduledCall &&) noexcept = default;
    ScheduledCall &operator=(ScheduledCall &&other) noexcept;
    ScheduledCall(const ScheduledCall &) = delete;
    ScheduledCall &operator=(const ScheduledCall &) = delete;
    ~ScheduledCall() { cancel(); }

    void cancel();
    // True while the call is scheduled and has neither run nor been cancelled.
    bool isPending() const { return m_cancelled && !*m_cancelled; }

private:
    std::shared_ptr<bool> m_cancelled;
};

// The one source of "now" and of delays for the store and the model, so that timed behaviour
// (debounced saves, ignore windows, sweep ages) is tested by advancing a ManualClock instead of sleeping.
// Thread: the system clock tells the time on any thread and runs a call on its context's thread; a
// ManualClock and each ScheduledCall belong to one thread. Failure: none; a call whose context is gone never runs.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Runs fn on context's thread after delay unless the handle is cancelled or context is gone.
    [[nodiscard]] virtual ScheduledCall schedule(std::chrono::milliseconds delay, QObject *context,
                                                 std::function<void()> fn) = 0;

    // The process-wide wall clock with Qt timers.
    static Clock &system();
};

// A clock that only moves when told to; due calls run inside advance(), in order of their due time.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    ScheduledCall schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override;

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime &now) { m_now = now; }
    // Number of scheduled calls that are still due to run.
    int pendingCount() const;

private:
    struct Entry {
        QDateTime due;
        quint64 seq;
        std::shared_ptr<bool> cancelled;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    QDateTime m_now;
    quint64 m_seq = 0;
    std::vector<Entry> m_entries;
};
