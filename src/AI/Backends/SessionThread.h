#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

// The thread a session's state lives on, and the object that stands for it: children, time limits and
// queued work all belong to `context()`, so nothing of a session is touched from two threads.
// Thread: made and destroyed on any thread but the session's own; `post` and `hop` from any. Failure: none.
class SessionThread {
public:
    explicit SessionThread(const QString &name);
    // Destroys the context (and what it owns) on the session's thread, then ends the thread.
    ~SessionThread();
    SessionThread(const SessionThread &) = delete;
    SessionThread &operator=(const SessionThread &) = delete;

    QObject *context() const { return m_context; }
    bool onThread() const { return QThread::currentThread() == &m_thread; }

    // Runs `call` on the session's thread after what was posted before it.
    template <typename F>
    void post(F &&call) const
    {
        QMetaObject::invokeMethod(m_context, std::forward<F>(call), Qt::QueuedConnection);
    }
    // Runs `call` on the session's thread and waits for it: one short hop, so it must stay short.
    template <typename F>
    void hop(F &&call) const
    {
        if (onThread())
            call();
        else
            QMetaObject::invokeMethod(m_context, std::forward<F>(call), Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject *m_context;
};
