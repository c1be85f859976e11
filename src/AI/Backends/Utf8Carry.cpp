#include "AI/Backends/Utf8Carry.h"

namespace {

// How many bytes at the end of `bytes` begin a character that the next chunk completes.
qsizetype unfinishedTail(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = uchar(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (byte < 0xC0)
            return 0;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

QString Utf8Carry::decode(const QByteArray &chunk)
{
    QByteArray bytes = m_held.isEmpty() ? chunk : m_held + chunk;
    const qsizetype tail = unfinishedTail(bytes);
    m_held = bytes.right(tail);
    bytes.chop(tail);
    return QString::fromUtf8(bytes);
}

QString Utf8Carry::finish()
{
    // What is held is the start of one character, so it stands for one replacement character.
    return std::exchange(m_held, {}).isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
}
