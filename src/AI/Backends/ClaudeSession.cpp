/*
 * Holds a conversation with the command-line tool, writing prompts and reading events as lines of
 * JSON. The public methods post or hop onto one thread, where the worker keeps the process and
 * turn state, so that state needs no lock. A prompt passes through send and startTurn, which
 * launches a process when none is usable, to writeMessage; output returns through consume and
 * handle to the method for its event type. A turn ends by a result, a rejected rate limit, the
 * time limit, the process ending, a failed start or shutdown, and finishTurn then starts the next
 * waiting prompt.
 */
#include "AI/Backends/ClaudeSession.h"

#include "AI/Backends/AIBackendsLog.h"
#include "AI/Backends/ChildProcess.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/JsonLines.h"
#include "AI/Backends/TurnPromise.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/Graphemes.h"
#include "Platform/KeyFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <deque>

namespace {

using Event = ClaudeSession::Event;

qint64 msBetween(const QDateTime &from, const QDateTime &to) { return from.msecsTo(to); }

// A JSON value as the timing log shows it: numbers as digits, text without quotes.
QString printed(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers below 9.0e15 are exact in a double and fit a qint64. Without this branch
        // 1234567 would print as "1.23457e+06".
        if (std::floor(number) == number && std::abs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("?");
    }
}

// A dash means the field is missing or not an array, which keeps it apart from an empty list,
// shown as 0.
QString countOf(const QJsonObject &event, const char *key)
{
    const QJsonValue value = event.value(QLatin1String(key));
    return value.isArray() ? QString::number(value.toArray().size()) : QStringLiteral("-");
}

// A long argument (a system prompt) is shown by its start and length, so a line stays a line. Keys go
// before the cut, so that no part of one is ever shown.
QString shownArguments(const QStringList &arguments)
{
    QStringList shown;
    for (const QString &given : arguments) {
        const QString argument = KeyFormats::redactKeys(given);
        // The length is that of the argument as given, not of the redacted text. An argument of
        // 100 characters shows its first 40 and "…(100 chars)"; one of 60 is shown whole.
        const qsizetype length = Graphemes::count(given);
        shown << (length > 60 ? Graphemes::first(argument, 40) + QStringLiteral("…(") + QString::number(length) +
                                    QStringLiteral(" chars)")
                              : argument);
    }
    return shown.join(u' ');
}

// The dash stands for a moment the turn never reached, such as a first token when no text delta
// came.
QString sinceOrDash(const QDateTime &from, const std::optional<QDateTime> &to)
{
    return to ? QString::number(msBetween(from, *to)) : QStringLiteral("-");
}

} // namespace

// Lives on the session's thread and has at most one turn out at a time. The handler in m_current
// marks a turn that still awaits its outcome. Whatever ends the turn takes the handler out before
// calling it, so a late time limit or process end finds none and can't answer a second time.
class ClaudeSession::Worker : public QObject {
public:
    // The limit is read from m_setup because the parameter has been moved from by then, so m_setup
    // must stay declared before m_limit. The clock, the timing log and the counter are held by
    // reference and must outlive the worker.
    Worker(Setup setup, CLIHost host, Clock &clock, ClaudeTiming &timing, std::atomic<int> &turnsOut)
        : m_setup(std::move(setup)), m_host(std::move(host)), m_clock(clock), m_timing(timing),
          m_turnsOut(turnsOut), m_limit(answerLimit(m_setup.profile)), m_launchedAt(clock.now()),
          m_sentAt(m_launchedAt)
    {
    }

    // A prompt that arrives during a turn or a warm-up waits its turn; finishTurn takes the queue
    // in order.
    void send(const QString &prompt, EventHandler handler)
    {
        if (!m_busy)
            startTurn(prompt, std::move(handler));
        else
            m_waiting.emplace_back(prompt, std::move(handler));
    }

    // A warm-up isn't counted, so a process that has only answered its ping is still fresh.
    bool isFresh() const { return !m_process || m_turnsInProcess == 0; }
    int launches() const { return m_launches; }

    // Starts a process before it is needed and sends it a ping whose answer goes to nobody. It
    // needs stream input, since writeMessage would otherwise close the input after the ping and
    // leave the process unable to take a real prompt. A failure is only logged, because the next
    // prompt tries a launch of its own and reports its own trouble.
    void prewarm(const QString &ping)
    {
        if (!m_setup.caps.streamInput || m_busy || running())
            return;
        try {
            launch();
            m_busy = true;
            m_warming = true;
            ++m_warmups;
            // An empty handler, not a null one: handle and limitReached ignore everything while
            // m_current is null, so the ping's result would go unseen and m_busy would stay set.
            m_current = [](const Event &) {};
            m_sentAt = m_clock.now();
            writeMessage(ping);
            armLimit();
        } catch (const VeltError &error) {
            qCInfo(lcAIBackends) << "A warm-up of the Claude Code tool didn't start:" << error.sentence()
                                 << error.details();
            m_warming = false;
            m_current = nullptr;
            finishTurn();
        }
    }

    // Drops the process, and with it the conversation so far. During a turn it does nothing,
    // because retiring the process then would leave the turn's handler waiting until the time
    // limit.
    void recycle()
    {
        if (m_busy)
            return;
        retire(true);
    }

    // Collects the current handler and then the waiting ones, clears the state and lets the
    // process go, and only then calls them. Each hears Cancelled, and no waiting prompt is
    // started.
    void shutdown()
    {
        std::vector<EventHandler> handlers;
        if (m_current)
            handlers.push_back(std::exchange(m_current, nullptr));
        for (auto &[prompt, handler] : m_waiting)
            handlers.push_back(std::move(handler));
        m_waiting.clear();
        // A limit call already on its way carries the old token, so limitReached ignores it.
        ++m_timeoutToken;
        m_limitCall.cancel();
        retire(true);
        for (const EventHandler &handler : handlers)
            handler(Failed{ClaudeFailure::Cancelled{}, {}});
        m_busy = false;
        m_warming = false;
    }

private:
    bool running() const { return m_process && m_process->isRunning(); }

    // Each change of the count must go through here, so that the atomic copy, readable from other
    // threads without a hop, stays in step.
    void setTurnsInProcess(int turns)
    {
        m_turnsInProcess = turns;
        m_turnsOut.store(turns);
    }

    QString tag() const { return u'[' + m_setup.model + u']'; }

    // Starts a process and resets everything that belongs to a single process. If start throws,
    // m_process is still untouched and the unique_ptr deletes the child; the catch in startTurn or
    // prewarm deals with the error.
    void launch()
    {
        auto child = std::make_unique<ChildProcess>(m_clock, this);
        CLIHost::Environment environment =
            ClaudeCLI::environment(m_setup.binary, m_setup.extraEnvironment, m_host);
        // Goes with "alwaysThinkingEnabled" in arguments: both ask the tool to answer a pass
        // without thinking first.
        if (m_setup.profile == Profile::pass)
            environment.insert(QStringLiteral("MAX_THINKING_TOKENS"), QStringLiteral("0"));
        const QStringList args = arguments(m_setup);
        const QDateTime before = m_clock.now();
        child->start({m_setup.binary, args, environment, ClaudeCLI::workingDirectory(m_host)});
        ChildProcess *process = child.release();
        // The process is captured so that it can be compared with m_process; output from one that
        // has been retired is dropped.
        connect(process, &ChildProcess::output, this, [this, process](const QByteArray &bytes) {
            if (process == m_process)
                consume(process, bytes);
        });
        // The error output is read only so that its pipe never fills; the events tell what went wrong.
        connect(process, &ChildProcess::ended, this, [this, process](int status, bool) { ended(process, status); });

        m_launchedAt = m_clock.now();
        m_sawFirstLine = false;
        m_timing.log([&]() -> QString {
            return tag() + QStringLiteral(" launch #") + QString::number(m_launches + 1) + QStringLiteral(": spawn ") +
                   QString::number(msBetween(before, m_clock.now())) + QStringLiteral(" ms; args: ") +
                   shownArguments(args);
        });
        m_process = process;
        // Anything the splitter still holds from an earlier process must not run into this one's
        // first line.
        m_lines = {};
        m_dropThroughResult = false;
        setTurnsInProcess(0);
        ++m_launches;
    }

    // Lets the current process go before anything else happens to it, so that nothing it still says or
    // its end is ever taken for the next turn's; a process asked to terminate is killed if it lingers.
    void retire(bool terminate)
    {
        // Once m_process is null, the callbacks of the old process no longer match it: its output
        // is ignored, and its end does no more than delete it.
        ChildProcess *process = std::exchange(m_process, nullptr);
        m_lines = {};
        m_dropThroughResult = false;
        setTurnsInProcess(0);
        if (!process)
            return;
        // A process that is still running is deleted by ended when its end arrives, so it must not
        // be deleted here.
        if (!process->isRunning()) {
            process->deleteLater();
            return;
        }
        if (terminate)
            process->terminate();
    }

    // An end while a handler is waiting is a failure even with exit status 0, since a result would
    // have taken the handler out first. m_process is cleared before finishTurn, so the next
    // waiting prompt launches a new process.
    void ended(ChildProcess *process, int status)
    {
        process->deleteLater();
        if (process != m_process)
            return;
        m_process = nullptr;
        m_lines = {};
        m_dropThroughResult = false;
        setTurnsInProcess(0);
        if (m_current) {
            const EventHandler handler = std::exchange(m_current, nullptr);
            handler(Failed{ClaudeFailure::Stopped{QStringLiteral("exit status ") + QString::number(status)}, {}});
            finishTurn();
        }
    }

    // Sends the prompt to the running process, or to a new one when there is none to reuse. If the
    // launch fails, the handler hears Stopped with the reason and finishTurn moves on, so each
    // waiting prompt gets its own attempt.
    void startTurn(const QString &prompt, EventHandler handler)
    {
        m_busy = true;
        try {
            // A process whose input is closed has had its one prompt; its answer is in, so it is left to end.
            if (!running() || m_process->inputClosed()) {
                retire(false);
                launch();
            }
            // Copied, not moved, because the catch below still needs the handler.
            m_current = handler;
            m_streamed.clear();
            m_sentAt = m_clock.now();
            m_firstEventAt.reset();
            m_firstTokenAt.reset();
            if (m_timing.enabled()) {
                // The count holds answered turns, so the one being sent is the next: after two
                // answers this is turn 3, logged as reused.
                const int turn = m_turnsInProcess + 1;
                m_timing.savePrompt(QStringLiteral("prompt-%1-%2-%3.txt").arg(m_setup.model).arg(m_launches).arg(turn),
                                    prompt);
                m_timing.log([&]() -> QString {
                    return tag() + QStringLiteral(" send turn %1 in process #%2 (reused: %3), prompt %4 chars")
                                       .arg(turn)
                                       .arg(m_launches)
                                       .arg(turn > 1 ? QStringLiteral("true") : QStringLiteral("false"))
                                       .arg(Graphemes::count(prompt));
                });
            }
            writeMessage(prompt);
            armLimit();
        } catch (const VeltError &error) {
            m_current = nullptr;
            handler(Failed{ClaudeFailure::Stopped{error.sentence()}, error.details()});
            finishTurn();
        }
    }

    // Writes one user message as a single line. Compact JSON escapes the line breaks inside the
    // prompt, so the newline added at the end is the only one and marks where the message stops.
    void writeMessage(const QString &text)
    {
        const QJsonObject content{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), QJsonArray{content}}};
        const QJsonObject line{{QStringLiteral("type"), QStringLiteral("user")}, {QStringLiteral("message"), message}};
        m_process->write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        // Closed input also marks the process as used up: startTurn sees it and launches another
        // for the next prompt.
        if (!m_setup.caps.streamInput)
            m_process->closeInput();
    }

    void armLimit()
    {
        // The token ties the call to this turn. A call armed with token 1 does nothing once the
        // next turn has raised it to 2.
        const quint64 token = ++m_timeoutToken;
        m_limitCall = m_clock.schedule(m_limit, this, [this, token] { limitReached(token); });
    }

    // The limit runs from the sending of the prompt, and text that streams in doesn't extend it.
    // The process is let go as well, because its late answer would otherwise be taken for the next
    // turn's.
    void limitReached(quint64 token)
    {
        if (token != m_timeoutToken || !m_current)
            return;
        const EventHandler handler = std::exchange(m_current, nullptr);
        retire(true);
        handler(Failed{ClaudeFailure::Stopped{QStringLiteral("no answer for %1 s").arg(m_limit.count())}, {}});
        finishTurn();
    }

    // Must be the last step of a turn, after its handler has been called: it may start the next
    // prompt at once, which replaces m_current, the send time and the streamed text.
    void finishTurn()
    {
        m_busy = false;
        m_warming = false;
        m_streamed.clear();
        if (!m_waiting.empty()) {
            // Taken off the queue before startTurn runs, since a failed launch comes straight back
            // here and must find the prompt after this one.
            auto [prompt, handler] = std::move(m_waiting.front());
            m_waiting.pop_front();
            startTurn(prompt, std::move(handler));
        }
    }

    void consume(ChildProcess *process, const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        if (!m_sawFirstLine) {
            m_sawFirstLine = true;
            m_timing.log([&]() -> QString {
                return tag() + QStringLiteral(" first output from the CLI %1 ms after spawn")
                                   .arg(msBetween(m_launchedAt, m_clock.now()));
            });
        }
        const QList<QByteArray> lines = m_lines.feed(bytes);
        for (const QByteArray &line : lines) {
            if (const auto event = parseEventLine(line))
                handle(*event);
            // A finished turn may have let this process go; the rest of what it said is no one's.
            if (process != m_process)
                return;
        }
    }

    // Passes an event on by its type and ignores the types it doesn't name. The timing log comes
    // first, so it also sees events that are then dropped or that arrive with no turn out.
    void handle(const QJsonObject &event)
    {
        const QString type = event.value(QLatin1String("type")).toString();
        if (m_timing.enabled())
            noteTiming(event, type);
        // What the tool still says for a turn that a rejected rate limit ended belongs to no other turn.
        if (m_dropThroughResult) {
            // The late result is itself dropped, and events count again from the next line. If the
            // next prompt has already gone to the same process, its answer follows that result.
            if (type == QLatin1String("result"))
                m_dropThroughResult = false;
            return;
        }
        if (!m_current)
            return;
        if (type == QLatin1String("stream_event"))
            streamEvent(event.value(QLatin1String("event")).toObject());
        else if (type == QLatin1String("assistant"))
            assistant(event.value(QLatin1String("message")).toObject());
        else if (type == QLatin1String("rate_limit_event"))
            rateLimit(event.value(QLatin1String("rate_limit_info")).toObject());
        else if (type == QLatin1String("result"))
            result(event);
    }

    // Lets only text deltas through; the deltas of thinking and of tool input end here.
    void streamEvent(const QJsonObject &inner)
    {
        if (inner.value(QLatin1String("type")).toString() != QLatin1String("content_block_delta"))
            return;
        const QJsonObject delta = inner.value(QLatin1String("delta")).toObject();
        const QJsonValue text = delta.value(QLatin1String("text"));
        if (delta.value(QLatin1String("type")).toString() != QLatin1String("text_delta") || !text.isString())
            return;
        if (!m_firstTokenAt)
            m_firstTokenAt = m_clock.now();
        // Kept for result, which falls back on it when the closing event carries no text.
        m_streamed += text.toString();
        // A copy: the handler may shut the session down, which lets the current handler go.
        const EventHandler handler = m_current;
        handler(Delta{text.toString()});
    }

    // Joins the text parts of a whole message and skips parts such as tool calls. A message
    // without text gives no event.
    void assistant(const QJsonObject &message)
    {
        QString text;
        const QJsonArray content = message.value(QLatin1String("content")).toArray();
        for (const QJsonValue &entry : content) {
            const QJsonObject part = entry.toObject();
            if (part.value(QLatin1String("type")).toString() == QLatin1String("text"))
                text += part.value(QLatin1String("text")).toString();
        }
        if (!text.isEmpty()) {
            const EventHandler handler = m_current;
            handler(Message{text});
        }
    }

    // Only the status "rejected" ends the turn; after any other the result is still awaited. The
    // process stays alive for the next prompt, which is why the rest of this turn's output has to
    // be dropped.
    void rateLimit(const QJsonObject &info)
    {
        if (info.value(QLatin1String("status")).toString() != QLatin1String("rejected"))
            return;
        ClaudeFailure::UsageLimit limit;
        const QJsonValue resetsAt = info.value(QLatin1String("resetsAt"));
        // The time comes in seconds and Qt wants milliseconds, so 3600 becomes 3600000.
        if (resetsAt.isDouble())
            limit.resetsAt = QDateTime::fromMSecsSinceEpoch(qint64(resetsAt.toDouble() * 1000.0), Qt::UTC);
        const EventHandler handler = std::exchange(m_current, nullptr);
        ++m_timeoutToken;
        m_dropThroughResult = true;
        handler(Failed{limit, {}});
        finishTurn();
    }

    // Closes the turn with Done or Failed. The time limit is called off first, so it can't strike
    // while the handler runs.
    void result(const QJsonObject &event)
    {
        ++m_timeoutToken;
        m_limitCall.cancel();
        const QDateTime now = m_clock.now();
        // Leaves before the count is raised, so the warmed process still counts as fresh. Whether
        // the ping succeeded isn't looked at.
        if (m_warming) {
            m_warming = false;
            m_timing.log([&]() -> QString {
                return tag() + QStringLiteral(" warm-up answered %1 ms after send").arg(msBetween(m_sentAt, now));
            });
            m_current = nullptr;
            finishTurn();
            return;
        }
        // Logged before the count goes up, because answeredLine adds one itself.
        m_timing.log([&]() -> QString { return answeredLine(event, now); });
        const EventHandler handler = std::exchange(m_current, nullptr);
        // Raised before the handler is called, so that a handler which reads the count finds this
        // turn included.
        setTurnsInProcess(m_turnsInProcess + 1);
        const QJsonValue resultText = event.value(QLatin1String("result"));
        QString text = resultText.isString() ? resultText.toString() : m_streamed;
        const QJsonValue subtype = event.value(QLatin1String("subtype"));
        // Either sign is enough: "is_error" set to true, or a subtype other than "success". A
        // missing subtype alone is no failure. With the subtype "error_max_turns" and no text at
        // all, the subtype becomes the text and classify makes it an Other.
        const bool failed = event.value(QLatin1String("is_error")) == QJsonValue(true) ||
                            (subtype.isString() && subtype.toString() != QLatin1String("success"));
        if (failed) {
            if (text.isEmpty())
                text = subtype.isString() ? subtype.toString() : QStringLiteral("error");
            handler(Failed{ClaudeFailure::classify(text), {}});
        } else {
            ClaudeTurn turn;
            turn.text = text;
            if (const QJsonValue id = event.value(QLatin1String("session_id")); id.isString())
                turn.sessionID = id.toString();
            if (const QJsonValue cost = event.value(QLatin1String("total_cost_usd")); cost.isDouble())
                turn.costUSD = cost.toDouble();
            // A duration that isn't a whole number is left out rather than rounded.
            if (const QJsonValue ms = event.value(QLatin1String("duration_ms"));
                ms.isDouble() && std::floor(ms.toDouble()) == ms.toDouble())
                turn.durationMS = qint64(ms.toDouble());
            handler(Done{turn});
        }
        finishTurn();
    }

    // The init event is logged with or without a turn, as it tells of the process; stream events
    // are timed only while a handler is waiting. m_firstEventAt is set here alone, so it stays
    // empty when the timing log is off.
    void noteTiming(const QJsonObject &event, const QString &type)
    {
        if (type == QLatin1String("system") && event.value(QLatin1String("subtype")).toString() == QLatin1String("init")) {
            m_timing.log([&]() -> QString {
                const QJsonValue model = event.value(QLatin1String("model"));
                return tag() + QStringLiteral(" CLI ready (init) %1 ms after spawn; model ").arg(msBetween(m_launchedAt, m_clock.now())) +
                       (model.isUndefined() || model.isNull() ? QStringLiteral("?") : printed(model)) +
                       QStringLiteral("; tools ") + countOf(event, "tools") + QStringLiteral(", mcp_servers ") +
                       countOf(event, "mcp_servers") + QStringLiteral(", plugins ") + countOf(event, "plugins") +
                       QStringLiteral(", slash_commands ") + countOf(event, "slash_commands") +
                       QStringLiteral(", skills ") + countOf(event, "skills") + QStringLiteral(", agents ") +
                       countOf(event, "agents");
            });
            return;
        }
        if (type != QLatin1String("stream_event") || !m_current)
            return;
        const QDateTime now = m_clock.now();
        if (!m_firstEventAt)
            m_firstEventAt = now;
        const QJsonObject inner = event.value(QLatin1String("event")).toObject();
        const QString innerType = inner.value(QLatin1String("type")).toString();
        if (innerType == QLatin1String("content_block_start")) {
            m_timing.log([&]() -> QString {
                const QJsonValue kind = inner.value(QLatin1String("content_block")).toObject().value(QLatin1String("type"));
                return tag() + QStringLiteral("   ") + (kind.isUndefined() ? QStringLiteral("?") : printed(kind)) +
                       QStringLiteral(" block starts %1 ms after send").arg(msBetween(m_sentAt, now));
            });
        } else if (innerType == QLatin1String("content_block_stop")) {
            m_timing.log([&]() -> QString {
                return tag() + QStringLiteral("   block ends %1 ms after send").arg(msBetween(m_sentAt, now));
            });
        }
    }

    // Sets the times measured here beside those the tool reports, so its own overhead can be told
    // from the model's time. A question mark stands for a field the event lacks.
    QString answeredLine(const QJsonObject &event, const QDateTime &now) const
    {
        const QJsonObject usage = event.value(QLatin1String("usage")).toObject();
        const auto field = [](const QJsonObject &object, const char *key) {
            const QJsonValue value = object.value(QLatin1String(key));
            return value.isUndefined() || value.isNull() ? QStringLiteral("?") : printed(value);
        };
        const QJsonValue models = event.value(QLatin1String("modelUsage"));
        return tag() + QStringLiteral(" turn %1 in process #%2: first stream event ").arg(m_turnsInProcess + 1).arg(m_launches) +
               sinceOrDash(m_sentAt, m_firstEventAt) + QStringLiteral(" ms, first token ") +
               sinceOrDash(m_sentAt, m_firstTokenAt) + QStringLiteral(" ms, total %1 ms (CLI duration_ms ").arg(msBetween(m_sentAt, now)) +
               field(event, "duration_ms") + QStringLiteral(", api ") + field(event, "duration_api_ms") +
               QStringLiteral("); tokens in ") + field(usage, "input_tokens") + QStringLiteral(" + cache write ") +
               field(usage, "cache_creation_input_tokens") + QStringLiteral(" + cache read ") +
               field(usage, "cache_read_input_tokens") + QStringLiteral(", out ") + field(usage, "output_tokens") +
               QStringLiteral("; models ") +
               (models.isObject() ? models.toObject().keys().join(u',') : QStringLiteral("?"));
    }

    const Setup m_setup;
    const CLIHost m_host;
    Clock &m_clock;
    ClaudeTiming &m_timing;
    std::atomic<int> &m_turnsOut;
    const std::chrono::seconds m_limit;

    // The one process whose output and end count, or null. It is not deleted through this
    // pointer's lifetime but by deleteLater in ended or retire.
    ChildProcess *m_process = nullptr;
    LineSplitter m_lines;
    EventHandler m_current;
    std::deque<std::pair<QString, EventHandler>> m_waiting;
    // Set until finishTurn, thus also while a closing handler runs; m_current is already null by
    // then and couldn't tell that the turn is still being wound up.
    bool m_busy = false;
    bool m_warming = false;
    bool m_dropThroughResult = false;
    // Turns closed by a result; warm-ups and turns cut off by a rate limit don't count.
    int m_turnsInProcess = 0;
    int m_launches = 0;
    int m_warmups = 0;
    QDateTime m_launchedAt;
    bool m_sawFirstLine = false;
    QDateTime m_sentAt;
    std::optional<QDateTime> m_firstEventAt;
    std::optional<QDateTime> m_firstTokenAt;
    QString m_streamed;
    // A limit call acts only if it carries this value, so raising it disarms the calls made
    // before.
    quint64 m_timeoutToken = 0;
    ScheduledCall m_limitCall;
};

// Members are initialised in the order the class declares them, so the header must keep
// m_hasMemory and m_statusName ahead of m_worker, whose initialiser moves the setup away.
ClaudeSession::ClaudeSession(Setup setup, CLIHost host, Clock &clock, ClaudeTiming &timing)
    : m_hasMemory(setup.caps.streamInput), m_statusName(setup.statusName),
      m_thread(QStringLiteral("Claude session")),
      m_worker(new Worker(std::move(setup), std::move(host), clock, timing, m_turnsInProcess))
{
    // The move comes first because Qt requires a parent and its child to live in the same thread.
    m_worker->moveToThread(m_thread.context()->thread());
    m_worker->setParent(m_thread.context());
}

ClaudeSession::~ClaudeSession() { shutdown(); }

// Builds the command line from the flags the installed tool was found to accept, so an older tool
// isn't stopped by one it doesn't know. "--verbose" isn't optional: in print mode the tool demands
// it for stream-json output.
QStringList ClaudeSession::arguments(const Setup &setup)
{
    const ClaudeCLI::Capabilities &caps = setup.caps;
    const bool research = setup.profile == Profile::research;
    const bool pass = setup.profile == Profile::pass;
    QStringList args{QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--verbose"), QStringLiteral("--model"), setup.model};
    if (caps.streamInput)
        args << QStringLiteral("--input-format") << QStringLiteral("stream-json");
    if (caps.partialMessages)
        args << QStringLiteral("--include-partial-messages");
    if (caps.tools)
        args << QStringLiteral("--tools") << (research ? QStringLiteral("WebSearch,WebFetch") : QString());
    // "--tools" sets which tools exist, while "--allowedTools" lets them run without a permission
    // question, which nobody could answer in print mode; research therefore passes both.
    if (research && caps.allowedTools)
        args << QStringLiteral("--allowedTools") << QStringLiteral("WebSearch,WebFetch");
    if (caps.safeMode)
        args << QStringLiteral("--safe-mode");
    if (caps.strictMCP)
        args << QStringLiteral("--strict-mcp-config");
    if (caps.noSessionPersistence)
        args << QStringLiteral("--no-session-persistence");
    if (caps.disableSlashCommands)
        args << QStringLiteral("--disable-slash-commands");
    if ((pass || research) && caps.settingSources)
        args << QStringLiteral("--setting-sources") << QString();
    if (pass && caps.settings)
        args << QStringLiteral("--settings") << QStringLiteral(R"({"alwaysThinkingEnabled":false})");
    if (!setup.systemPrompt.isEmpty()) {
        // A pass replaces the tool's own system prompt where it can; the other profiles add to it,
        // as does a pass when the tool can't replace it. With neither flag, no system prompt is
        // passed.
        if (pass && caps.systemPrompt)
            args << QStringLiteral("--system-prompt") << setup.systemPrompt;
        else if (caps.appendSystemPrompt)
            args << QStringLiteral("--append-system-prompt") << setup.systemPrompt;
    }
    return args;
}

// Ten minutes for research, which works with the web tools, and three for the rest, each for the
// whole turn and not for a pause between events.
std::chrono::seconds ClaudeSession::answerLimit(Profile profile)
{
    return std::chrono::seconds(profile == Profile::research ? 600 : 180);
}

// Returns at once; the handler is later called on the session's thread. The lambda is mutable so
// that it can move the handler on.
void ClaudeSession::send(const QString &prompt, EventHandler onEvent)
{
    Worker *worker = m_worker;
    m_thread.post([worker, prompt, onEvent = std::move(onEvent)]() mutable { worker->send(prompt, std::move(onEvent)); });
}

// Wraps send in a future: Done fulfils it and Failed breaks it, cancellation included. Message
// events are passed over, since the finished turn brings the text. onDelta may be empty, and runs
// on the session's thread.
QFuture<ClaudeTurn> ClaudeSession::ask(const QString &prompt, DeltaHandler onDelta)
{
    const TurnPromise promise(m_statusName);
    send(prompt, [promise, onDelta = std::move(onDelta)](const Event &event) {
        if (const auto *delta = std::get_if<Delta>(&event)) {
            if (onDelta)
                onDelta(delta->text);
        } else if (const auto *done = std::get_if<Done>(&event)) {
            promise.succeed(done->turn);
        } else if (const auto *failed = std::get_if<Failed>(&event)) {
            promise.fail(failed->failure, failed->details);
        }
    });
    return promise.future();
}

// The hop has to wait for the worker, as the lambda writes to a local variable; so the call can
// block behind work already running on that thread.
bool ClaudeSession::isFresh() const
{
    bool fresh = true;
    m_thread.hop([&] { fresh = m_worker->isFresh(); });
    return fresh;
}

int ClaudeSession::launches() const
{
    int count = 0;
    m_thread.hop([&] { count = m_worker->launches(); });
    return count;
}

void ClaudeSession::prewarm(const QString &ping)
{
    Worker *worker = m_worker;
    m_thread.post([worker, ping] { worker->prewarm(ping); });
}

// Both steps go in one post, so a prompt from another thread can't slip in between. During a turn
// neither does anything.
void ClaudeSession::recycle(const QString &ping)
{
    Worker *worker = m_worker;
    m_thread.post([worker, ping] {
        worker->recycle();
        worker->prewarm(ping);
    });
}

// Returns once the open handlers have been called. The destructor may call it a second time, and
// then there is nothing left to cancel.
void ClaudeSession::shutdown()
{
    m_thread.hop([this] { m_worker->shutdown(); });
}
