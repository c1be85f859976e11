#include "AI/Backends/SessionThread.h"

SessionThread::SessionThread(const QString &name) : m_context(new QObject)
{
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SessionThread::~SessionThread()
{
    hop([this] { delete m_context; });
    m_thread.quit();
    m_thread.wait();
}
