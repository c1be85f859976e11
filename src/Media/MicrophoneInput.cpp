/*
 * Opens the microphone stream through the callbacks it was given and, when reopening fails, tries
 * again on the clock until the attempts run out.
 */
#include "Media/MicrophoneInput.h"

#include "Media/MediaLog.h"
#include "Platform/Error.h"

MicrophoneInput::MicrophoneInput(Clock &clock, QObject *context, Stream stream)
    : m_clock(clock), m_context(context), m_stream(std::move(stream))
{
}

// Errors pass through to the caller; restart() catches VeltError.
void MicrophoneInput::install() { m_stream.open(); }

void MicrophoneInput::restart(int attempt)
{
    // A retry still waiting would otherwise reopen the stream a second time after this call.
    m_retry.cancel();
    m_stream.close();
    try {
        install();
        return;
    } catch (const VeltError &error) {
        qCWarning(lcMedia).noquote() << "The microphone could not be opened again, attempt" << attempt << ":"
                                     << error.sentence() << error.details();
    }
    if (attempt >= attempts) {
        if (onProblem)
            onProblem(lostSentence);
        return;
    }
    m_retry = m_clock.schedule(retryAfter, m_context, [this, attempt] { restart(attempt + 1); });
}

void MicrophoneInput::stop()
{
    m_retry.cancel();
    m_stream.close();
}
