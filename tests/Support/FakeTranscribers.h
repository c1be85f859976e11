#pragma once

#include "Media/Speech/LiveTranscribing.h"
#include "Media/Speech/SpeechTranscribing.h"
#include "Platform/Error.h"

#include <QFileInfo>
#include <QHash>

#include <atomic>

// A file transcriber that answers from a table, by the file's name ("mic-0.m4a"): its segments, or a failure
// for a name in `failing`; `prepareFailure` makes preparation fail with that sentence.
class FakeSpeech : public SpeechTranscribing {
public:
    std::optional<QString> prepareFailure;
    QHash<QString, QVector<SpeechSegment>> segmentsOf;
    QStringList failing;
    QStringList asked; // file names, in the order asked

    QFuture<void> prepare() override
    {
        if (prepareFailure)
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(VeltError(*prepareFailure)));
        return QtFuture::makeReadyFuture();
    }
    QFuture<QVector<SpeechSegment>> segments(const QString &audioPath) override
    {
        const QString name = QFileInfo(audioPath).fileName();
        asked.append(name);
        if (failing.contains(name))
            return QtFuture::makeExceptionalFuture<QVector<SpeechSegment>>(
                std::make_exception_ptr(VeltError(QStringLiteral("Velt couldn't read the audio."))));
        return QtFuture::makeReadyFuture(segmentsOf.value(name));
    }
};

// A live transcriber the test speaks through: `say` and `hear` call the callbacks as the transcriber's threads
// would; `start` fails with `startFailure` when set.
class FakeLiveSpeech : public LiveTranscribing {
public:
    std::optional<QString> startFailure;
    bool started = false;
    int finishCalls = 0;
    std::atomic<int> fed{0};
    // A phrase the transcriber still reports while it finishes, as a real one does with the speech it held.
    std::optional<SpokenLine> lastWords;

    QFuture<void> start(const QDateTime &) override
    {
        if (startFailure)
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(VeltError(*startFailure)));
        started = true;
        return QtFuture::makeReadyFuture();
    }
    void feed(const PcmBuffer &, SpokenLine::Speaker) override { ++fed; }
    QFuture<void> finish() override
    {
        ++finishCalls;
        if (lastWords && onPhrase)
            onPhrase(*std::exchange(lastWords, std::nullopt));
        return QtFuture::makeReadyFuture();
    }

    void say(double at, SpokenLine::Speaker speaker, const QString &text)
    {
        if (onPhrase)
            onPhrase(SpokenLine{at, std::nullopt, speaker, text});
    }
    void hear(SpokenLine::Speaker speaker, const QString &text)
    {
        if (onPartial)
            onPartial(speaker, SpokenLine{0, std::nullopt, speaker, text});
    }
    void fail()
    {
        if (onFailure)
            onFailure(QStringLiteral("The recogniser stopped."));
    }
};
