#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

// Work items that run one at a time, in the order they were queued, on one named thread. Thread-safe.
// A synchronous call runs on the caller's thread when the queue is idle (nothing queued, nothing running):
// the caller would only wait for the queue's thread to wake up, and the items still run one at a time.
// Made from inside an item, it runs at once instead of waiting for itself. The destructor runs everything
// still queued before the thread ends. Failure: an item reports its own; one that throws anyway is logged
// and the queue goes on.
class SerialQueue {
public:
    explicit SerialQueue(const QString &name, QThread::Priority priority = QThread::NormalPriority);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> work);

    // Runs `work` after everything queued before it and hands back its result or its exception.
    template <class F>
    auto sync(F &&work) -> decltype(work())
    {
        if (isCurrent())
            return work();
        if (Borrowed borrowed(*this); borrowed.taken)
            return work();
        std::packaged_task<decltype(work())()> task(std::forward<F>(work));
        auto result = task.get_future();
        async([&task] { task(); });
        return result.get();
    }

    // Returns when every item queued before the call has run.
    void drain();
    // True on the thread that is running one of the queue's items.
    bool isCurrent() const { return m_runner.load() == QThread::currentThreadId(); }
    const QString &name() const { return m_name; }

private:
    // Marks the queue busy on the caller's thread for the length of one synchronous item, when it is idle.
    struct Borrowed {
        explicit Borrowed(SerialQueue &queue);
        ~Borrowed();
        SerialQueue &queue;
        bool taken = false;
    };
    void loop();

    QString m_name;
    QThread *m_thread = nullptr;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    bool m_busy = false; // an item is running, on the queue's thread or on a caller's
    bool m_stopping = false;
    std::atomic<Qt::HANDLE> m_runner{nullptr};
};
