#pragma once

#include "Net/HTTPTransport.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>


// Posts one body to the feedback service and says what became of it. Each post goes through a transport
// of its own, made for it and ended with it, so that no cookie or cached reply of one post reaches the next.
// Thread: `post` blocks until the reply or the limit, so it runs off the main thread; `classify` any.
// Failure: none thrown; a transfer that fails is `NotSent` with "no connection".
namespace FeedbackSender {

struct Result {
    // The service took the body.
    struct Sent {
        bool operator==(const Sent &) const = default;
    };
    // The service refused this body for good: it is never retried.
    struct Rejected {
        QString error;
        std::optional<QString> field;
        bool operator==(const Rejected &) const = default;
    };
    // The body did not get through now, and why; it is kept and tried again.
    struct NotSent {
        QString reason;
        bool operator==(const NotSent &) const = default;
    };
    std::variant<Sent, Rejected, NotSent> value;
    bool operator==(const Result &) const = default;
};

// Makes the transport of one post.
using Transports = std::function<std::unique_ptr<HTTPTransport>()>;

inline constexpr std::chrono::milliseconds kLimit{20000};

// A new network transport, with no cookies or cache of any earlier post.
std::unique_ptr<HTTPTransport> freshTransport();

Result post(const QByteArray &body, const QUrl &to, std::chrono::milliseconds limit = kLimit,
            const Transports &transports = &freshTransport);

// The outcome an HTTP reply stands for.
Result classify(const HTTPResponse &response);

} // namespace FeedbackSender
