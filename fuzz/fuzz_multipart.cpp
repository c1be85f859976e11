// One body split as a multipart reply: the first line of the input is the content type, the rest the body.
// Every part must be a piece of the body, and the split must not depend on anything but the bytes.

#include "FuzzInput.h"
#include "Import/Multipart.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString type = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    const std::optional<QList<Multipart::Part>> parts = Multipart::parse(body, type);
    if (!parts)
        return 0;
    for (const Multipart::Part &part : *parts) {
        if (!part.body.isEmpty() && !body.contains(part.body))
            fuzzFail(QStringLiteral("a part's body is not a piece of the input"));
        if (part.contentType != part.contentType.toLower())
            fuzzFail(QStringLiteral("a content type kept capitals"));
    }
    if (Multipart::parse(body, type) != parts)
        fuzzFail(QStringLiteral("two splits of one body differ"));
    return 0;
}
