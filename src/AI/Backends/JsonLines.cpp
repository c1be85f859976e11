#include "AI/Backends/JsonLines.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

QList<QByteArray> LineSplitter::feed(const QByteArray &chunk)
{
    QList<QByteArray> lines;
    if (chunk.isEmpty())
        return lines;
    m_buffer += chunk;
    qsizetype start = 0;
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

QByteArray LineSplitter::takeRest()
{
    m_scanned = 0;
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
