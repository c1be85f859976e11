// A long streamed answer through the Claude Code session: a stand-in tool writes tens of thousands of
// text deltas as JSON lines, and the session cuts, parses and hands them on from its own thread. The same
// bytes read from the same tool through a pipe, cut by the same splitter and parsed by the same parser on
// one thread are the floor it is held to; meanwhile the GUI thread must stay as responsive as an idle one.
// Then the same for the HTTP chat session: tens of thousands of server-sent events from the stub server,
// against the same bytes taken straight from the transport's stream, cut and parsed in its handler.
#include "AI/Backends/CLIHost.h"
#include "AI/Backends/ClaudeSession.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/HTTPChatSession.h"
#include "AI/Backends/JsonLines.h"
#include "AI/Backends/StreamSink.h"
#include "BenchFigures.h"
#include "GapMeter.h"
#include "Platform/Clock.h"
#include "Support/AIStub.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QByteArray deltaLine(int n)
{
    const QJsonObject delta{{"type", "text_delta"}, {"text", QStringLiteral("word %1, and a few more words ").arg(n)}};
    const QJsonObject event{{"type", "stream_event"},
                            {"event", QJsonObject{{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}}}};
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
}

// The floor: the tool's output read as it arrives, cut and parsed on this thread.
double throughPipe(const QString &tool, int deltas)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(tool, {});
    process.waitForStarted(-1);
    process.write("{\"type\":\"user\"}\n");
    LineSplitter lines;
    QString text;
    int seen = 0;
    bool done = false;
    while (!done && process.waitForReadyRead(10000)) {
        for (const QByteArray &line : lines.feed(process.readAllStandardOutput())) {
            const auto event = parseEventLine(line);
            if (!event)
                continue;
            if (event->value("type").toString() == QLatin1String("result")) {
                done = true;
                break;
            }
            text += event->value("event").toObject().value("delta").toObject().value("text").toString();
            ++seen;
        }
    }
    const double ms = BenchFigures::msSince(clock);
    process.closeWriteChannel();
    process.waitForFinished();
    if (seen != deltas)
        std::printf("  the pipe read %d of %d deltas\n", seen, deltas);
    return ms;
}

struct SessionRound {
    double ms = 0;
    double guiGap = 0;
    double idleGap = 0;
    bool complete = false;
};

SessionRound throughSession(const QString &tool, int deltas, const CLIHost &host, GapMeters &meters)
{
    ClaudeSession::Setup setup;
    setup.binary = tool;
    setup.model = QStringLiteral("haiku");
    setup.caps.streamInput = true;
    setup.caps.partialMessages = true;
    ClaudeTiming timing(false, {}, Clock::system());
    SessionRound round;
    QElapsedTimer clock;
    clock.start();
    ClaudeSession session(setup, host, Clock::system(), timing);
    StreamSink sink;
    std::atomic<int> pieces{0};
    meters.begin();
    QFutureWatcher<ClaudeTurn> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<ClaudeTurn>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(session.ask(QStringLiteral("Tell me everything."), [&](const QString &piece) {
        sink.append(piece);
        ++pieces;
    }));
    loop.exec();
    round.ms = BenchFigures::msSince(clock);
    const GapMeters::Gaps gaps = meters.end();
    round.guiGap = gaps.own;
    round.idleGap = gaps.idle;
    round.complete = pieces.load() == deltas && !watcher.future().isCanceled();
    return round;
}

const HTTPChatSession::API endpoint(const AIStub &stub)
{
    return HTTPChatSession::OpenAI{QUrl(stub.base().toString() + QStringLiteral("/v1")), QStringLiteral("bench-key")};
}

// The floor: the transport's stream, cut and parsed in its own handler, the text gathered as the session does.
double throughTransport(NetworkTransport &transport, const AIStub &stub, int deltas)
{
    const HTTPChatSession::API api = endpoint(stub);
    HTTPRequest request;
    request.method = "POST";
    request.url = QUrl(stub.base().toString() + QStringLiteral("/v1/chat/completions"));
    request.body = R"({"model":"bench","stream":true,"messages":[{"role":"user","content":"Tell me everything."}]})";
    LineSplitter lines(LineSplitter::Ends::anyBreak);
    QString text;
    StreamSink sink;
    int seen = 0;
    QElapsedTimer clock;
    clock.start();
    QFuture<HTTPResponse> reply = transport.stream(request, [](const HTTPResponse &) {}, [&](const QByteArray &chunk) {
        for (const QByteArray &line : lines.feed(chunk)) {
            const auto read = HTTPChatSession::parse(line, api);
            if (read && read->delta && !read->delta->isEmpty()) {
                text += *read->delta;
                sink.append(*read->delta);
                ++seen;
            }
        }
        return true;
    });
    reply.waitForFinished();
    const double ms = BenchFigures::msSince(clock);
    if (seen != deltas)
        std::printf("  the transport's stream read %d of %d deltas\n", seen, deltas);
    return ms;
}

double throughHTTPSession(NetworkTransport &transport, const AIStub &stub, int deltas, bool &complete)
{
    ClaudeTiming timing(false, {}, Clock::system());
    HTTPChatSession::Setup setup;
    setup.api = endpoint(stub);
    setup.model = QStringLiteral("bench");
    setup.providerName = QStringLiteral("Bench");
    HTTPChatSession session(setup, transport, Clock::system(), timing);
    StreamSink sink;
    std::atomic<int> pieces{0};
    QElapsedTimer clock;
    clock.start();
    QFuture<ClaudeTurn> turn = session.ask(QStringLiteral("Tell me everything."), [&](const QString &piece) {
        sink.append(piece);
        ++pieces;
    });
    try {
        turn.waitForFinished();
        complete = complete && pieces.load() == deltas && turn.result().text.size() == sink.text().size();
    } catch (const std::exception &error) {
        std::printf("  the session failed: %s\n", error.what());
        complete = false;
    }
    return BenchFigures::msSince(clock);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int deltas = quick ? 5000 : 50000;
    const int rounds = quick ? 2 : 5;

    QTemporaryDir dir;
    QByteArray stream;
    for (int i = 0; i < deltas; ++i)
        stream += deltaLine(i);
    stream += R"({"type":"result","subtype":"success","is_error":false,"result":"done"})" "\n";
    const QString streamPath = dir.filePath("stream.jsonl");
    const QString tool = dir.filePath("claude");
    // Answers its first message with the whole stream, then waits for its input to end, as the tool does.
    if (!BenchFigures::writeFile(streamPath, stream) ||
        !BenchFigures::writeFile(tool, "#!/bin/bash\nIFS= read -r line\ncat '" + streamPath.toUtf8() +
                                           "'\nwhile IFS= read -r line; do :; done\n") ||
        !QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        std::printf("could not write the stand-in tool\n");
        return 1;
    }
    CLIHost host = CLIHost::current();
    host.supportFolder = dir.filePath("support");

    GapMeters meters;

    std::vector<double> pipeMs, sessionMs, guiGaps, idleGaps;
    bool complete = true;
    for (int r = 0; r < rounds; ++r) {
        pipeMs.push_back(throughPipe(tool, deltas));
        const SessionRound round = throughSession(tool, deltas, host, meters);
        complete = complete && round.complete;
        sessionMs.push_back(round.ms);
        guiGaps.push_back(round.guiGap);
        idleGaps.push_back(round.idleGap);
    }

    const double pipe = BenchFigures::median(pipeMs), session = BenchFigures::median(sessionMs);
    const double guiGap = BenchFigures::median(guiGaps), idleGap = BenchFigures::median(idleGaps);
    std::printf("%d deltas, %.1f MB, median of %d rounds: session %.1f ms, pipe %.1f ms; longest gap: GUI %.2f ms, "
                "idle thread %.2f ms\n",
                deltas, double(stream.size()) / 1e6, rounds, session, pipe, guiGap, idleGap);
    BenchFigures::Verdict verdict;
    verdict.holds("every delta reached the caller", complete);
    verdict.atMost("session / pipe", session / pipe, 1.5);
    verdict.atMost("GUI thread's longest gap / idle thread's", guiGap / idleGap, 2.0);

    AIStub stub;
    QByteArray events = AIStub::sseRole();
    for (int i = 0; i < deltas; ++i)
        events += AIStub::sseDelta(QStringLiteral("word %1, and a few more words ").arg(i));
    events += AIStub::sseFinish(QStringLiteral("stop")) + AIStub::sseDone();
    AIStub::Reply reply = AIStub::Reply::lines("text/event-stream", {});
    // A server flushes what its model wrote: pieces of a few kilobytes.
    for (qsizetype at = 0; at < events.size(); at += 16 * 1024)
        reply.then(events.mid(at, 16 * 1024));
    stub.script("/v1/chat/completions", {reply});
    NetworkTransport transport;
    std::vector<double> streamMs, httpMs;
    bool httpComplete = true;
    for (int r = 0; r < rounds; ++r) {
        streamMs.push_back(throughTransport(transport, stub, deltas));
        httpMs.push_back(throughHTTPSession(transport, stub, deltas, httpComplete));
    }
    const double streamed = BenchFigures::median(streamMs), http = BenchFigures::median(httpMs);
    std::printf("%d server-sent deltas, %.1f MB, median of %d rounds: HTTP session %.1f ms, transport's stream %.1f ms\n",
                deltas, double(events.size()) / 1e6, rounds, http, streamed);
    verdict.holds("every server-sent delta reached the caller", httpComplete);
    verdict.atMost("HTTP session / transport's stream", http / streamed, 1.3);
    return verdict.exitCode();
}
