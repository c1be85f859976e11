#pragma once

// A web server on 127.0.0.1 that speaks the two chat wires a local model server and an OpenAI-compatible
// endpoint speak, for the HTTP AI clients under test. It answers on a thread of its own, streams each reply
// in scripted pieces (with gaps between them, and an end that finishes, falls silent or drops the
// connection mid-body), and records every request as it arrived. The wire builders below use the field
// names of the servers' own client libraries, so a client that reads them reads the real thing.

#include "Support/StubServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class AIStub {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    using Request = StubRequest;

    // How a reply ends once its pieces are out: the body finishes, the server says nothing more and keeps
    // the connection open, or it closes the connection with the body unfinished.
    enum class End { finish, silence, drop };

    struct Piece {
        QByteArray bytes;
        int gapMs = 0; // waited before this piece goes out
        int repeat = 1;
        // Called on the stub's thread once the piece is written: when a benchmark's clock starts.
        std::function<void()> written = {};
    };

    struct Reply {
        int status = 200; // 0: the head never comes
        Headers headers;
        QList<Piece> pieces;
        End end = End::finish;

        Reply &with(const QByteArray &name, const QByteArray &value)
        {
            headers.append({name, value});
            return *this;
        }
        Reply &then(const QByteArray &bytes, int gapMs = 0)
        {
            pieces.append({bytes, gapMs});
            return *this;
        }
        Reply &endingWith(End how)
        {
            end = how;
            return *this;
        }
        static Reply body(int status, const QByteArray &contentType, const QByteArray &bytes)
        {
            Reply r{status, {{"Content-Type", contentType}}, {}, End::finish};
            if (!bytes.isEmpty())
                r.pieces.append({bytes});
            return r;
        }
        // One piece per line, as a streaming server flushes them.
        static Reply lines(const QByteArray &contentType, const QList<QByteArray> &lines)
        {
            Reply r{200, {{"Content-Type", contentType}}, {}, End::finish};
            for (const QByteArray &line : lines)
                r.pieces.append({line});
            return r;
        }
    };

    using Handler = std::function<Reply(const Request &)>;

    AIStub()
        : m_listener([this](QTcpSocket *socket) { serve(socket); },
                     [this](QTcpSocket *socket) {
                         m_buffers.remove(socket);
                         ++m_closed;
                     })
    {
    }

    AIStub(const AIStub &) = delete;
    AIStub &operator=(const AIStub &) = delete;

    quint16 port() const { return m_listener.port(); }
    // Without a trailing slash, as the settings keep a base address.
    QUrl base() const { return m_listener.base(); }
    QUrl url(const QString &path) const { return QUrl(base().toString() + path); }

    // Replies for one path (the query is not compared), in order; the last one repeats.
    void script(const QByteArray &path, QList<Reply> replies)
    {
        QMutexLocker locker(&m_mutex);
        m_scripts[path] = std::move(replies);
    }
    // For every path without a script; runs on the stub's thread.
    void setHandler(Handler handler)
    {
        QMutexLocker locker(&m_mutex);
        m_handler = std::move(handler);
    }

    QList<Request> requests() const
    {
        QMutexLocker locker(&m_mutex);
        return m_requests;
    }
    QList<Request> requestsTo(const QByteArray &path) const
    {
        QList<Request> found;
        for (const Request &r : requests())
            if (r.target.split('?').value(0) == path)
                found.append(r);
        return found;
    }
    // Connections that ended, from either side: a client that stops reading closes its own.
    int closedConnections() const { return m_closed.load(); }
    // Everything any request carried, for searching secrets in.
    QByteArray everythingReceived() const { return StubRequest::everything(requests()); }

    // ---- The OpenAI-compatible "chat/completions" stream: server-sent events of chunk objects.

    static QByteArray sseData(const QJsonObject &object)
    {
        return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
    }
    static QJsonObject chunkObject(const QJsonObject &delta, const QJsonValue &finishReason = QJsonValue::Null)
    {
        const QJsonObject choice{{"index", 0}, {"delta", delta}, {"logprobs", QJsonValue::Null}, {"finish_reason", finishReason}};
        return {{"id", "chatcmpl-stub"},
                {"object", "chat.completion.chunk"},
                {"created", 1767225600},
                {"model", "stub-model"},
                {"system_fingerprint", "fp_stub"},
                {"choices", QJsonArray{choice}}};
    }
    static QByteArray sseDelta(const QString &text, const QJsonValue &finishReason = QJsonValue::Null)
    {
        return sseData(chunkObject(QJsonObject{{"content", text}}, finishReason));
    }
    // The first chunk of a reply names the role only.
    static QByteArray sseRole() { return sseData(chunkObject(QJsonObject{{"role", "assistant"}, {"content", ""}})); }
    static QByteArray sseFinish(const QString &reason) { return sseData(chunkObject(QJsonObject{}, reason)); }
    static QByteArray sseDone() { return "data: [DONE]\n\n"; }
    static QByteArray sseComment() { return ": OPENROUTER PROCESSING\n\n"; }
    static QJsonObject errorObject(const QString &message, const QString &type = QStringLiteral("server_error"),
                                   const QJsonValue &code = QJsonValue::Null)
    {
        return {{"error", QJsonObject{{"message", message}, {"type", type}, {"param", QJsonValue::Null}, {"code", code}}}};
    }
    static QByteArray sseError(const QString &message) { return sseData(errorObject(message)); }
    // A whole reply: role, the deltas, a stop and "[DONE]".
    static Reply openAIStream(const QStringList &deltas, const QString &finishReason = QStringLiteral("stop"))
    {
        Reply r = Reply::lines("text/event-stream", {sseRole()});
        for (const QString &delta : deltas)
            r.then(sseDelta(delta));
        return r.then(sseFinish(finishReason)).then(sseDone());
    }
    // An error answer in the endpoints' JSON form; `retryAfter` adds the header.
    static Reply openAIError(int status, const QString &message, const QByteArray &retryAfter = {})
    {
        Reply r = Reply::body(status, "application/json", QJsonDocument(errorObject(message)).toJson(QJsonDocument::Compact));
        if (!retryAfter.isNull())
            r.with("Retry-After", retryAfter);
        return r;
    }

    // ---- The local model server: "api/chat" and "api/pull" stream one JSON object per line.

    static QByteArray jsonLine(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'; }
    static QByteArray chatPiece(const QString &text)
    {
        return jsonLine(QJsonObject{{"model", "stub-model"},
                         {"created_at", "2026-01-01T00:00:00Z"},
                         {"message", QJsonObject{{"role", "assistant"}, {"content", text}}},
                         {"done", false}});
    }
    static QByteArray chatDone(const QString &reason = QStringLiteral("stop"))
    {
        return jsonLine(QJsonObject{{"model", "stub-model"},
                         {"created_at", "2026-01-01T00:00:01Z"},
                         {"message", QJsonObject{{"role", "assistant"}, {"content", ""}}},
                         {"done", true},
                         {"done_reason", reason},
                         {"total_duration", 1200000000},
                         {"load_duration", 100000000},
                         {"prompt_eval_count", 12},
                         {"prompt_eval_duration", 200000000},
                         {"eval_count", 40},
                         {"eval_duration", 900000000}});
    }
    static QByteArray errorLine(const QString &text) { return jsonLine(QJsonObject{{"error", text}}); }
    static Reply ollamaChat(const QStringList &pieces, const QString &reason = QStringLiteral("stop"))
    {
        Reply r = Reply::lines("application/x-ndjson", {});
        for (const QString &piece : pieces)
            r.then(chatPiece(piece));
        return r.then(chatDone(reason));
    }
    static Reply ollamaError(int status, const QString &text)
    {
        return Reply::body(status, "application/json", QJsonDocument(QJsonObject{{"error", text}}).toJson(QJsonDocument::Compact));
    }
    // "api/generate" without a prompt: the server loads the model and says so.
    static Reply ollamaLoaded(const QString &model)
    {
        return Reply::body(200, "application/json",
                           QJsonDocument(QJsonObject{{"model", model},
                                                     {"created_at", "2026-01-01T00:00:00Z"},
                                                     {"response", ""},
                                                     {"done", true},
                                                     {"done_reason", "load"}})
                               .toJson(QJsonDocument::Compact));
    }
    // "api/tags": the installed models.
    static Reply ollamaTags(const QStringList &names)
    {
        QJsonArray models;
        for (const QString &name : names)
            models.append(QJsonObject{{"name", name},
                                      {"model", name},
                                      {"modified_at", "2026-01-01T00:00:00Z"},
                                      {"size", 3338801804LL},
                                      {"digest", "a80c4f17acd55265feec403c7aef86be0c25983ab279d83f3bcd3abbcb5b8b72"},
                                      {"details", QJsonObject{{"parent_model", ""},
                                                              {"format", "gguf"},
                                                              {"family", "llama"},
                                                              {"families", QJsonArray{"llama"}},
                                                              {"parameter_size", "3.2B"},
                                                              {"quantization_level", "Q4_K_M"}}}});
        return Reply::body(200, "application/json", QJsonDocument(QJsonObject{{"models", models}}).toJson(QJsonDocument::Compact));
    }
    static QByteArray pullStatus(const QString &status) { return jsonLine(QJsonObject{{"status", status}}); }
    static QByteArray pullProgress(const QString &digest, qint64 completed, qint64 total)
    {
        return jsonLine(QJsonObject{{"status", QString(QStringLiteral("pulling ") + digest.mid(7, 12))},
                         {"digest", digest},
                         {"total", total},
                         {"completed", completed}});
    }
    // "api/pull": the manifest, one layer's progress in `steps`, the checks and "success".
    static Reply ollamaPull(int steps = 4, qint64 total = 4000000)
    {
        const QString digest = QStringLiteral("sha256:6a0746a1ec1aef3e7ec53868f220ff6e389f6f8ef87a01d77c96807de94ca2aa");
        Reply r = Reply::lines("application/x-ndjson", {pullStatus(QStringLiteral("pulling manifest"))});
        for (int i = 1; i <= steps; ++i)
            r.then(pullProgress(digest, total * i / steps, total));
        return r.then(pullStatus(QStringLiteral("verifying sha256 digest")))
            .then(pullStatus(QStringLiteral("writing manifest")))
            .then(pullStatus(QStringLiteral("success")));
    }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            std::optional<Request> taken = StubRequest::take(buffer);
            if (!taken)
                return;
            Request request = std::move(*taken);
            Reply reply;
            Handler handler;
            bool scripted = false;
            {
                QMutexLocker locker(&m_mutex);
                m_requests.append(request);
                auto found = m_scripts.find(request.target.split('?').value(0));
                if (found != m_scripts.end() && !found->isEmpty()) {
                    reply = found->size() > 1 ? found->takeFirst() : found->first();
                    scripted = true;
                } else {
                    handler = m_handler;
                }
            }
            if (!scripted)
                reply = handler ? handler(request) : Reply::body(404, "text/plain", "404 page not found");
            if (reply.status == 0)
                continue; // never answered: the client has to give up or be stopped
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stub\r\n";
            for (const auto &h : reply.headers)
                head += h.first + ": " + h.second + "\r\n";
            // A reply that drops states a length it never reaches, so that no client can take the close for
            // the body's end; the others stream as chunks.
            if (reply.end == End::drop) {
                qsizetype length = 64;
                for (const Piece &piece : reply.pieces)
                    length += piece.bytes.size() * piece.repeat;
                socket->write(head + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n");
            } else {
                socket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
            }
            send(socket, std::make_shared<Reply>(std::move(reply)), 0);
        }
    }

    // Writes the pieces from `index` on, waiting out each gap on the stub's own thread.
    static void send(QTcpSocket *socket, const std::shared_ptr<Reply> &reply, qsizetype index)
    {
        for (; index < reply->pieces.size(); ++index) {
            const Piece &piece = reply->pieces[index];
            if (piece.gapMs > 0) {
                const QPointer<QTcpSocket> alive(socket);
                auto next = piece;
                next.gapMs = 0;
                QTimer::singleShot(piece.gapMs, socket, [alive, reply, index, next] {
                    if (!alive)
                        return;
                    reply->pieces[index] = next;
                    send(alive, reply, index);
                });
                return;
            }
            for (int i = 0; i < piece.repeat; ++i) {
                if (piece.bytes.isEmpty())
                    continue;
                if (reply->end == End::drop)
                    socket->write(piece.bytes);
                else
                    socket->write(QByteArray::number(piece.bytes.size(), 16) + "\r\n" + piece.bytes + "\r\n");
            }
            if (piece.written) {
                socket->flush();
                piece.written();
            }
        }
        switch (reply->end) {
        case End::finish:
            socket->write("0\r\n\r\n");
            break;
        case End::silence:
            socket->flush();
            break;
        case End::drop:
            socket->flush();
            socket->abort();
            break;
        }
    }

    mutable QMutex m_mutex;
    QHash<QByteArray, QList<Reply>> m_scripts;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers; // the stub's thread only
    std::atomic<int> m_closed{0};
    // Last, so that its thread ends before what it serves from goes.
    StubListener m_listener;
};
