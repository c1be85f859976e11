// The reply-line decoders over whatever an AI might write: the advice exchange's objects (as the splitter
// cuts them from the input) and the clean-up lines. Nothing throws or crashes, an advice line that is taken
// is never empty, and a clean-up line's sections each have an id.

#include "Advice/JSONObjectStream.h"
#include "Advice/ReplyLines.h"
#include "FuzzInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    JSONObjectStream splitter(JSONObjectStream::Unwrap{{QStringLiteral("points"), QStringLiteral("point")},
                                                       {QStringLiteral("checklist"), QStringLiteral("checklist")}},
                              QSet<QString>{QStringLiteral("read")});
    QStringList objects = splitter.takeObjects(text);
    objects.prepend(text);
    for (const QString &object : std::as_const(objects)) {
        const ReplyLines::AdviceObject decoded = ReplyLines::decodeAdvice(object);
        if (const AdviceLine *line = std::get_if<AdviceLine>(&decoded); line && line->isEmpty())
            fuzzFail(QStringLiteral("reply lines: an empty advice line was taken"));
        if (const std::optional<PolishLine> polish = PolishLine::decode(object))
            for (const PolishedSection &section : polish->sections)
                if (section.id.isEmpty() && !object.contains(QStringLiteral("\"id\"")))
                    fuzzFail(QStringLiteral("reply lines: a section without an id"));
    }
    return 0;
}
