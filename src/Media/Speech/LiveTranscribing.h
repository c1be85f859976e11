#pragma once

#include "Media/RecordingManifest.h"
#include "Media/Speech/SpeechAudio.h"

#include <QDateTime>
#include <QFuture>

#include <functional>
#include <optional>

class QObject;

// Transcribing both sides of a meeting while it is recorded: every captured buffer goes in, settled phrases and
// the words of the phrase still being spoken come out, on one time line from the recording's start.
// Thread: `feed` from any thread (the capture's); `start` and `finish` from the owner's; the callbacks are set
// before `start` and are called from the transcriber's own threads, never under its locks. Failure: `start`
// fails with a VeltError (SpeechProblems::languageUnavailable() when there is no model); a recogniser that
// fails while running calls `onFailure` with its description.
class LiveTranscribing {
public:
    virtual ~LiveTranscribing() = default;

    std::function<void(SpokenLine)> onPhrase;
    std::function<void(QString)> onFailure;
    // The phrase in progress for that side, or none to clear it.
    std::function<void(SpokenLine::Speaker, std::optional<SpokenLine>)> onPartial;

    // Once per recording, with its start; line times are seconds from `origin`.
    virtual QFuture<void> start(const QDateTime &origin) = 0;
    // Never waits for recognition; a buffer before `start` or after `finish` is let go.
    virtual void feed(const PcmBuffer &buffer, SpokenLine::Speaker speaker) = 0;
    // Finishes when the sides that heard something told their last phrase; silent sides are cancelled.
    virtual QFuture<void> finish() = 0;

    // Sets the three callbacks so that each reaches `owner` on its thread, with `epoch`, while `owner` lives.
    void deliverTo(QObject *owner, quint64 epoch, std::function<void(SpokenLine, quint64)> phrase,
                   std::function<void(QString, quint64)> failure,
                   std::function<void(SpokenLine::Speaker, std::optional<SpokenLine>, quint64)> partial);
};
