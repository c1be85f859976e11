#include "Index/SerialQueue.h"

#include "Index/IndexLog.h"

SerialQueue::SerialQueue(const QString &name, QThread::Priority priority) : m_name(name)
{
    m_thread = QThread::create([this] { loop(); });
    m_thread->setObjectName(name);
    m_thread->start(priority);
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread->wait();
    delete m_thread;
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard guard(m_lock);
        m_items.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::drain()
{
    sync([] {});
}

void SerialQueue::loop()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return; // stopping, and everything queued has run
            work = std::move(m_items.front());
            m_items.pop_front();
        }
        try {
            work();
        } catch (const std::exception &error) {
            // Work items report their own failures; one that escapes must not end the queue.
            qCWarning(lcIndex).noquote() << m_name << "work item failed:" << error.what();
        }
    }
}
