#include "Media/RecordingManifest.h"

QString SpokenLine::speakerWord(Speaker speaker)
{
    return speaker == Speaker::you ? QStringLiteral("you") : QStringLiteral("them");
}

std::optional<SpokenLine::Speaker> SpokenLine::speakerFromWord(const QString &word)
{
    if (word == u"you")
        return Speaker::you;
    if (word == u"them")
        return Speaker::them;
    return std::nullopt;
}
