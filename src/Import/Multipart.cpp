#include "Import/Multipart.h"

#include "Import/ImportText.h"

#include <QRegularExpression>

namespace Multipart {

namespace {

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

} // namespace

std::optional<QList<Part>> parse(const QByteArray &body, const QString &contentType)
{
    const qsizetype at = contentType.indexOf(QLatin1String("boundary="));
    if (at < 0)
        return std::nullopt;
    QString boundary = trimSpacesAndTabs(contentType.mid(at + 9).section(u';', 0, 0));
    while (boundary.startsWith(u'"'))
        boundary.remove(0, 1);
    while (boundary.endsWith(u'"'))
        boundary.chop(1);
    const QByteArray delimiter = "--" + boundary.toUtf8();

    QList<qsizetype> matches;
    for (qsizetype from = 0;;) {
        const qsizetype found = body.indexOf(delimiter, from);
        if (found < 0)
            break;
        matches.append(found);
        from = found + delimiter.size();
    }
    if (matches.size() < 2)
        return std::nullopt;

    QList<Part> parts;
    for (qsizetype i = 0; i + 1 < matches.size(); ++i) {
        qsizetype start = matches[i] + delimiter.size();
        const qsizetype end = matches[i + 1];
        while (start < end && isLineBreak(body[start]))
            ++start;
        const QByteArrayView segment(body.constData() + start, end - start);
        qsizetype separator = segment.indexOf(QByteArrayView("\r\n\r\n"));
        qsizetype separatorSize = 4;
        if (separator < 0) {
            separator = segment.indexOf(QByteArrayView("\n\n"));
            separatorSize = 2;
        }
        if (separator < 0)
            continue;
        const QString headers = QString::fromUtf8(segment.first(separator));
        QByteArrayView partBody = segment.sliced(separator + separatorSize);
        while (!partBody.isEmpty() && isLineBreak(partBody.back()))
            partBody.chop(1);
        Part part;
        part.body = partBody.toByteArray();
        static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\x0B\\x0C\\x85]"));
        for (const QString &line : headers.split(lineBreaks))
            if (line.toLower().startsWith(QLatin1String("content-type:")))
                part.contentType = trimSpacesAndTabs(line.mid(13)).toLower();
        parts.append(part);
    }
    return parts;
}

} // namespace Multipart
