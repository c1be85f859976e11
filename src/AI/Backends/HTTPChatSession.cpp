/*
 * Holds a streamed chat with an OpenAI-compatible endpoint or an Ollama server. `ask` builds the
 * request from the history on the caller's thread and hands a turn to the worker, which sends it,
 * reads the reply line by line and settles the promise once through `succeed` or `end`. Transport
 * handlers run on another thread and only post their news to the worker. A turn may take several
 * exchanges: resends when the server is busy, and one without structured output if that is
 * refused. The history, the turn count and the structured-output switch are shared between threads
 * under `m_lock`.
 */
#include "AI/Backends/HTTPChatSession.h"

#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/JsonLines.h"
#include "AI/Backends/TurnPromise.h"
#include "Platform/Clock.h"
#include "Platform/Graphemes.h"
#include "Platform/KeyFormats.h"
#include "Platform/OffThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <atomic>
#include <list>

using namespace std::chrono_literals;

namespace {

// Added to the system prompt when structured output is on, since a reply forced into one JSON
// value can't also be JSON Lines.
const QString jsonObjectInstead =
    QStringLiteral("\n\nReply with one JSON object in the required format instead of JSON Lines.");

// Appends to the base's own path: "/v1" and "/v1/" both give "/v1/chat/completions", and an empty
// path gives "/chat/completions".
QUrl withPath(QUrl url, const QString &components)
{
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + components);
    return url;
}

// The result points into the caller's bytes, which must outlive it.
QByteArrayView trimmedSpacesAndTabs(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t'))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    return bytes;
}

// What must be blotted out of logs and failures; empty for Ollama and for an endpoint without a
// key.
QStringList secretsOf(const HTTPChatSession::API &api)
{
    if (const auto *openAI = std::get_if<HTTPChatSession::OpenAI>(&api); openAI && openAI->key)
        return {*openAI->key};
    return {};
}

// Written like the other timing lines' seconds, always with a fraction ("3.0"), so a log reader can tell
// seconds from the milliseconds beside them; a server's "Retry-After: 0.25" keeps its own digits.
QString secondsWithFraction(std::chrono::milliseconds wait)
{
    QString text = QString::number(double(wait.count()) / 1000, 'g', 12);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// The state of the transport's side of one request: what its handlers know between the head and the
// chunks, and the flag that tells them to stop reading.
struct Exchange;

// The session's half that lives on `m_thread`. Once `begin` has a turn, its state is read and
// changed on that thread alone, so turns need no lock.
class HTTPChatSession::Worker : public QObject {
public:
    Worker(HTTPChatSession &session, Clock &clock) : m_session(session), m_clock(clock), m_lifeline(this) {}
    // Any turn still open is settled as cancelled, so no caller is left with a future that never
    // finishes.
    ~Worker() override { stopAll(); }

    // One question from `ask` until its promise is settled, across all the exchanges that it
    // takes.
    struct Turn {
        Turn(QString prompt, DeltaHandler onDelta, TurnPromise promise)
            : prompt(std::move(prompt)), onDelta(std::move(onDelta)), promise(std::move(promise))
        {
        }
        QString prompt;
        DeltaHandler onDelta;
        TurnPromise promise;
        // Kept whole after sending, because a busy server gets the same request again.
        HTTPRequest request;
        // The same messages without structured output; set only if `request` uses it, and emptied
        // when sent.
        std::optional<HTTPRequest> fallback;
        // Set when the request is too large for the model's window or the reply hits its length
        // limit; passed on as `cutOff`.
        bool cut = false;
        QDateTime start;
        int resends = 0;
        // Rules out busy resends, which would send `request` and so the refused structured form
        // again.
        bool onFallback = false;
        bool ended = false;
        // The exchange whose news counts; `live` ignores that of earlier ones.
        std::shared_ptr<Exchange> exchange;
        QFuture<HTTPResponse> future;
        // The continuation of `future`, held as long as the turn: Qt 6.4's `cancel` walks to the continuation's
        // state, which would be gone once the continuation ran if nothing held it.
        QFuture<void> afterFuture;
        ScheduledCall busyWait;
        ScheduledCall watchdog;
        QDateTime last; // the last chunk of a 200 reply; invalid until the first
        // Belongs to the current exchange: `send` clears it, so an empty head means that no
        // headers have come yet.
        std::optional<HTTPResponse> head;
        LineSplitter lines{LineSplitter::Ends::anyBreak};
        QString answer;
        QByteArray errorBody;
    };

    void begin(const std::shared_ptr<Turn> &turn)
    {
        m_turns.push_back(turn);
        m_latest = turn;
        send(turn, turn->request);
    }

    // The most recent turn only, as the conversation keeps one task.
    void stopLatest()
    {
        if (const auto turn = m_latest.lock())
            end(turn, ClaudeFailure::Cancelled{});
    }
    void stopAll()
    {
        // A copy, because `end` removes each turn from `m_turns` while the loop runs.
        const auto turns = m_turns;
        for (const auto &turn : turns)
            end(turn, ClaudeFailure::Cancelled{});
    }

    void headCame(const std::shared_ptr<Exchange> &exchange, const HTTPResponse &head);
    void dataCame(const std::shared_ptr<Exchange> &exchange, const QByteArray &chunk);
    void exchangeEnded(const std::shared_ptr<Exchange> &exchange, const std::exception_ptr &error);

private:
    void send(const std::shared_ptr<Turn> &turn, const HTTPRequest &request);
    std::shared_ptr<Turn> live(const std::shared_ptr<Exchange> &exchange) const;
    // False once the line ended the turn.
    bool readLine(const std::shared_ptr<Turn> &turn, const QByteArray &line);
    void watch(const std::shared_ptr<Turn> &turn);
    void resend(const std::shared_ptr<Turn> &turn, int status);
    void succeed(const std::shared_ptr<Turn> &turn);
    // Stops the exchange and the timers and settles the future with `failure` (a ClaudeFailure or an error).
    template <typename Failure>
    void end(const std::shared_ptr<Turn> &turn, const Failure &failure);
    void stop(Turn &turn);
    // Counted from `ask`, so it includes waits for a busy server and repeated requests.
    qint64 msSince(const Turn &turn) const { return turn.start.msecsTo(m_clock.now()); }
    // Each line passes through the redaction here, so a caller can log a server's text without
    // thinking of the key.
    template <typename Compose>
    void log(Compose &&compose) const
    {
        m_session.m_timing.log(
            [&]() -> QString { return KeyFormats::redactKeys(compose(), secretsOf(m_session.m_setup.api)); });
    }

    HTTPChatSession &m_session;
    Clock &m_clock;
    const OffThread::Lifeline m_lifeline;
    // Keeps open turns alive; exchanges and timers hold only weak pointers to them.
    std::list<std::shared_ptr<Turn>> m_turns;
    std::weak_ptr<Turn> m_latest;
};

struct Exchange {
    // Weak because the turn owns the exchange; two strong pointers would keep both alive for good.
    std::weak_ptr<HTTPChatSession::Worker::Turn> turn;
    // Written on the transport's thread only.
    int status = 0;
    // Counted apart from `Turn::errorBody`, which belongs to the worker's thread and may lag
    // behind.
    qsizetype errorBytes = 0;
    // Set on the worker's thread and read on the transport's, hence atomic.
    std::atomic<bool> stop{false};
};

// Starts an exchange for the turn and clears what the last one left: head, half-read line and
// error body. `answer` needs no clearing, since a turn is sent again only after a status other
// than 200, whose body never reaches the answer.
void HTTPChatSession::Worker::send(const std::shared_ptr<Turn> &turn, const HTTPRequest &request)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->turn = turn;
    turn->exchange = exchange;
    turn->head.reset();
    turn->lines = LineSplitter(LineSplitter::Ends::anyBreak);
    turn->errorBody.clear();
    const OffThread::Lifeline lifeline = m_lifeline;
    Worker *self = this;
    // The transport's thread only cuts an error body short; everything else is done on the session's.
    turn->future = m_session.m_transport.stream(
        request,
        [exchange, lifeline, self](const HTTPResponse &head) {
            // Stored here as well as posted, so that the chunk handler can tell an error body
            // without waiting for the worker.
            exchange->status = head.status;
            lifeline.post([exchange, self, head] { self->headCame(exchange, head); });
        },
        [exchange, lifeline, self](const QByteArray &chunk) {
            // Returning false tells the transport to stop reading.
            if (exchange->stop.load())
                return false;
            if (exchange->status != 200)
                exchange->errorBytes += chunk.size();
            lifeline.post([exchange, self, chunk] { self->dataCame(exchange, chunk); });
            // A reply may be of any length; an error body is read until it passes the limit.
            return exchange->status == 200 || exchange->errorBytes <= errorBodyLimit;
        });
    // Taking the future rather than its value lets the continuation see a failed request too:
    // `waitForFinished` rethrows the transport's exception, which travels to the worker as a
    // pointer.
    turn->afterFuture = turn->future.then(QtFuture::Launch::Sync, [exchange, lifeline, self](QFuture<HTTPResponse> finished) {
        std::exception_ptr error;
        try {
            finished.waitForFinished();
        } catch (...) {
            error = std::current_exception();
        }
        lifeline.post([exchange, self, error] { self->exchangeEnded(exchange, error); });
    });
}

// The turn if it is still open and this is its current exchange, otherwise null. News posted
// before a turn ended or was sent again can arrive afterwards; without this test it would mix into
// the next exchange or settle a turn twice.
std::shared_ptr<HTTPChatSession::Worker::Turn> HTTPChatSession::Worker::live(const std::shared_ptr<Exchange> &exchange) const
{
    auto turn = exchange->turn.lock();
    if (!turn || turn->ended || turn->exchange != exchange)
        return nullptr;
    return turn;
}

void HTTPChatSession::Worker::headCame(const std::shared_ptr<Exchange> &exchange, const HTTPResponse &head)
{
    const auto turn = live(exchange);
    if (!turn)
        return;
    turn->head = head;
    log([&]() -> QString {
        return m_session.m_setup.providerName + QStringLiteral(": HTTP ") + QString::number(head.status) +
               QStringLiteral(" headers after ") + QString::number(msSince(*turn)) + QStringLiteral(" ms (") +
               QString::number(turn->request.body.size()) + QStringLiteral(" bytes sent)");
    });
}

void HTTPChatSession::Worker::dataCame(const std::shared_ptr<Exchange> &exchange, const QByteArray &chunk)
{
    const auto turn = live(exchange);
    if (!turn || !turn->head)
        return;
    if (turn->head->status != 200) {
        // Keeps at most one byte more than the limit. Once that is reached the room left is 0, so
        // later chunks add nothing and the count never goes negative.
        turn->errorBody += chunk.first(std::min(chunk.size(), errorBodyLimit + 1 - turn->errorBody.size()));
        return;
    }
    // The silence check starts with the first chunk of a 200 reply, so a model that is slow to
    // begin isn't called stalled.
    const bool first = !turn->last.isValid();
    turn->last = m_clock.now();
    if (first)
        watch(turn);
    // One chunk may hold several lines or only part of one; the splitter keeps the unfinished rest
    // for the next chunk. Lines after the one that ended the turn are dropped.
    for (const QByteArray &line : turn->lines.feed(chunk))
        if (!readLine(turn, line))
            return;
}

bool HTTPChatSession::Worker::readLine(const std::shared_ptr<Turn> &turn, const QByteArray &line)
{
    static const QRegularExpression lengthLimit(QStringLiteral(R"("(done|finish)_reason"\s*:\s*"length")"));
    const Setup &setup = m_session.m_setup;
    // Most lines of an endpoint name a finish reason (null until the last), so the expression runs only on
    // the few that could match.
    if (!turn->cut && line.contains("_reason") && line.contains("\"length\"") &&
        lengthLimit.match(QString::fromUtf8(line)).hasMatch()) {
        // Must be set before the line is acted on: Ollama's last line carries both "done" and
        // "done_reason", and `succeed` below copies the flag into the result.
        turn->cut = true;
        log([&]() -> QString { return setup.providerName + QStringLiteral(": the reply stopped at its length limit"); });
    }
    const std::optional<Line> parsed = parse(line, setup.api);
    // Not an event, such as a blank line between server-sent events; reading goes on.
    if (!parsed)
        return true;
    if (parsed->error) {
        // An error inside a 200 stream fails the turn even if part of the answer was already
        // delivered, and nothing of it enters the history.
        end(turn, ClaudeFailure::classify(KeyFormats::redactKeys(*parsed->error, secretsOf(setup.api))));
        return false;
    }
    if (parsed->delta && !parsed->delta->isEmpty()) {
        // Stored before the handler is called, so `answer` already includes the text that the
        // handler sees.
        turn->answer += *parsed->delta;
        if (turn->onDelta)
            turn->onDelta(*parsed->delta);
        // The caller may have shut the session down from its handler.
        if (turn->ended)
            return false;
    }
    // Looked at after the text, because a last line may carry both.
    if (parsed->done) {
        succeed(turn);
        return false;
    }
    return true;
}

// Checks how long the reply has been silent and sets a timer for the rest. With a 30 s limit and a
// last chunk 12 s after the timer was set, it fires at 30 s, finds 18 s of silence and waits 12 s
// more, up to 42 s.
void HTTPChatSession::Worker::watch(const std::shared_ptr<Turn> &turn)
{
    const std::chrono::milliseconds limit = m_session.m_setup.profile == SessionProfile::pass ? 30s : 180s;
    const std::chrono::milliseconds silent(turn->last.msecsTo(m_clock.now()));
    if (silent >= limit) {
        end(turn, ClaudeFailure::Stalled{});
        return;
    }
    // A deadline moved on by each chunk: one timer per limit's worth of reply, not one per line.
    const std::weak_ptr<Turn> weak = turn;
    turn->watchdog = m_clock.schedule(limit - silent, this, [this, weak] {
        if (const auto alive = weak.lock(); alive && !alive->ended)
            watch(alive);
    });
}

// Settles the turn or sends it again once the transport is done with an exchange. A turn already
// ended by a done line, an error line or a stop isn't live and is left alone.
void HTTPChatSession::Worker::exchangeEnded(const std::shared_ptr<Exchange> &exchange, const std::exception_ptr &error)
{
    const auto turn = live(exchange);
    if (!turn)
        return;
    const Setup &setup = m_session.m_setup;
    const QStringList secrets = secretsOf(setup.api);
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const HTTPTransport::Failure &failure) {
            if (turn->head) {
                // Broken while a reply or an error body was read: the transport's own sentence says it best.
                end(turn, std::make_exception_ptr(HTTPTransport::Failure(
                              failure.kind(), KeyFormats::redactKeys(failure.sentence(), secrets),
                              KeyFormats::redactKeys(failure.details(), secrets), true)));
                return;
            }
            log([&]() -> QString {
                return setup.providerName + QStringLiteral(": no reply headers after ") + QString::number(msSince(*turn)) +
                       QStringLiteral(" ms: ") + QString::number(int(failure.kind())) + u' ' + failure.details();
            });
            // No headers came, so the server wasn't reached, or didn't answer; the sentence names
            // its address.
            end(turn, connectionFailure(failure, setup.api, setup.providerName, secrets));
        } catch (...) {
            end(turn, ClaudeFailure::Other{setup.providerName + QStringLiteral(" couldn't be reached.")});
        }
        return;
    }
    // The request finished without an exception, yet no head was seen.
    if (!turn->head) {
        end(turn, ClaudeFailure::Other{setup.providerName + QStringLiteral(" couldn't be reached.")});
        return;
    }
    const int status = turn->head->status;
    if (status == 200) {
        // The body may end without a last line break.
        const QByteArray rest = turn->lines.takeRest();
        if (!rest.isEmpty() && !readLine(turn, rest))
            return;
        // The end of the body counts as the end of the answer, even without a done line.
        succeed(turn);
        return;
    }
    // Only a request with structured output has a fallback. If the body doesn't blame the format,
    // the same messages would likely fail again, so the turn ends here.
    if (status == 400 && turn->fallback) {
        if (!rejectsStructuredOutput(turn->errorBody)) {
            end(turn, httpFailure(status, turn->errorBody, setup.providerName, secrets));
            return;
        }
        {
            QMutexLocker locker(&m_session.m_lock);
            // Holds for the rest of the session, as `recycle` doesn't reset it: later questions
            // skip the structured form and spare the refused request.
            m_session.m_structuredOff = true;
        }
        // Taken out of the turn, so a second 400 finds no fallback and ends as a plain failure
        // instead of looping.
        const HTTPRequest fallback = *std::exchange(turn->fallback, std::nullopt);
        turn->onFallback = true;
        send(turn, fallback);
        return;
    }
    // Each entry of `busyRetryDelays` allows one resend, also when the server names its own wait;
    // after that the status becomes the failure.
    if (!turn->onFallback && (status == 429 || status == 503) && turn->resends < int(std::size(busyRetryDelays))) {
        resend(turn, status);
        return;
    }
    end(turn, httpFailure(status, turn->errorBody, setup.providerName, secrets));
}

// Lets `busyOutcome` choose between giving up and waiting. During the wait the turn stays open
// with no request running, and a stop cancels the timer.
void HTTPChatSession::Worker::resend(const std::shared_ptr<Turn> &turn, int status)
{
    const Setup &setup = m_session.m_setup;
    const auto outcome = busyOutcome(status, *turn->head, turn->errorBody, turn->resends, setup.providerName, setup.model);
    if (const auto *failure = std::get_if<ClaudeFailure>(&outcome)) {
        end(turn, *failure);
        return;
    }
    const auto delay = std::get<std::chrono::milliseconds>(outcome);
    log([&]() -> QString {
        return setup.providerName + QStringLiteral(": busy (HTTP ") + QString::number(status) +
               QStringLiteral("), asking again in ") + secondsWithFraction(delay) + QStringLiteral(" s");
    });
    const std::weak_ptr<Turn> weak = turn;
    turn->busyWait = m_clock.schedule(delay, this, [this, weak] {
        const auto alive = weak.lock();
        if (!alive || alive->ended)
            return;
        // Counted before sending, so that another busy answer gets the next delay and the limit is
        // reached.
        ++alive->resends;
        send(alive, alive->request);
    });
}

// Ends all activity of a turn without settling its promise; `succeed` and `end` do that next.
void HTTPChatSession::Worker::stop(Turn &turn)
{
    // Set first, so that whatever the cancelling below sets off finds the turn already ended.
    turn.ended = true;
    turn.busyWait.cancel();
    turn.watchdog.cancel();
    // Makes the chunk handler refuse the next chunk on the transport's thread.
    if (turn.exchange)
        turn.exchange->stop = true;
    turn.future.cancel();
    // Drops the list's own pointer. The turn lives on only because callers hold another one, which
    // they need to settle the promise.
    m_turns.remove_if([&turn](const std::shared_ptr<Turn> &t) { return t.get() == &turn; });
}

// The question and its answer join the history together, and only here, so a failed turn leaves no
// question without a reply for the next request.
void HTTPChatSession::Worker::succeed(const std::shared_ptr<Turn> &turn)
{
    // A reply that ended with its done line may still have an open connection; this closes it.
    stop(*turn);
    {
        QMutexLocker locker(&m_session.m_lock);
        m_session.m_history.append({QStringLiteral("user"), turn->prompt});
        m_session.m_history.append({QStringLiteral("assistant"), turn->answer});
        ++m_session.m_turns;
    }
    ClaudeTurn answer;
    answer.text = turn->answer;
    answer.durationMS = msSince(*turn);
    answer.cutOff = turn->cut;
    // Settled last, so a caller who continues from the future finds the history and the turn count
    // up to date.
    turn->promise.succeed(answer);
}

template <typename Failure>
void HTTPChatSession::Worker::end(const std::shared_ptr<Turn> &turn, const Failure &failure)
{
    // Makes a second ending harmless, for instance a stop after a failure.
    if (turn->ended)
        return;
    stop(*turn);
    turn->promise.fail(failure);
}

// Sessions given the same `WarmUps` share its record and don't load a model twice; without one,
// the session keeps its own.
HTTPChatSession::HTTPChatSession(Setup setup, HTTPTransport &transport, Clock &clock, ClaudeTiming &timing)
    : m_setup(std::move(setup)), m_transport(transport), m_clock(clock), m_timing(timing),
      m_warmUps(m_setup.warmUps ? m_setup.warmUps : std::make_shared<WarmUps>()),
      m_thread(QStringLiteral("HTTP AI session")), m_worker(new Worker(*this, clock))
{
    // Moved before it gets its parent: Qt demands that parent and child live on one thread, and an
    // object with a parent can't be moved. The context then owns the worker and deletes it.
    m_worker->moveToThread(m_thread.context()->thread());
    m_worker->setParent(m_thread.context());
}

HTTPChatSession::~HTTPChatSession()
{
    // Stopped on the worker's thread, the only one that may touch the turns.
    m_thread.hop([this] { m_worker->stopAll(); });
}

// Ollama needs only a schema; an OpenAI-compatible endpoint must also have `structured` set, as
// not all of them know the option. One refusal turns it off for both.
bool HTTPChatSession::usesStructuredOutput() const
{
    QMutexLocker locker(&m_lock);
    return m_setup.schema && !m_structuredOff &&
           (m_setup.structured || std::holds_alternative<Ollama>(m_setup.api));
}

HTTPRequest HTTPChatSession::request(const QList<Message> &messages, bool &tooLong) const
{
    return build(messages, tooLong, usesStructuredOutput());
}

// Takes `structuredOn` as an argument so that `ask` can build both forms of a request. `tooLong`
// is only ever set to true, so the caller must start it as false.
HTTPRequest HTTPChatSession::build(const QList<Message> &messages, bool &tooLong, bool structuredOn) const
{
    QList<Message> sent = messages;
    if (structuredOn) {
        for (Message &message : sent) {
            if (message.role == QLatin1String("system")) {
                message.content += jsonObjectInstead;
                // The first system message is enough. Without one the note is left out.
                break;
            }
        }
    }
    QJsonArray list;
    for (const Message &message : sent)
        list.append(QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
    QJsonObject body{{QStringLiteral("model"), m_setup.model}, {QStringLiteral("messages"), list}, {QStringLiteral("stream"), true}};
    // Replaces members of the same name, so `extraBody` can override the ones above; those
    // inserted further down override it in turn.
    for (auto it = m_setup.extraBody.begin(); it != m_setup.extraBody.end(); ++it)
        body.insert(it.key(), it.value());

    HTTPRequest request;
    request.method = "POST";
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    request.timeout = m_setup.timeout;
    if (const auto *openAI = std::get_if<OpenAI>(&m_setup.api)) {
        request.url = withPath(openAI->base, QStringLiteral("chat/completions"));
        // An endpoint without a key gets no Authorization header, rather than an empty one.
        if (openAI->key)
            request.headers.append({QByteArray("Authorization"), "Bearer " + openAI->key->toUtf8()});
        request.headers.append({QByteArray("Accept"), QByteArray("text/event-stream")});
        // Endpoints differ in what they support: the first form sends the whole schema, the second
        // asks only for some JSON object and leaves its shape to the prompt.
        if (structuredOn && m_setup.schema && m_setup.structured) {
            if (m_setup.structured->kind() == StructuredOutput::Kind::schema)
                body.insert(QStringLiteral("response_format"),
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                                        {QStringLiteral("json_schema"), QJsonObject{{QStringLiteral("name"), m_setup.structured->name()},
                                                                                    {QStringLiteral("schema"), *m_setup.schema}}}});
            else
                body.insert(QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}});
        }
    } else {
        request.url = withPath(std::get<Ollama>(m_setup.api).host, QStringLiteral("api/chat"));
        // Asks Ollama to keep the model in memory for 30 minutes after the reply, so the next
        // question needn't load it again.
        body.insert(QStringLiteral("keep_alive"), QStringLiteral("30m"));
        if (structuredOn && m_setup.schema)
            body.insert(QStringLiteral("format"), *m_setup.schema);
        // Without both of these no window is asked for, and the server uses its own default.
        if (m_setup.contextCap && m_setup.sizeWindow) {
            // A size in characters, not tokens: the compact schema's bytes (or 2 without one) plus
            // each message's graphemes, including the note added above.
            qint64 input = m_setup.schema ? QJsonDocument(*m_setup.schema).toJson(QJsonDocument::Compact).size() : 2;
            for (const Message &message : sent)
                input += Graphemes::count(message.content);
            const WindowSizes sizes = m_setup.sizeWindow(input, m_setup.profile == SessionProfile::pass, *m_setup.contextCap);
            body.insert(QStringLiteral("options"), QJsonObject{{QStringLiteral("num_ctx"), sizes.context},
                                                               {QStringLiteral("num_predict"), sizes.replyBudget}});
            // The request is sent all the same. The flag ends up in the turn's `cut`, so the
            // answer is marked as possibly incomplete.
            if (sizes.tooLong) {
                tooLong = true;
                m_timing.log([&]() -> QString {
                    // Estimates three characters to a token: an input of 9000 is given as about
                    // 3001 tokens.
                    return QStringLiteral("Ollama: this request needs about ") + QString::number(input / 3 + 1) +
                           QStringLiteral(" tokens plus the reply; ") + m_setup.model + QStringLiteral(" on this device holds ") +
                           QString::number(*m_setup.contextCap) + QStringLiteral(". The end may be cut.");
                });
            }
        }
    }
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

// No value means that the line isn't an event at all; an empty `Line` is an event with nothing to
// add. An error also sets `done`.
std::optional<HTTPChatSession::Line> HTTPChatSession::parse(const QByteArray &line, const API &api)
{
    if (std::holds_alternative<OpenAI>(api)) {
        const QByteArrayView trimmed = trimmedSpacesAndTabs(line);
        // Server-sent events also have comment, "event:" and blank lines; only "data:" lines carry
        // a payload.
        if (!trimmed.startsWith("data:"))
            return std::nullopt;
        const QByteArrayView payload = trimmedSpacesAndTabs(trimmed.sliced(5));
        if (payload == "[DONE]")
            return Line{std::nullopt, true, std::nullopt};
        const std::optional<QJsonObject> object = parseEventLine(payload.toByteArray());
        if (!object)
            return std::nullopt;
        const QJsonValue error = object->value(QLatin1String("error"));
        // Tested before the choices, as an endpoint can report trouble in the middle of a stream
        // that began with status 200.
        if (error.isObject()) {
            const QJsonValue message = error.toObject().value(QLatin1String("message"));
            return Line{std::nullopt, true,
                        message.isString() ? message.toString() : QStringLiteral("The endpoint reported an error.")};
        }
        const QJsonArray choices = object->value(QLatin1String("choices")).toArray();
        const QJsonValue content = choices.isEmpty() ? QJsonValue()
                                                     : choices.first().toObject().value(QLatin1String("delta")).toObject().value(
                                                           QLatin1String("content"));
        // Normal for a chunk that only names the role or the finish reason.
        if (!content.isString())
            return Line{};
        return Line{content.toString(), false, std::nullopt};
    }
    // Ollama sends a bare JSON object on each line, with no "data:" before it.
    const std::optional<QJsonObject> object = parseEventLine(line);
    if (!object)
        return std::nullopt;
    const QJsonValue error = object->value(QLatin1String("error"));
    // Ollama gives its error as plain text, not as an object with a message.
    if (error.isString())
        return Line{std::nullopt, true, error.toString()};
    Line read;
    const QJsonValue content = object->value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    if (content.isString())
        read.delta = content.toString();
    const QJsonValue done = object->value(QLatin1String("done"));
    // Text and `done` can come in one line, and both are returned. A missing or non-boolean "done"
    // counts as not done.
    read.done = done.isBool() && done.toBool();
    return read;
}

bool HTTPChatSession::isFresh() const
{
    QMutexLocker locker(&m_lock);
    // Only successful turns count, so a session whose questions all failed is still fresh.
    return m_turns == 0;
}

int HTTPChatSession::turnsInProcess() const
{
    QMutexLocker locker(&m_lock);
    return m_turns;
}

// Can't fail by itself: trouble reaches the caller through the future. `onDelta` is called on the
// worker's thread, not the caller's.
QFuture<ClaudeTurn> HTTPChatSession::ask(const QString &prompt, DeltaHandler onDelta)
{
    QList<Message> messages;
    if (!m_setup.systemPrompt.isEmpty())
        messages.append({QStringLiteral("system"), m_setup.systemPrompt});
    {
        QMutexLocker locker(&m_lock);
        // A copy of the moment: a question asked while another is still being answered doesn't
        // include that one.
        messages += m_history;
    }
    messages.append({QStringLiteral("user"), prompt});
    auto turn = std::make_shared<Worker::Turn>(prompt, std::move(onDelta), TurnPromise(m_setup.statusName));
    // Read once, so the request and its fallback agree even if another turn switches structured
    // output off meanwhile.
    const bool structuredOn = usesStructuredOutput();
    turn->request = build(messages, turn->cut, structuredOn);
    if (structuredOn) {
        // Built now, while the messages are at hand. Its own size verdict is dropped; the main
        // request's stands for the turn.
        bool ignored = false;
        turn->fallback = build(messages, ignored, false);
    }
    turn->start = m_clock.now();
    // Taken before the post, after which the turn belongs to the worker's thread and may already
    // be over.
    QFuture<ClaudeTurn> future = turn->promise.future();
    Worker *worker = m_worker;
    m_thread.post([worker, turn] { worker->begin(turn); });
    return future;
}

// Has Ollama load the model ahead of the first question: a generate request without a prompt loads
// it and produces no text. Other endpoints have nothing to load, so nothing is sent, and the ping
// text goes unused.
void HTTPChatSession::prewarm(const QString &)
{
    const auto *ollama = std::get_if<Ollama>(&m_setup.api);
    if (!ollama || m_setup.model.isEmpty())
        return;
    HTTPRequest request;
    request.method = "POST";
    request.url = withPath(ollama->host, QStringLiteral("api/generate"));
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("model"), m_setup.model}, {QStringLiteral("keep_alive"), QStringLiteral("30m")}})
                       .toJson(QJsonDocument::Compact);
    request.timeout = 60s;
    // Claimed before sending, so that two sessions warming up the same model at once send one
    // request.
    if (!m_warmUps->claim(request.url, m_setup.model, m_clock.now()))
        return;
    // Only the loading matters; the transport logs a failure.
    m_warmUps->sending(request.url, m_setup.model, m_transport.send(request));
}

namespace {

// Address and model together make the key, as one server can hold several models. The line break
// keeps the two parts apart.
QString loadKey(const QUrl &url, const QString &model)
{
    return url.toString(QUrl::NormalizePathSegments) + u'\n' + model;
}

} // namespace

// True if the caller should send the load now. The check and the new entry happen under one lock,
// so only one of several callers gets true.
bool HTTPChatSession::WarmUps::claim(const QUrl &url, const QString &model, const QDateTime &now)
{
    QMutexLocker locker(&m_lock);
    // A first claim creates an empty entry here, whose invalid time lets it through.
    Load &last = m_loads[loadKey(url, model)];
    // A default answer is finished: a claim with no answer yet is held off by its time alone. A clock set
    // back makes the last load's time no guide.
    const qint64 since = last.sent.isValid() ? last.sent.secsTo(now) : -1;
    const bool isRecent = since >= 0 && since < std::chrono::seconds(recent).count();
    // Held off while an earlier load is unanswered, however old, and for the `recent` span after
    // it was sent.
    if (last.sent.isValid() && (!last.answer.isFinished() || isRecent))
        return false;
    last = Load{now, {}};
    return true;
}

// Must follow a successful `claim` for the same address and model; it lets later claims see
// whether the load is still running.
void HTTPChatSession::WarmUps::sending(const QUrl &url, const QString &model, QFuture<HTTPResponse> answer)
{
    QMutexLocker locker(&m_lock);
    m_loads[loadKey(url, model)].answer = std::move(answer);
}

// Begins a new conversation on the same session and warms the model up again. The finding that
// structured output is refused stays, as it concerns the endpoint and not the conversation.
void HTTPChatSession::recycle(const QString &ping)
{
    {
        QMutexLocker locker(&m_lock);
        m_history.clear();
        m_turns = 0;
    }
    prewarm(ping);
}

void HTTPChatSession::shutdown()
{
    // Stopped before the history is cleared; a turn that succeeded in between would put its
    // messages back into the emptied conversation.
    m_thread.hop([this] { m_worker->stopLatest(); });
    QMutexLocker locker(&m_lock);
    m_history.clear();
    m_turns = 0;
}
