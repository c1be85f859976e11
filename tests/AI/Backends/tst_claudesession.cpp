#include "AI/Backends/ClaudeSession.h"
#include "AI/Backends/ClaudeTiming.h"
#include "CLIHostFixture.h"
#include "TurnOutcome.h"
#include "Platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QtTest>

using namespace std::chrono_literals;
using Caps = ClaudeCLI::Capabilities;

namespace {

QByteArray line(const QJsonObject &event) { return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n'; }

QByteArray delta(const QString &text)
{
    return line({{"type", "stream_event"},
                 {"event", QJsonObject{{"type", "content_block_delta"},
                                       {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}}}});
}

QByteArray result(const QJsonObject &fields = {})
{
    QJsonObject event{{"type", "result"}, {"subtype", "success"}, {"is_error", false}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        event.insert(it.key(), it.value());
    return line(event);
}

QByteArray answered(const QString &text) { return result({{"result", text}}); }

QByteArray userLine(const QString &prompt)
{
    return line({{"type", "user"},
                 {"message", QJsonObject{{"role", "user"},
                                         {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", prompt}}}}}}});
}

Caps streaming()
{
    Caps caps;
    caps.streamInput = true;
    caps.partialMessages = true;
    return caps;
}

// A session of the fake tool on a machine of the test's own, with a clock that moves only when told.
struct SessionFixture {
    CLIHostFixture machine;
    FakeTool tool{machine.dir.path(), QStringLiteral("claude")};
    ManualClock clock;
    ClaudeTiming timing{false, {}, clock};
    std::unique_ptr<ClaudeSession> session;

    void start(const FakeTool::Steps &steps, Caps caps = streaming(),
               ClaudeSession::Profile profile = ClaudeSession::Profile::chat, ClaudeTiming *log = nullptr,
               const QString &systemPrompt = {})
    {
        tool.otherwise(steps);
        tool.write();
        ClaudeSession::Setup setup;
        setup.binary = tool.path();
        setup.model = QStringLiteral("haiku");
        setup.caps = caps;
        setup.profile = profile;
        setup.systemPrompt = systemPrompt;
        session = std::make_unique<ClaudeSession>(setup, machine.host, clock, log ? *log : timing);
    }
};

} // namespace

class TestClaudeSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCommandLineHasAFlagOnlyWhereTheToolHasIt_data()
    {
        QTest::addColumn<int>("profile");
        QTest::addColumn<Caps>("caps");
        QTest::addColumn<QString>("systemPrompt");
        QTest::addColumn<QStringList>("tail");
        const Caps all{true, true, true, true, true, true, true, true, true, true, true, true};
        Caps appendOnly = all;
        appendOnly.systemPrompt = false;
        Caps toolsOnly;
        toolsOnly.tools = true;
        const QStringList common{"--input-format", "stream-json", "--include-partial-messages"};
        const QStringList guards{"--safe-mode", "--strict-mcp-config", "--no-session-persistence",
                                 "--disable-slash-commands"};
        QTest::newRow("chat, nothing known") << int(ClaudeSession::Profile::chat) << Caps{} << "Be brief." << QStringList{};
        QTest::newRow("chat, everything")
            << int(ClaudeSession::Profile::chat) << all << "Be brief."
            << common + QStringList{"--tools", ""} + guards + QStringList{"--append-system-prompt", "Be brief."};
        QTest::newRow("pass replaces the system prompt")
            << int(ClaudeSession::Profile::pass) << all << "Be brief."
            << common + QStringList{"--tools", ""} + guards +
                   QStringList{"--setting-sources", "", "--settings", R"({"alwaysThinkingEnabled":false})",
                               "--system-prompt", "Be brief."};
        QTest::newRow("pass appends where it can't replace")
            << int(ClaudeSession::Profile::pass) << appendOnly << "Be brief."
            << common + QStringList{"--tools", ""} + guards +
                   QStringList{"--setting-sources", "", "--settings", R"({"alwaysThinkingEnabled":false})",
                               "--append-system-prompt", "Be brief."};
        QTest::newRow("research searches and fetches")
            << int(ClaudeSession::Profile::research) << all << QString()
            << common + QStringList{"--tools", "WebSearch,WebFetch", "--allowedTools", "WebSearch,WebFetch"} + guards +
                   QStringList{"--setting-sources", ""};
        QTest::newRow("research, only --tools") << int(ClaudeSession::Profile::research) << toolsOnly << QString()
                                                << QStringList{"--tools", "WebSearch,WebFetch"};
    }
    void theCommandLineHasAFlagOnlyWhereTheToolHasIt()
    {
        QFETCH(int, profile);
        QFETCH(Caps, caps);
        QFETCH(QString, systemPrompt);
        QFETCH(QStringList, tail);
        ClaudeSession::Setup setup;
        setup.model = "sonnet";
        setup.caps = caps;
        setup.systemPrompt = systemPrompt;
        setup.profile = ClaudeSession::Profile(profile);
        QCOMPARE(ClaudeSession::arguments(setup),
                 QStringList({"-p", "--output-format", "stream-json", "--verbose", "--model", "sonnet"}) + tail);
    }

    void aTurnStreamsItsPiecesAndEndsWithTheResult()
    {
        SessionFixture f;
        // A line split across writes, two events in one write, lines that are no event, then the result.
        const QByteArray split = delta("lo, ");
        f.start(FakeTool::answerLines(
                    {{"*", f.tool.out(line({{"type", "system"}, {"subtype", "init"}}) + delta("Hel") +
                                      split.left(12)) +
                               FakeTool::sleepMs(50) +
                               f.tool.out(split.mid(12) + delta("wor") + "not json\n[1,2]\n\n" + delta("ld") +
                                          line({{"type", "assistant"},
                                                {"message", QJsonObject{{"content", QJsonArray{QJsonObject{
                                                                                        {"type", "text"},
                                                                                        {"text", "Hello, world"}}}}}}})) +
                               f.tool.out(result({{"session_id", "s-1"}, {"total_cost_usd", 0.25}, {"duration_ms", 812}}))}}),
                streaming(), ClaudeSession::Profile::pass);
        Pieces pieces;
        QVERIFY(f.session->isFresh());
        const Outcome outcome = settle(f.session->ask("Hi ✓ \"there\"", pieces.handler()));
        ClaudeTurn expected = turnOf("Hello, world");
        expected.sessionID = "s-1";
        expected.costUSD = 0.25;
        expected.durationMS = 812;
        QCOMPARE(outcome, Outcome(expected));
        QCOMPARE(pieces.taken(), (QStringList{"Hel", "lo, ", "wor", "ld"}));
        QCOMPARE(f.tool.input(), userLine("Hi ✓ \"there\""));
        QCOMPARE(f.tool.cwd(), f.machine.host.supportFolder + "/claude-workdir");
        const auto env = f.tool.environment();
        QCOMPARE(env.value("MAX_THINKING_TOKENS"), QStringLiteral("0"));
        QCOMPARE(env.value("CLAUDE_CODE_ENTRYPOINT"), QStringLiteral("sdk-cli"));
        QCOMPARE(f.session->turnsInProcess(), 1);
        QVERIFY(!f.session->isFresh());
        QVERIFY(f.session->hasMemory());
    }

    void turnsRunOneAfterAnotherInOneProcessWhenInputStreams()
    {
        SessionFixture f;
        f.start(FakeTool::answerLines({{"*first*", f.tool.out(delta("1")) + FakeTool::sleepMs(100) +
                                                       f.tool.out(answered("one"))},
                                       {"*", f.tool.out(delta("2") + answered("two"))}}));
        Pieces firstPieces, secondPieces;
        auto first = f.session->ask("first", firstPieces.handler());
        auto second = f.session->ask("second", secondPieces.handler());
        QCOMPARE(settle(second), Outcome(turnOf("two")));
        QCOMPARE(settle(first), Outcome(turnOf("one")));
        QCOMPARE(firstPieces.taken(), QStringList{"1"});
        QCOMPARE(secondPieces.taken(), QStringList{"2"});
        QCOMPARE(f.tool.runs(), 1);
        QCOMPARE(f.tool.input(), userLine("first") + userLine("second"));
        QCOMPARE(f.session->turnsInProcess(), 2);
    }

    void withoutStreamedInputEveryTurnHasAProcessOfItsOwn()
    {
        SessionFixture f;
        // The tool lingers after its answer, so the next turn finds it still running with its input closed.
        f.start(FakeTool::answerLines({{"*", f.tool.out(answered("done")) + FakeTool::sleepMs(300)}}), Caps{});
        QVERIFY(!f.session->hasMemory());
        f.session->prewarm("ping");
        auto first = f.session->ask("one", {});
        auto second = f.session->ask("two", {});
        QCOMPARE(settle(first), Outcome(turnOf("done")));
        QCOMPARE(settle(second), Outcome(turnOf("done")));
        QCOMPARE(f.tool.runs(), 2);
        QCOMPARE(f.tool.input(0), userLine("one"));
        QCOMPARE(f.tool.input(1), userLine("two"));
        QCOMPARE(f.session->launches(), 2);
    }

    void aResultTellsSuccessOrItsFailure_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<Outcome>("expected");
        QTest::newRow("no result text: the streamed text") << delta("streamed") + result() << Outcome(turnOf("streamed"));
        QTest::newRow("no subtype is success") << line({{"type", "result"}, {"result", "fine"}}) << Outcome(turnOf("fine"));
        QTest::newRow("an error's subtype")
            << result({{"is_error", true}, {"subtype", "error_during_execution"}, {"result", ""}})
            << Outcome(ClaudeFailure(ClaudeFailure::Other{"error_during_execution"}));
        QTest::newRow("an error without subtype")
            << line({{"type", "result"}, {"is_error", true}}) << Outcome(ClaudeFailure(ClaudeFailure::Other{"error"}));
        QTest::newRow("a usage limit with its reset")
            << result({{"is_error", true}, {"result", "Claude AI usage limit reached|1767225600"}})
            << Outcome(ClaudeFailure(ClaudeFailure::UsageLimit{QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC)}));
        QTest::newRow("a key in the error is removed")
            << result({{"subtype", "error"}, {"result", "bad key sk-ant-api03-AAAAAAAAAAAAAAAAAAAAAAAA"}})
            << Outcome(ClaudeFailure(ClaudeFailure::Other{"bad key [key removed]"}));
    }
    void aResultTellsSuccessOrItsFailure()
    {
        QFETCH(QByteArray, output);
        QFETCH(Outcome, expected);
        SessionFixture f;
        f.start(FakeTool::answerLines({{"*", f.tool.out(output)}}));
        QCOMPARE(settle(f.session->ask("q", {})), expected);
    }

    void aRejectedRateLimitEndsTheTurnAndWhatFollowsForItIsDropped()
    {
        SessionFixture f;
        f.start(FakeTool::answerLines(
            {{"*first*",
              f.tool.out(delta("early") +
                         line({{"type", "rate_limit_event"},
                               {"rate_limit_info", QJsonObject{{"status", "rejected"}, {"resetsAt", 1767225600}}}})) +
                  FakeTool::sleepMs(100) + f.tool.out(delta("late") + answered("late answer"))},
             {"*", f.tool.out(delta("mine") + answered("second answer"))}}));
        Pieces firstPieces, secondPieces;
        auto first = f.session->ask("first", firstPieces.handler());
        QCOMPARE(settle(first),
                 Outcome(ClaudeFailure(ClaudeFailure::UsageLimit{QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC)})));
        QCOMPARE(settle(f.session->ask("second", secondPieces.handler())), Outcome(turnOf("second answer")));
        QCOMPARE(firstPieces.taken(), QStringList{"early"});
        QCOMPARE(secondPieces.taken(), QStringList{"mine"});
        QCOMPARE(f.tool.runs(), 1);
    }

    void theTimeLimitCountsFromTheWriteAndOutputNeverRenewsIt_data()
    {
        QTest::addColumn<int>("profile");
        QTest::addColumn<int>("seconds");
        QTest::newRow("chat") << int(ClaudeSession::Profile::chat) << 180;
        QTest::newRow("research") << int(ClaudeSession::Profile::research) << 600;
    }
    void theTimeLimitCountsFromTheWriteAndOutputNeverRenewsIt()
    {
        QFETCH(int, profile);
        QFETCH(int, seconds);
        SessionFixture f;
        f.start(FakeTool::answerLines({{"*HANG*", f.tool.out(delta("thinking")) + FakeTool::sleepMs(30000)},
                                       {"*", f.tool.out(answered("fresh"))}}),
                streaming(), ClaudeSession::Profile(profile));
        Pieces pieces;
        auto hung = f.session->ask("HANG", pieces.handler());
        QTRY_COMPARE(pieces.taken(), QStringList{"thinking"});
        QCOMPARE(f.clock.pendingCount(), 1);
        f.clock.advance(std::chrono::seconds(seconds - 1));
        QVERIFY(!hung.isFinished());
        f.clock.advance(1s);
        QCOMPARE(settle(hung), Outcome(ClaudeFailure(ClaudeFailure::Stopped{QString("no answer for %1 s").arg(seconds)})));
        // The next turn starts a process of its own, whatever the dying one still does.
        QCOMPARE(settle(f.session->ask("again", {})), Outcome(turnOf("fresh")));
        QCOMPARE(f.tool.runs(), 2);
        QTRY_VERIFY(!FakeTool::alive(f.tool.pid(0)));
    }

    void aProcessThatEndsFailsItsTurnButNotTheNext()
    {
        SessionFixture f;
        f.start(FakeTool::answerLines({{"*DIE*", FakeTool::exitWith(3)}, {"*QUIT*", f.tool.out(answered("bye")) + FakeTool::exitWith(0)},
                                       {"*", f.tool.out(answered("ok"))}}));
        auto died = f.session->ask("DIE", {});
        const Outcome outcome = settle(died);
        QCOMPARE(outcome, Outcome(ClaudeFailure(ClaudeFailure::Stopped{"exit status 3"})));
        QCOMPARE(std::get<ClaudeFailure>(outcome).sentence(QStringLiteral("Claude")),
                 QStringLiteral("Claude stopped unexpectedly: exit status 3"));
        // A process that ends on its own between turns reports nothing; the session is fresh again.
        QCOMPARE(settle(f.session->ask("QUIT", {})), Outcome(turnOf("bye")));
        QTRY_VERIFY(f.session->isFresh());
        QCOMPARE(settle(f.session->ask("next", {})), Outcome(turnOf("ok")));
        QCOMPARE(f.tool.runs(), 3);
    }

    void aToolThatCannotStartFailsEachTurnInOneSentence()
    {
        SessionFixture f;
        ClaudeSession::Setup setup;
        setup.binary = f.machine.homePath("nowhere/claude");
        setup.model = "haiku";
        ClaudeSession session(setup, f.machine.host, f.clock, f.timing);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                session.ask("q", {}).waitForFinished();
                QFAIL("the turn should have failed");
            } catch (const ClaudeFailureError &error) {
                QCOMPARE(error.failure(), ClaudeFailure(ClaudeFailure::Stopped{
                                              "Velt couldn't start “claude”: the file or its folder no longer exists."}));
                QCOMPARE(error.sentence(), QStringLiteral("Claude stopped unexpectedly: Velt couldn't start “claude”: "
                                                          "the file or its folder no longer exists."));
                QVERIFY(error.details().contains(setup.binary));
            }
        }
    }

    void aWarmUpPreparesTheProcessAndTheFirstTurnWaitsForIt()
    {
        SessionFixture f;
        f.start(FakeTool::answerLines({{"*PING*", FakeTool::sleepMs(100) + f.tool.out(answered("pong"))},
                                       {"*", f.tool.out(delta("a")) + f.tool.out(answered("answer"))}}));
        f.session->prewarm("PING");
        QAtomicInt freshAtStart = -1;
        ClaudeSession *session = f.session.get();
        auto turn = f.session->ask("question", [&](const QString &) { freshAtStart.testAndSetRelaxed(-1, session->isFresh()); });
        QCOMPARE(settle(turn), Outcome(turnOf("answer")));
        QCOMPARE(freshAtStart.loadRelaxed(), 1);
        QCOMPARE(f.tool.runs(), 1);
        QCOMPARE(f.tool.input(), userLine("PING") + userLine("question"));
        QCOMPARE(f.session->turnsInProcess(), 1);
        // Warming an open process does nothing.
        f.session->prewarm("PING");
        QCOMPARE(f.session->launches(), 1);
    }

    void recycleStartsAFreshProcessOnlyWhenIdle()
    {
        SessionFixture f;
        f.start(FakeTool::answerLines({{"*PING*", f.tool.out(answered("pong"))},
                                       {"*SLOW*", FakeTool::sleepMs(200) + f.tool.out(answered("slow"))},
                                       {"*", f.tool.out(answered("ok"))}}));
        QCOMPARE(settle(f.session->ask("one", {})), Outcome(turnOf("ok")));
        auto slow = f.session->ask("SLOW", {});
        f.session->recycle("PING");
        QCOMPARE(settle(slow), Outcome(turnOf("slow")));
        QCOMPARE(f.session->launches(), 1);
        QCOMPARE(f.session->turnsInProcess(), 2);

        f.session->recycle("PING");
        QTRY_COMPARE(f.session->launches(), 2);
        QVERIFY(f.session->isFresh());
        QCOMPARE(f.session->turnsInProcess(), 0);
        QTRY_VERIFY(!FakeTool::alive(f.tool.pid(0)));
        QTRY_COMPARE(f.tool.input(1), userLine("PING"));
    }

    void shutdownCancelsTheRunningTurnThenTheWaitingOnes()
    {
        SessionFixture f;
        f.session.reset();
        f.start(FakeTool::answerLines({{"*HANG*", FakeTool::sleepMs(30000)}, {"*", f.tool.out(answered("later"))}}));
        f.session->shutdown(); // never asked: nothing happens
        std::vector<int> order;
        QMutex lock;
        const auto note = [&](int which) {
            return [&, which](const ClaudeSession::Event &event) {
                if (std::holds_alternative<ClaudeSession::Failed>(event) &&
                    std::get<ClaudeSession::Failed>(event).failure == ClaudeFailure(ClaudeFailure::Cancelled{})) {
                    QMutexLocker locker(&lock);
                    order.push_back(which);
                }
            };
        };
        f.session->send("HANG", note(1));
        f.session->send("two", note(2));
        f.session->send("three", note(3));
        QTRY_COMPARE(f.tool.input(), userLine("HANG"));
        f.session->shutdown();
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
        QTRY_VERIFY(!FakeTool::alive(f.tool.pid(0)));
        QCOMPARE(settle(f.session->ask("after", {})), Outcome(turnOf("later")));
        QCOMPARE(f.tool.runs(), 2);
    }

    void theTimingLogFollowsATurn()
    {
        QTemporaryDir logDir;
        SessionFixture f;
        ClaudeTiming timing(true, logDir.filePath("Velt"), f.clock);
        Caps appending = streaming();
        appending.appendSystemPrompt = true;
        // A long argument is shown by its start and length, a key in it removed before the cut.
        // Words after the key: a long run of letters would be taken for a key as well.
        const QString systemPrompt = "sk-ant-api03-" + QString(30, 'A') + ' ' + QStringLiteral("p ").repeated(28);
        f.start(FakeTool::answerLines(
                    {{"*",
                      f.tool.out(line({{"type", "system"},
                                       {"subtype", "init"},
                                       {"model", "claude-haiku"},
                                       {"tools", QJsonArray{"a", "b"}},
                                       {"mcp_servers", QJsonArray{}},
                                       {"plugins", QJsonArray{}},
                                       {"slash_commands", QJsonArray{"x"}},
                                       {"agents", QJsonArray{}}}) +
                                 line({{"type", "stream_event"},
                                       {"event", QJsonObject{{"type", "content_block_start"},
                                                             {"content_block", QJsonObject{{"type", "text"}}}}}}) +
                                 delta("hi") +
                                 line({{"type", "stream_event"}, {"event", QJsonObject{{"type", "content_block_stop"}}}}) +
                                 result({{"result", "hi"},
                                         {"duration_ms", 900},
                                         {"usage", QJsonObject{{"input_tokens", 12},
                                                               {"cache_creation_input_tokens", 0},
                                                               {"cache_read_input_tokens", 3},
                                                               {"output_tokens", 5}}},
                                         {"modelUsage", QJsonObject{{"claude-haiku", QJsonObject{}}}}}))}}),
                appending, ClaudeSession::Profile::chat, &timing, systemPrompt);
        ClaudeTurn expected = turnOf("hi");
        expected.durationMS = 900;
        QCOMPARE(settle(f.session->ask("Grüße", {})), Outcome(expected));
        QFile log(timing.logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QByteArray &l : log.readAll().split('\n'))
            if (!l.isEmpty())
                lines << QString::fromUtf8(l.mid(13)); // after "09:00:00.000 "
        ClaudeSession::Setup setup;
        setup.model = "haiku";
        setup.caps = streaming();
        const QString args = ClaudeSession::arguments(setup).join(' ') + " --append-system-prompt [key removed] " +
                             QStringLiteral("p ").repeated(13) + "…(100 chars)";
        QCOMPARE(lines, (QStringList{
                            "[haiku] launch #1: spawn 0 ms; args: " + args,
                            "[haiku] send turn 1 in process #1 (reused: false), prompt 5 chars",
                            "[haiku] first output from the CLI 0 ms after spawn",
                            "[haiku] CLI ready (init) 0 ms after spawn; model claude-haiku; tools 2, mcp_servers 0, "
                            "plugins 0, slash_commands 1, skills -, agents 0",
                            "[haiku]   text block starts 0 ms after send",
                            "[haiku]   block ends 0 ms after send",
                            "[haiku] turn 1 in process #1: first stream event 0 ms, first token 0 ms, total 0 ms (CLI "
                            "duration_ms 900, api ?); tokens in 12 + cache write 0 + cache read 3, out 5; models claude-haiku",
                        }));
        QFile prompt(logDir.filePath("Velt/prompt-haiku-1-1.txt"));
        QVERIFY(prompt.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(prompt.readAll()), QStringLiteral("Grüße"));
    }
};

QTEST_GUILESS_MAIN(TestClaudeSession)
#include "tst_claudesession.moc"
