#pragma once

#include "AI/Recording/RecordingController.h"

#include <QStringList>

// A chunk's text: its "You: …" lines joined by line breaks, as the chunks keep it and the advice pass reads it.
// Thread: any; it is pure. Failure: none.
inline QString chunkText(const QVector<SpokenLine> &lines)
{
    QStringList out;
    for (const SpokenLine &line : lines)
        out.append(RecordingController::label(line.speaker) + QStringLiteral(": ") + line.text);
    return out.join(u'\n');
}
