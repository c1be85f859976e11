#pragma once

#include "Platform/Clock.h"

#include <QString>

#include <chrono>
#include <functional>

// The microphone side's stream and its recovery: when the stream fails or loses its source, it is made
// again at once and, failing that, twice more half a second apart before the user is told.
// Thread: the context's thread. Failure: `install` throws the stream's VeltError; a lost microphone reaches
// `onProblem` as one sentence.
class MicrophoneInput {
public:
    static constexpr std::chrono::milliseconds retryAfter{500};
    static constexpr int attempts = 3;
    static inline const QString lostSentence =
        QStringLiteral("The microphone stopped after the sound input changed. The call's sound is still recording.");

    struct Stream {
        std::function<void()> open;  // throws VeltError
        std::function<void()> close;
    };

    MicrophoneInput(Clock &clock, QObject *context, Stream stream);

    std::function<void(QString)> onProblem;

    void install();
    void restart(int attempt);
    void stop();

private:
    Clock &m_clock;
    QObject *m_context;
    Stream m_stream;
    ScheduledCall m_retry;
};
