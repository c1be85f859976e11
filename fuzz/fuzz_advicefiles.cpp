// A page's advice and clean-version side files read, written and read again: whatever the reader takes, its
// written form reads back to the same written form, so nothing the reader accepted is lost or changed on the
// next save. Half the inputs go to each reader.

#include "Advice/AdviceFiles.h"
#include "FuzzInput.h"

#include <cstdint>

namespace {

template <typename T>
void roundTrip(const QByteArray &bytes, std::optional<T> (*read)(const QByteArray &), const char *what)
{
    const std::optional<T> first = read(bytes);
    if (!first)
        return;
    const QByteArray written = JsonEncoder::encode(first->toJson());
    const std::optional<T> second = read(written);
    if (!second)
        fuzzFail(QStringLiteral("%1: its own written form does not read").arg(QLatin1String(what)));
    if (JsonEncoder::encode(second->toJson()) != written)
        fuzzFail(QStringLiteral("%1: a second write differs").arg(QLatin1String(what)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1)
        roundTrip(bytes, AdviceFiles::readPolished, "clean version");
    else
        roundTrip(bytes, AdviceFiles::readAdvice, "advice");
    return 0;
}
