/*
 * Runs queued work one item at a time, on its own thread or on a caller's thread that borrows the
 * idle queue. The busy flag, guarded by the lock, is what keeps the two apart: whoever sets it may
 * run an item, and the other waits until it is cleared.
 */
#include "Index/SerialQueue.h"

#include "Index/IndexLog.h"
#include "Platform/ThreadPriority.h"

SerialQueue::SerialQueue(const QString &name, QThread::Priority priority) : m_name(name)
{
    m_thread = QThread::create([this, priority] {
        lowerThisThreadTo(priority);
        loop();
    });
    m_thread->setObjectName(name);
    m_thread->start(priority);
}

SerialQueue::~SerialQueue()
{
    {
        // Set under the lock, so the loop cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread->wait();
    delete m_thread;
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard guard(m_lock);
        m_items.push_back(std::move(work));
    }
    m_wake.notify_all();
}

void SerialQueue::drain()
{
    sync([] {});
}

SerialQueue::Borrowed::Borrowed(SerialQueue &queue) : queue(queue)
{
    std::lock_guard guard(queue.m_lock);
    // Waiting items also rule out borrowing, or the caller's work would overtake them.
    if (queue.m_busy || !queue.m_items.empty())
        return;
    queue.m_busy = true;
    queue.m_runner = QThread::currentThreadId();
    taken = true;
}

SerialQueue::Borrowed::~Borrowed()
{
    if (!taken)
        return;
    {
        std::lock_guard guard(queue.m_lock);
        queue.m_runner = nullptr;
        queue.m_busy = false;
    }
    queue.m_wake.notify_all(); // items queued meanwhile wait for this
}

void SerialQueue::loop()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(m_lock);
            // Stopping too waits for a borrower to finish, since its work still counts as the
            // running item.
            m_wake.wait(guard, [this] { return (!m_busy && !m_items.empty()) || (m_stopping && !m_busy); });
            if (m_items.empty())
                return; // stopping, and everything queued has run
            work = std::move(m_items.front());
            m_items.pop_front();
            // Set under the same lock as the removal; otherwise a caller could find the queue
            // empty and idle just before this item starts.
            m_busy = true;
            m_runner = QThread::currentThreadId();
        }
        try {
            work();
        } catch (const std::exception &error) {
            // Work items report their own failures; one that escapes must not end the queue.
            qCWarning(lcIndex).noquote() << m_name << "work item failed:" << error.what();
        }
        {
            std::lock_guard guard(m_lock);
            m_runner = nullptr;
            m_busy = false;
        }
    }
}
