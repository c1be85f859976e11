#pragma once

#include <QFuture>
#include <QString>
#include <QVector>

// Turning a recorded audio file into text, on this computer only.
// Thread: call from any thread; the futures finish on a pool thread. Failure: the futures carry a VeltError
// whose sentence is one of SpeechProblems' below or says what went wrong with the file.

// One recognised stretch of speech in a file.
struct SpeechSegment {
    double start = 0; // seconds from the start of the file
    QString text;     // tidied, never empty in a result

    bool operator==(const SpeechSegment &) const = default;
};

// The sentences a transcriber's preparation fails with; the controller shows them as they are.
namespace SpeechProblems {
// No usable speech model for the desktop's language (every language is transcribed as US English).
QString languageUnavailable();
// The desktop refused speech recognition; only a fake reaches it on Linux, which asks no permission.
QString permissionDenied();
} // namespace SpeechProblems

class SpeechTranscribing {
public:
    virtual ~SpeechTranscribing() = default;
    // Readies recognition: finds and loads the model. Fails with a SpeechProblems sentence.
    virtual QFuture<void> prepare() = 0;
    // The speech of one audio file, in the order it was heard. Audio that can't be read fails or gives nothing.
    virtual QFuture<QVector<SpeechSegment>> segments(const QString &audioPath) = 0;
};
