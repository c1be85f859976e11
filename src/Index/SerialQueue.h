#pragma once

#include <QString>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

// One named thread that runs its work items one after another, in the order they were queued.
// Thread-safe. A synchronous call made from the queue's own thread runs at once instead of waiting for
// itself; the destructor runs everything still queued before the thread ends.
class SerialQueue {
public:
    explicit SerialQueue(const QString &name, QThread::Priority priority = QThread::NormalPriority);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> work);

    // Runs `work` on the queue after everything queued before it and hands back its result or its exception.
    template <class F>
    auto sync(F &&work) -> decltype(work())
    {
        if (isCurrent())
            return work();
        std::packaged_task<decltype(work())()> task(std::forward<F>(work));
        auto result = task.get_future();
        async([&task] { task(); });
        return result.get();
    }

    // Returns when every item queued before the call has run.
    void drain();
    bool isCurrent() const { return QThread::currentThread() == m_thread; }
    const QString &name() const { return m_name; }

private:
    void loop();

    QString m_name;
    QThread *m_thread = nullptr;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    bool m_stopping = false;
};
