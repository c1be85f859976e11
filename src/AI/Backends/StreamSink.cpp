#include "AI/Backends/StreamSink.h"

void StreamSink::append(const QString &piece)
{
    QMutexLocker locker(&m_lock);
    m_buffer += piece;
    // Trimmed only once the buffer is twice its bound, so a flood costs a copy per bound's worth of text.
    if (m_keepLast >= 0 && m_buffer.size() > 2 * m_keepLast) {
        qsizetype cut = m_buffer.size() - m_keepLast;
        if (cut > 0 && m_buffer.at(cut).isLowSurrogate())
            --cut;
        m_buffer.remove(0, cut);
    }
}

QString StreamSink::text() const
{
    QMutexLocker locker(&m_lock);
    return m_buffer;
}

void StreamSink::clear()
{
    QMutexLocker locker(&m_lock);
    m_buffer.clear();
}
