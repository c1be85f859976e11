#pragma once

#include "Platform/Error.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <memory>

// What research and links share while they wait on the web: the refusal thrown once a page may no longer leave
// this machine, and promises kept alive by the continuations that settle them.
// Thread: a promise is settled on whichever thread the continuation runs. Failure: none of their own.
namespace ResearchPromises {

// The sentence of a notebook marked never-send, said the same wherever a request is refused for it.
inline QString neverSendSentence()
{
    return QStringLiteral("This notebook is set to never send anything to an AI provider.");
}

// What a gate throws once the page may no longer leave this machine.
class NeverSend : public VeltError {
public:
    NeverSend() : VeltError(neverSendSentence()) {}
};

template <typename T>
using Shared = std::shared_ptr<QPromise<T>>;

template <typename T>
Shared<T> started()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T>
void settle(const Shared<T> &promise, T value)
{
    promise->addResult(std::move(value));
    promise->finish();
}

} // namespace ResearchPromises
