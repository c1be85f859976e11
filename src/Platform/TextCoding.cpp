/*
 * Decodes percent escapes strictly, refusing bad input rather than passing it through, and trims
 * blanks from a text's ends.
 */
#include "Platform/TextCoding.h"

#include <QByteArray>
#include <QStringDecoder>

namespace TextCoding {

std::optional<QString> percentDecoded(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%')
            continue;
        // Checked here because `fromPercentEncoding` reports no error: "a%4" has size 3, so at i =
        // 1 the second digit is missing.
        if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8[i + 1])) || !isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        i += 2;
    }
    // Stateless makes a UTF-8 sequence cut short at the end, such as "%C3", count as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(QByteArray::fromPercentEncoding(utf8));
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace TextCoding
