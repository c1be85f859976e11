// The streamed-reply splitter fed the same answer whole and in pieces of every size the input picks: the
// same objects in the same order, whichever way the answer was cut and whether its tail came as pieces or
// as the final text. The first byte picks the splitter (plain, the advice exchange's, the clean-up's).

#include "Advice/JSONObjectStream.h"
#include "FuzzInput.h"

#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<JSONObjectStream> splitter(int kind)
{
    if (kind == 1)
        return std::make_unique<JSONObjectStream>(
            JSONObjectStream::Unwrap{{QStringLiteral("points"), QStringLiteral("point")},
                                     {QStringLiteral("elements"), QStringLiteral("element")},
                                     {QStringLiteral("checklist"), QStringLiteral("checklist")},
                                     {QStringLiteral("entities"), QStringLiteral("entity")}},
            QSet<QString>{QStringLiteral("read")});
    if (kind == 2)
        return std::make_unique<JSONObjectStream>(JSONObjectStream::Unwrap{{QStringLiteral("polished"), std::nullopt}});
    return std::make_unique<JSONObjectStream>();
}

void expectSame(const QStringList &got, const QStringList &whole, const char *how)
{
    if (got != whole)
        fuzzFail(QStringLiteral("splitter: %1 gave %2 objects where the whole answer gave %3")
                     .arg(QLatin1String(how))
                     .arg(got.size())
                     .arg(whole.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int kind = in.pick(3);
    // The cuts come from the text's own bytes, so that every input is a text and a way to cut it.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + (size ? 1 : 0), qsizetype(size ? size - 1 : 0));
    const QStringList whole = splitter(kind)->takeObjects(text);

    QStringList pieces;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype n = 1 + in.pick(24);
        pieces << text.mid(at, n);
        at += n;
    }
    const auto streamed = splitter(kind);
    QStringList got;
    for (const QString &piece : std::as_const(pieces)) {
        streamed->append(piece);
        got += streamed->takeObjects();
    }
    got += streamed->takeObjects(text);
    expectSame(got, whole, "pieces");
    if (streamed->scanned() != text.size())
        fuzzFail(QStringLiteral("splitter: scanned %1 of %2 units").arg(streamed->scanned()).arg(text.size()));

    // A prefix streamed, the rest supplied by the final text.
    const auto cut = splitter(kind);
    cut->append(QStringView(text).left(text.size() / 2));
    QStringList tail = cut->takeObjects();
    tail += cut->takeObjects(text);
    expectSame(tail, whole, "a prefix and the final text");
    return 0;
}
