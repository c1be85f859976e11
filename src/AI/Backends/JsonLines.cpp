/*
 * Cuts incoming bytes into lines and reads a single line as a JSON object. Between calls the
 * splitter keeps the unfinished tail in its buffer, along with how much of that tail has already
 * been searched, so chunks must be fed in arrival order. Once the stream ends, takeRest hands over
 * a last line that had no line end.
 */
#include "AI/Backends/JsonLines.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

QList<QByteArray> LineSplitter::feed(const QByteArray &chunk)
{
    if (m_ends == Ends::anyBreak)
        return feedAnyBreak(chunk);
    QList<QByteArray> lines;
    if (chunk.isEmpty())
        return lines;
    m_buffer += chunk;
    qsizetype start = 0;
    // Fed "ab" and then "c\nd", the second call searches from index 2, finds the line feed at 3,
    // returns "abc" and keeps "d" with m_scanned at 1.
    qsizetype feed = m_buffer.indexOf('\n', m_scanned);
    while (feed >= 0) {
        lines.append(m_buffer.mid(start, feed - start));
        start = feed + 1;
        feed = m_buffer.indexOf('\n', start);
    }
    if (start > 0)
        m_buffer.remove(0, start);
    m_scanned = m_buffer.size();
    return lines;
}

QList<QByteArray> LineSplitter::feedAnyBreak(const QByteArray &chunk)
{
    QList<QByteArray> lines;
    if (chunk.isEmpty())
        return lines;
    // A chunk "a\r" yields "a" at once, so a "\n" opening the next chunk must be dropped or it
    // would add an empty line. An empty chunk returns earlier and leaves the flag set.
    const bool feedClosesPair = std::exchange(m_afterReturn, false) && chunk.front() == '\n';
    m_buffer += feedClosesPair ? QByteArrayView(chunk).sliced(1) : QByteArrayView(chunk);
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype start = 0;
    for (qsizetype i = m_scanned; i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.append(m_buffer.mid(start, i - start));
        if (c == '\r') {
            if (i + 1 == size)
                m_afterReturn = true;
            else if (data[i + 1] == '\n')
                ++i;
        }
        start = i + 1;
    }
    if (start > 0)
        m_buffer.remove(0, start);
    m_scanned = m_buffer.size();
    return lines;
}

QByteArray LineSplitter::takeRest()
{
    // Both marks describe the buffer being given away; left in place, they would make the next
    // feed skip bytes.
    m_scanned = 0;
    m_afterReturn = false;
    return std::exchange(m_buffer, {});
}

std::optional<QJsonObject> parseEventLine(const QByteArray &line)
{
    if (line.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Qt refuses a text with invalid UTF-8 as a whole; such a line, rare, is mended and read again.
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(QString::fromUtf8(line).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}
