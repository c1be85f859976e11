#pragma once

#include "Net/HTTPTransport.h"

#include <QFuture>
#include <exception>
#include <optional>

// A request's end as the setup's routes read it: the reply, whatever its status, or why none came.
// Thread: the future is fulfilled on the transport's thread; continue it with `OffThread::then`. Failure: none;
// the transport's failure is carried in `error`.
struct SetupReply {
    std::optional<HTTPResponse> response;
    std::exception_ptr error;

    // What a failure's details show of an answer: its status and the start of its body.
    static QString details(int status, const QByteArray &body)
    {
        return QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") + QString::fromUtf8(body.left(300));
    }

    static QFuture<SetupReply> of(QFuture<HTTPResponse> sent)
    {
        return sent.then(QtFuture::Launch::Sync, [](QFuture<HTTPResponse> done) {
            try {
                done.waitForFinished(); // rethrows the transport's failure
                if (done.isCanceled() || done.resultCount() == 0)
                    throw HTTPTransport::Failure(HTTPTransport::Failure::Kind::cancelled,
                                                 QStringLiteral("The request was stopped."), QString());
                return SetupReply{done.result(), nullptr};
            } catch (...) {
                return SetupReply{std::nullopt, std::current_exception()};
            }
        });
    }
};
