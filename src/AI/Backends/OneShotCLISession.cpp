/*
 * Runs the command-line tool once per turn. `ask` posts the prompt to a Worker on the session's
 * thread, which starts a child process, feeds it the prompt and closes its input. The child's
 * output signals fill a Turn kept in a list, and its end signal decides the outcome, fulfils the
 * promise and removes the Turn. The time limit and `shutdown` only mark a turn and terminate its
 * child, so stopped turns are settled by that same end signal.
 */
#include "AI/Backends/OneShotCLISession.h"

#include "AI/Backends/CLIOutputParser.h"
#include "AI/Backends/ChildProcess.h"
#include "AI/Backends/ClaudeCLI.h"
#include "AI/Backends/StreamSink.h"
#include "AI/Backends/TurnPromise.h"
#include "AI/Backends/Utf8Carry.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/Graphemes.h"
#include "Platform/KeyFormats.h"

#include <list>

namespace {

// A tool that floods its error output keeps only its newest part; a failure quotes its end.
constexpr qsizetype errorTail = 64 * 1024;
constexpr qsizetype quotedErrorCharacters = 600;

} // namespace

// Its work arrives through the session thread's `post` and `hop` and through signals of children
// created there, so the list of turns needs no lock.
class OneShotCLISession::Worker : public QObject {
public:
    Worker(Setup setup, CLIHost host, Clock &clock)
        : m_setup(std::move(setup)), m_host(std::move(host)), m_clock(clock)
    {
    }
    ~Worker() override
    {
        // Turns still listed when the worker goes away would otherwise leave their futures waiting
        // for good.
        for (Turn &turn : m_turns)
            turn.promise.fail(ClaudeFailure::Cancelled{});
    }

    void ask(const QString &prompt, const DeltaHandler &onDelta, const TurnPromise &promise)
    {
        auto child = std::make_unique<ChildProcess>(m_clock, this);
        // A list, because the connections and the time limit below keep this iterator while other
        // turns are added and erased; a vector would invalidate it.
        auto turn = m_turns.emplace(m_turns.end(), child.get(), m_setup.kind, m_setup.jsonEvents, onDelta, promise,
                                    m_clock.now());
        ChildProcess *process = child.get();
        connect(process, &ChildProcess::output, this, [turn](const QByteArray &bytes) { turn->parser.feed(bytes); });
        connect(process, &ChildProcess::errorOutput, this,
                [turn](const QByteArray &bytes) { turn->errors.append(turn->errorText.decode(bytes)); });
        connect(process, &ChildProcess::ended, this,
                [this, turn](int status, bool bySignal) { ended(turn, status, bySignal); });
        try {
            process->start({m_setup.binary, arguments(m_setup), ClaudeCLI::environment(m_setup.binary, m_setup.extraEnvironment, m_host),
                            ClaudeCLI::workingDirectory(m_host)});
        } catch (const VeltError &error) {
            // The child never started, so no end signal will settle this turn. It is removed here,
            // and the unique pointer deletes the child on return, together with the connections
            // that hold the erased iterator.
            m_turns.erase(turn);
            promise.fail(ClaudeFailure::Stopped{error.sentence()}, error.details());
            return;
        }
        // From here on the worker owns the child as its QObject parent, and `ended` disposes of
        // it.
        child.release();
        turn->limit = m_clock.schedule(m_setup.timeout, this, [turn] { stop(*turn); });
        try {
            process->write(fullPrompt(m_setup, prompt).toUtf8());
            process->closeInput();
        } catch (const VeltError &) {
            // A tool that stops reading its input still answers or fails through its end.
            process->closeInput();
        }
    }

    void shutdown()
    {
        // Turns leave the list in `ended`, so this loop relies on `terminate` returning before the
        // end is signalled.
        for (Turn &turn : m_turns)
            stop(turn);
    }

private:
    struct Turn {
        Turn(ChildProcess *child, AIProviderKind kind, bool json, const DeltaHandler &onDelta, TurnPromise promise,
             QDateTime startedAt)
            : child(child), parser(kind, json, onDelta), errors(errorTail), promise(std::move(promise)),
              startedAt(std::move(startedAt))
        {
        }
        ChildProcess *child;
        CLIOutputParser parser;
        Utf8Carry errorText;
        StreamSink errors;
        TurnPromise promise;
        QDateTime startedAt;
        ScheduledCall limit;
        // Ended from here (time limit or shutdown) rather than by the tool.
        bool stopped = false;
    };
    using TurnIt = std::list<Turn>::iterator;

    static void stop(Turn &turn)
    {
        // Without this mark, a tool that answers termination with a normal exit and status 0 would
        // count as having succeeded.
        turn.stopped = true;
        turn.child->terminate();
    }

    QString toolName() const
    {
        return m_setup.kind == AIProviderKind::codex ? QStringLiteral("Codex") : QStringLiteral("Gemini");
    }

    // The checks run in a fixed order: a stop or a signal wins over any text received, then a
    // failure the parser found, then a bad status without text. A tool that exits with status 1
    // after writing "Done" has therefore still answered, unless the parser reported a failure.
    void ended(TurnIt turn, int status, bool bySignal)
    {
        turn->parser.finish();
        turn->errors.append(turn->errorText.finish());
        turn->limit.cancel();
        // This runs inside a signal of the child, so deleting it at once would destroy the sender
        // in the middle of its call.
        turn->child->deleteLater();
        const TurnPromise promise = turn->promise;
        const QString text = turn->parser.text();
        if (bySignal || turn->stopped) {
            promise.fail(ClaudeFailure::Cancelled{});
        } else if (const auto &failure = turn->parser.failure()) {
            promise.fail(ClaudeFailure::classify(*failure));
        } else if (status != 0 && text.isEmpty()) {
            // Keys go before the cut, so that no part of one is ever quoted.
            const QString said = KeyFormats::redactKeys(turn->errors.text().trimmed());
            promise.fail(ClaudeFailure::classify(said.isEmpty() ? toolName() + QStringLiteral(" exited with status ") +
                                                                      QString::number(status)
                                                                : Graphemes::last(said, quotedErrorCharacters)));
        } else {
            ClaudeTurn answer;
            answer.text = text;
            answer.durationMS = turn->startedAt.msecsTo(m_clock.now());
            promise.succeed(answer);
        }
        // Last, since everything above reads the turn; the time limit, which also holds this
        // iterator, has been cancelled by then.
        m_turns.erase(turn);
    }

    const Setup m_setup;
    const CLIHost m_host;
    Clock &m_clock;
    std::list<Turn> m_turns;
};

// The status name is copied before `setup` is moved into the worker. Members are initialised in
// the order the class declares them, so `m_statusName` must stay declared ahead of `m_worker`.
OneShotCLISession::OneShotCLISession(Setup setup, CLIHost host, Clock &clock)
    : m_statusName(setup.statusName), m_thread(QStringLiteral("command-line AI session")),
      m_worker(new Worker(std::move(setup), std::move(host), clock))
{
    // Qt can't move an object that has a parent, so the worker is created without one, moved, and
    // only then given to the thread's context, which deletes it with itself.
    m_worker->moveToThread(m_thread.context()->thread());
    m_worker->setParent(m_thread.context());
}

OneShotCLISession::~OneShotCLISession() { shutdown(); }

// The prompt is not among the arguments; it goes through the tool's input. Any kind other than
// codex gets the Gemini form.
QStringList OneShotCLISession::arguments(const Setup &setup)
{
    const bool research = setup.profile == SessionProfile::research;
    QStringList args;
    if (setup.kind == AIProviderKind::codex) {
        args << QStringLiteral("exec") << QStringLiteral("--skip-git-repo-check") << QStringLiteral("--sandbox")
             << QStringLiteral("read-only") << QStringLiteral("--color") << QStringLiteral("never");
        if (setup.jsonEvents)
            args << QStringLiteral("--json");
        if (!setup.model.isEmpty())
            args << QStringLiteral("-m") << setup.model;
        if (research)
            args << QStringLiteral("-c") << QStringLiteral("tools.web_search=true");
        // A lone dash makes Codex read its prompt from standard input.
        args << QStringLiteral("-");
        return args;
    }
    // Gemini puts this text after what it reads from standard input, which is why it can speak of
    // the request above.
    args << QStringLiteral("-p") << QStringLiteral("Reply to the request above.");
    if (setup.jsonEvents)
        args << QStringLiteral("--output-format") << QStringLiteral("stream-json");
    if (!setup.model.isEmpty())
        args << QStringLiteral("-m") << setup.model;
    if (research)
        args << QStringLiteral("--allowed-tools") << QStringLiteral("google_web_search") << QStringLiteral("--allowed-tools")
             << QStringLiteral("web_fetch");
    return args;
}

QString OneShotCLISession::fullPrompt(const Setup &setup, const QString &prompt)
{
    if (setup.systemPrompt.isEmpty())
        return prompt;
    return QStringLiteral("<instructions>\n") + setup.systemPrompt + QStringLiteral("\n</instructions>\n\n") + prompt;
}

// The worker goes by `Setup::timeout`, which defaults to 300 s, so the longer research limit holds
// only when the Setup was given it.
std::chrono::seconds OneShotCLISession::timeLimit(SessionProfile profile)
{
    return std::chrono::seconds(profile == SessionProfile::research ? 600 : 300);
}

QFuture<ClaudeTurn> OneShotCLISession::ask(const QString &prompt, DeltaHandler onDelta)
{
    // The job and the returned future share this promise, so the caller has its future before the
    // tool is started.
    const TurnPromise promise(m_statusName);
    Worker *worker = m_worker;
    m_thread.post([worker, prompt, onDelta = std::move(onDelta), promise] { worker->ask(prompt, onDelta, promise); });
    return promise.future();
}

void OneShotCLISession::shutdown()
{
    m_thread.hop([this] { m_worker->shutdown(); });
}
