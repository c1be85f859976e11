#pragma once

#include "AI/Backends/AISession.h"
#include "AI/Backends/PassSchemas.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/SessionThread.h"
#include "Net/HTTPTransport.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Clock;
class ClaudeTiming;

// One conversation with a chat model over HTTP: a local Ollama server (its reply streams as one JSON object
// per line) or an OpenAI-compatible endpoint reached with the user's key (server-sent events). It keeps the
// conversation and sends all of it with every turn; a busy endpoint is asked again after a wait, one that
// refuses structured output is asked again without it, and every other answer becomes one sentence.
// Thread: turns run on a thread of the session's own, where `onDelta` is called and the future fulfilled;
// the transport hands its chunks there. `shutdown` takes one short hop to it. Failure: nothing throws; a turn
// fails its future with a ClaudeFailureError, or with the transport's own Failure when the connection broke
// after the reply's head came.
class HTTPChatSession final : public AISession {
public:
    struct Ollama {
        QUrl host;
        bool operator==(const Ollama &) const = default;
    };
    struct OpenAI {
        QUrl base;
        std::optional<QString> key;
        bool operator==(const OpenAI &) const = default;
    };
    using API = std::variant<Ollama, OpenAI>;

    // The Ollama window for one request: the context to ask for, the reply budget, and whether the input is
    // too long for the largest window this device holds.
    struct WindowSizes {
        int context = 0;
        int replyBudget = 0;
        bool tooLong = false;
    };
    // (input characters, pass, cap) → the window; the service hands in the model layer's sizing.
    using SizeWindow = std::function<WindowSizes(qint64 inputChars, bool pass, int cap)>;

    // The models the sessions of one factory lately asked a model server to load. Typing asks every role's
    // session to warm up at each keystroke, and one load a model is enough while the server keeps it loaded.
    // Thread: any. Failure: none; a load that failed counts as one sent, and the turn that follows tells.
    class WarmUps {
    public:
        // How long after a load was sent no other goes for the same model: well inside the 30 minutes each
        // load asks the server to keep it.
        static constexpr std::chrono::minutes recent{5};

        // Whether a load of `model` at `url` goes out at `now`, then counted as sent: not while the last one
        // is in flight or was sent less than `recent` before.
        bool claim(const QUrl &url, const QString &model, const QDateTime &now);
        // The answer to the load just claimed, awaited by later claims.
        void sending(const QUrl &url, const QString &model, QFuture<HTTPResponse> answer);

    private:
        struct Load {
            QDateTime sent;
            QFuture<HTTPResponse> answer;
        };
        QMutex m_lock;
        QHash<QString, Load> m_loads; // by the load's address and the model
    };

    struct Setup {
        API api = OpenAI{};
        QString model;
        QString systemPrompt;
        SessionProfile profile = SessionProfile::chat;
        // The provider's display name, in failure sentences and log lines.
        QString providerName;
        // The AI a failure's sentence names (none for the custom endpoint).
        std::optional<QString> statusName;
        std::chrono::seconds timeout{180};
        std::optional<QJsonObject> schema;
        std::optional<StructuredOutput> structured;
        // Merged into every request body, under the wire's own keys.
        QJsonObject extraBody;
        // The largest Ollama window to ask for; none sends no window options.
        std::optional<int> contextCap;
        SizeWindow sizeWindow;
        // Shared by the sessions that may load the same model; none: the session keeps its own.
        std::shared_ptr<WarmUps> warmUps;
    };

    // One message as sent: "role" and "content".
    struct Message {
        QString role;
        QString content;
    };

    // What one line of a streamed reply says.
    struct Line {
        std::optional<QString> delta;
        bool done = false;
        std::optional<QString> error;
        bool operator==(const Line &) const = default;
    };

    static constexpr std::chrono::seconds busyRetryDelays[] = {std::chrono::seconds(3), std::chrono::seconds(8),
                                                               std::chrono::seconds(20)};
    // An error body is read until it holds more than this.
    static constexpr qsizetype errorBodyLimit = 20000;

    HTTPChatSession(Setup setup, HTTPTransport &transport, Clock &clock, ClaudeTiming &timing);
    // Turns still running are stopped; their futures fail as cancelled.
    ~HTTPChatSession() override;

    bool usesStructuredOutput() const;
    // The chat request for `messages`; `tooLong` says the input does not fit the Ollama window.
    HTTPRequest request(const QList<Message> &messages, bool &tooLong) const;
    static std::optional<Line> parse(const QByteArray &line, const API &api);

    bool isFresh() const override;
    int turnsInProcess() const override;
    bool hasMemory() const override { return true; }
    QFuture<ClaudeTurn> ask(const QString &prompt, DeltaHandler onDelta) override;
    // Loads an Ollama model ahead of the first turn; nothing for other endpoints.
    void prewarm(const QString &ping) override;
    void recycle(const QString &ping) override;
    // Stops the most recent turn (it fails as cancelled) and forgets the conversation.
    void shutdown() override;

    // ---- How an answer that is not 200, or a send that failed, becomes a failure; pure, any thread.
    // `secrets` are removed from any text quoted from the body or the error, besides anything key-shaped.

    static ClaudeFailure httpFailure(int status, const QByteArray &body, const QString &name,
                                     const QStringList &secrets = {});
    static ClaudeFailure connectionFailure(const HTTPTransport::Failure &error, const API &api, const QString &name,
                                           const QStringList &secrets = {});
    // The wait an answer names, in seconds; none when it names none, or one no clock can count.
    static std::optional<double> retryAfter(const HTTPResponse *response, const QByteArray &body);
    // The no-credit sentence with "{name}" for the provider's name, or none.
    static std::optional<QString> noCredit(int status, const QString &text);
    static std::optional<QString> noFreeAllowance(const QString &name, const QString &model, const QByteArray &body);
    static QString usedUpForToday(const QString &name, const QString &model, double wait);
    static std::optional<qint64> usedUpForTodayHours(const QString &text);
    // Whether a 400's body says the endpoint refused the structured-output settings.
    static bool rejectsStructuredOutput(const QByteArray &body);
    // What a busy answer (429, 503) leads to: a failure, or the wait before asking again.
    static std::variant<ClaudeFailure, std::chrono::milliseconds>
    busyOutcome(int status, const HTTPResponse &response, const QByteArray &body, int resends, const QString &name,
                const QString &model);

    class Worker;

private:
    HTTPRequest build(const QList<Message> &messages, bool &tooLong, bool structuredOn) const;

    const Setup m_setup;
    HTTPTransport &m_transport;
    Clock &m_clock;
    ClaudeTiming &m_timing;
    const std::shared_ptr<WarmUps> m_warmUps;
    // Guards the conversation, which the caller's thread reads and the session's thread extends.
    mutable QMutex m_lock;
    QList<Message> m_history;
    int m_turns = 0;
    // Once an endpoint refused the structured-output settings, no later turn sends them.
    bool m_structuredOff = false;
    // Last, so that the worker, which reaches everything above, goes first.
    SessionThread m_thread;
    Worker *m_worker;
};
