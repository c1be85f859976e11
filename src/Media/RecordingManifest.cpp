#include "Media/RecordingManifest.h"

#include <algorithm>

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

bool RecordingManifest::liveCovers(const RecordedChunk &chunk) const
{
    if (!liveFrom || chunk.offset < *liveFrom - 1)
        return false;
    if (liveThrough && chunk.offset + chunk.duration > *liveThrough + 1)
        return false;
    if (!live)
        return false;
    return std::any_of(live->begin(), live->end(), [&](const SpokenLine &line) {
        return chunk.offset - 1 <= line.at && line.at < chunk.offset + chunk.duration;
    });
}
