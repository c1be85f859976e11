/*
 * Wraps the owner's three handlers so that a call from a worker thread becomes a posted one
 * carrying its arguments and the epoch.
 */
#include "Media/Speech/LiveTranscribing.h"

#include "Platform/OffThread.h"

// All three handlers must be callable, as they are invoked without a check for an empty function.
void LiveTranscribing::deliverTo(QObject *owner, quint64 epoch, std::function<void(SpokenLine, quint64)> phrase,
                                 std::function<void(QString, quint64)> failure,
                                 std::function<void(SpokenLine::Speaker, std::optional<SpokenLine>, quint64)> partial)
{
    const OffThread::Lifeline lifeline(owner);
    onPhrase = [lifeline, epoch, phrase = std::move(phrase)](SpokenLine line) {
        // The posted call runs after this one has returned, so it takes its own copy of the
        // handler and owns the line.
        lifeline.post([phrase, epoch, line = std::move(line)] { phrase(line, epoch); });
    };
    onFailure = [lifeline, epoch, failure = std::move(failure)](QString message) {
        lifeline.post([failure, epoch, message = std::move(message)] { failure(message, epoch); });
    };
    onPartial = [lifeline, epoch, partial = std::move(partial)](SpokenLine::Speaker side,
                                                                std::optional<SpokenLine> line) {
        lifeline.post([partial, epoch, side, line = std::move(line)] { partial(side, line, epoch); });
    };
}
