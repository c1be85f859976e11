#include "AI/Backends/CLIOutputParser.h"
#include "AI/Backends/OneShotCLISession.h"
#include "CLIHostFixture.h"
#include "TurnOutcome.h"
#include "Platform/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QtTest>

using namespace std::chrono_literals;
using Reading = CLIOutputParser::Reading;

Q_DECLARE_METATYPE(Reading)

namespace {

QByteArray line(const QJsonObject &event) { return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n'; }

ClaudeFailure other(const QString &text) { return ClaudeFailure::Other{text}; }

const QByteArray codexKey = "sk-ant-api03-AAAAAAAAAAAAAAAAAAAAAAAA";

} // namespace

class TestOneShotCLISession : public QObject {
    Q_OBJECT

    struct Fixture {
        CLIHostFixture machine;
        FakeTool tool;
        ManualClock clock;
        std::unique_ptr<OneShotCLISession> session;
        explicit Fixture(const char *name) : tool(machine.dir.path(), name) {}

        void start(const FakeTool::Steps &steps, OneShotCLISession::Setup setup)
        {
            tool.otherwise(steps);
            tool.write();
            setup.binary = tool.path();
            session = std::make_unique<OneShotCLISession>(setup, machine.host, clock);
        }
    };

    static OneShotCLISession::Setup setupOf(AIProviderKind kind, bool json)
    {
        OneShotCLISession::Setup setup;
        setup.kind = kind;
        setup.jsonEvents = json;
        setup.statusName = kind == AIProviderKind::codex ? QStringLiteral("Codex") : QStringLiteral("Gemini");
        return setup;
    }

private Q_SLOTS:
    void theCommandLineFollowsToolModelEventsAndProfile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("profile");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("codex, bare") << int(AIProviderKind::codex) << QString() << false << int(SessionProfile::chat)
                                     << QStringList{"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color", "never", "-"};
        QTest::newRow("codex, everything")
            << int(AIProviderKind::codex) << "gpt-5" << true << int(SessionProfile::research)
            << QStringList{"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color", "never",
                           "--json", "-m", "gpt-5", "-c", "tools.web_search=true", "-"};
        QTest::newRow("gemini, everything")
            << int(AIProviderKind::gemini) << "gemini-2.5-pro" << true << int(SessionProfile::research)
            << QStringList{"-p", "Reply to the request above.", "--output-format", "stream-json", "-m", "gemini-2.5-pro",
                           "--allowed-tools", "google_web_search", "--allowed-tools", "web_fetch"};
        QTest::newRow("gemini, bare") << int(AIProviderKind::gemini) << QString() << false << int(SessionProfile::pass)
                                      << QStringList{"-p", "Reply to the request above."};
    }
    void theCommandLineFollowsToolModelEventsAndProfile()
    {
        QFETCH(int, kind);
        QFETCH(QString, model);
        QFETCH(bool, json);
        QFETCH(int, profile);
        QFETCH(QStringList, expected);
        OneShotCLISession::Setup setup = setupOf(AIProviderKind(kind), json);
        setup.model = model;
        setup.profile = SessionProfile(profile);
        QCOMPARE(OneShotCLISession::arguments(setup), expected);
        QCOMPARE(OneShotCLISession::timeLimit(setup.profile), profile == int(SessionProfile::research) ? 600s : 300s);
    }

    void eventsAreReadByEachToolsRules_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<Reading>("expected");
        const int codex = int(AIProviderKind::codex), gemini = int(AIProviderKind::gemini);
        QTest::newRow("codex item completed")
            << codex << QByteArray(R"({"type":"item.completed","item":{"type":"agent_message","text":"All"}})")
            << Reading{{}, "All", {}};
        QTest::newRow("codex item delta") << codex
                                          << QByteArray(R"({"type":"item.updated","item":{"type":"assistant_message","delta":"Al"}})")
                                          << Reading{"Al", {}, {}};
        QTest::newRow("codex event delta") << codex << QByteArray(R"({"type":"response.output_text.delta","delta":"x"})")
                                           << Reading{"x", {}, {}};
        QTest::newRow("codex error") << codex << QByteArray(R"({"type":"error"})") << Reading{{}, {}, "Codex reported an error."};
        QTest::newRow("codex turn failed")
            << codex << QByteArray(R"({"type":"turn.failed","error":{"message":"usage limit reached"}})")
            << Reading{{}, {}, "usage limit reached"};
        QTest::newRow("codex turn failed, no message")
            << codex << QByteArray(R"({"type":"turn.failed"})") << Reading{{}, {}, "Codex couldn't finish the request."};
        QTest::newRow("codex msg delta") << codex << QByteArray(R"({"msg":{"type":"agent_message_delta","delta":"p"}})")
                                         << Reading{"p", {}, {}};
        QTest::newRow("codex msg message") << codex << QByteArray(R"({"msg":{"type":"agent_message","message":"m"}})")
                                           << Reading{{}, "m", {}};
        QTest::newRow("codex msg stream error") << codex << QByteArray(R"({"msg":{"type":"stream_error","message":"cut"}})")
                                                << Reading{{}, {}, "cut"};
        QTest::newRow("codex number is no text") << codex << QByteArray(R"({"type":"x.delta","delta":5})") << Reading{};
        QTest::newRow("gemini piece") << gemini << QByteArray(R"({"type":"message","role":"assistant","content":"Hi","delta":true})")
                                      << Reading{"Hi", {}, {}};
        QTest::newRow("gemini whole message")
            << gemini << QByteArray(R"({"type":"message","role":"assistant","content":"Hi","delta":false})")
            << Reading{{}, "Hi", {}};
        QTest::newRow("gemini user message") << gemini << QByteArray(R"({"type":"message","role":"user","content":"Hi"})")
                                             << Reading{};
        QTest::newRow("gemini error") << gemini << QByteArray(R"({"type":"error","message":"quota"})") << Reading{{}, {}, "quota"};
        QTest::newRow("gemini failed result") << gemini << QByteArray(R"({"type":"result","status":"error"})")
                                              << Reading{{}, {}, "Gemini couldn't finish the request."};
        QTest::newRow("gemini good result") << gemini << QByteArray(R"({"type":"result","status":"success"})") << Reading{};
    }
    void eventsAreReadByEachToolsRules()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, event);
        QFETCH(Reading, expected);
        const QJsonObject object = QJsonDocument::fromJson(event).object();
        QCOMPARE(kind == int(AIProviderKind::codex) ? CLIOutputParser::codex(object) : CLIOutputParser::gemini(object),
                 expected);
    }

    void outputIsCutIntoLinesAsItArrives()
    {
        Pieces collected;
        CLIOutputParser parser(AIProviderKind::codex, true, collected.handler());
        const QByteArray piece = line({{"msg", QJsonObject{{"type", "agent_message_delta"}, {"delta", "Hel"}}}});
        parser.feed(piece.left(10));
        QCOMPARE(collected.taken(), QStringList{});
        parser.feed(piece.mid(10) + "not json\n[3]\n\n" +
                    line({{"msg", QJsonObject{{"type", "agent_message_delta"}, {"delta", "lo \xff"}}}}));
        // The whole message repeats the pieces: it is kept but not passed on.
        parser.feed(R"({"msg":{"type":"agent_message","message":"Hello"}})");
        QCOMPARE(collected.taken(), (QStringList{"Hel", QString::fromUtf8("lo \xef\xbf\xbd")}));
        parser.finish();
        QCOMPARE(parser.text(), QString::fromUtf8("Hello \xef\xbf\xbd"));

        // Only whole messages: each is passed on, and the text joins them by lines.
        Pieces whole;
        CLIOutputParser completed(AIProviderKind::codex, true, whole.handler());
        completed.feed(line({{"type", "item.completed"}, {"item", QJsonObject{{"type", "agent_message"}, {"text", "One"}}}}) +
                       line({{"type", "item.completed"}, {"item", QJsonObject{{"type", "agent_message"}, {"text", "Two"}}}}));
        QCOMPARE(whole.taken(), (QStringList{"One", "Two"}));
        QCOMPARE(completed.text(), QStringLiteral("One\nTwo"));
    }

    void plainTextKeepsACharacterSplitBetweenChunksWhole()
    {
        Pieces collected;
        CLIOutputParser parser(AIProviderKind::gemini, false, collected.handler());
        const QByteArray euro = "\xe2\x82\xac";
        parser.feed("5 " + euro.left(1));
        parser.feed(euro.mid(1) + " and \xff ");
        parser.feed(euro.left(2));
        parser.finish();
        QCOMPARE(parser.text(), QString::fromUtf8("5 € and \xef\xbf\xbd \xef\xbf\xbd"));
        QVERIFY(!collected.taken().join(QString()).contains(QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd")));
    }

    void aTurnWritesThePromptAndReadsTheAnswer_data()
    {
        QTest::addColumn<QString>("systemPrompt");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("no system prompt") << QString() << QByteArray("Sum up ✓");
        QTest::newRow("system prompt") << "Be brief." << QByteArray("<instructions>\nBe brief.\n</instructions>\n\nSum up ✓");
    }
    void aTurnWritesThePromptAndReadsTheAnswer()
    {
        QFETCH(QString, systemPrompt);
        QFETCH(QByteArray, input);
        Fixture f("codex");
        OneShotCLISession::Setup setup = setupOf(AIProviderKind::codex, true);
        setup.systemPrompt = systemPrompt;
        setup.extraEnvironment = {{"CODEX_HOME", "/tmp/codex-home"}};
        f.machine.host.environment.insert("ANTHROPIC_API_KEY", QString::fromLatin1(codexKey));
        const QByteArray first = line({{"msg", QJsonObject{{"type", "agent_message_delta"}, {"delta", "Sh"}}}});
        f.start(FakeTool::readInput() + f.tool.out(first.left(7)) + FakeTool::sleepMs(50) +
                    f.tool.out(first.mid(7) + line({{"msg", QJsonObject{{"type", "agent_message_delta"}, {"delta", "ort"}}}})) +
                    f.tool.out(line({{"msg", QJsonObject{{"type", "agent_message"}, {"message", "Short"}}}})),
                setup);
        Pieces collected;
        const Outcome outcome = settle(f.session->ask("Sum up ✓", collected.handler()));
        QVERIFY(std::holds_alternative<ClaudeTurn>(outcome));
        const ClaudeTurn turn = std::get<ClaudeTurn>(outcome);
        QCOMPARE(turn.text, QStringLiteral("Short"));
        QCOMPARE(turn.durationMS, 0);
        QCOMPARE(collected.taken(), (QStringList{"Sh", "ort"}));
        QCOMPARE(f.tool.input(), input);
        QCOMPARE(f.tool.argv(), OneShotCLISession::arguments(setup));
        QCOMPARE(f.tool.cwd(), f.machine.host.supportFolder + "/claude-workdir");
        const auto env = f.tool.environment();
        QVERIFY(!env.contains("ANTHROPIC_API_KEY"));
        QCOMPARE(env.value("CODEX_HOME"), QStringLiteral("/tmp/codex-home"));
        QVERIFY(f.session->isFresh());
        QCOMPARE(f.session->turnsInProcess(), 0);
        QVERIFY(!f.session->hasMemory());
    }

    void theEndOfTheToolDecidesTheOutcome_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<Outcome>("expected");
        const int codex = int(AIProviderKind::codex), gemini = int(AIProviderKind::gemini);
        ClaudeTurn partial;
        partial.text = "half an answer";
        partial.durationMS = 0;
        QTest::newRow("a failure event, then status 0")
            << codex << QByteArray(R"({"type":"error","message":"You have hit your usage limit"})" "\n") << QByteArray() << 0
            << Outcome(ClaudeFailure(ClaudeFailure::UsageLimit{}));
        QTest::newRow("status 1 and silence")
            << gemini << QByteArray() << QByteArray() << 1 << Outcome(other("Gemini exited with status 1"));
        QTest::newRow("status 1 after some text")
            << gemini << QByteArray(R"({"type":"message","role":"assistant","content":"half an answer"})" "\n")
            << QByteArray("crashed\n") << 1 << Outcome(partial);
        QTest::newRow("the error output is classified")
            << codex << QByteArray() << QByteArray("\n  Error: 429 Too Many Requests \n") << 2
            << Outcome(ClaudeFailure(ClaudeFailure::RateLimited{}));
        // Keys go before the cut: the quoted end shows no piece of one.
        // Dots, not letters: a long run of letters is itself redacted as key-shaped.
        const QByteArray flood = codexKey + ' ' + QByteArray(589, '.');
        QTest::newRow("the end of a long error output, keys removed first")
            << codex << QByteArray() << QByteArray(100000, 'y') + "\n" + flood << 1
            << Outcome(other(QString("[key removed] " + QString(589, '.')).right(600)));
    }
    void theEndOfTheToolDecidesTheOutcome()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(Outcome, expected);
        Fixture f(kind == int(AIProviderKind::codex) ? "codex" : "gemini");
        f.start(FakeTool::readInput() + f.tool.out(out) + f.tool.err(err) + FakeTool::exitWith(status),
                setupOf(AIProviderKind(kind), true));
        QCOMPARE(settle(f.session->ask("q", {})), expected);
    }

    void theTimeLimitOrShutdownStopsATurnAsCancelled_data()
    {
        QTest::addColumn<bool>("byShutdown");
        QTest::newRow("time limit") << false;
        QTest::newRow("shutdown, after a failure was printed") << true;
    }
    void theTimeLimitOrShutdownStopsATurnAsCancelled()
    {
        QFETCH(bool, byShutdown);
        Fixture f("gemini");
        OneShotCLISession::Setup setup = setupOf(AIProviderKind::gemini, true);
        f.start(FakeTool::readInput() + f.tool.out(R"({"type":"error","message":"quota"})" "\n") +
                    FakeTool::grandchildHoldingPipes() + FakeTool::sleepMs(30000),
                setup);
        f.session->shutdown(); // nothing running: nothing happens
        auto turn = f.session->ask("q", {});
        QTRY_COMPARE(f.tool.input(), QByteArray("q"));
        QTRY_COMPARE(f.clock.pendingCount(), 1);
        if (byShutdown) {
            f.session->shutdown();
        } else {
            f.clock.advance(299s);
            QVERIFY(!turn.isFinished());
            f.clock.advance(1s);
        }
        QCOMPARE(settle(turn), Outcome(ClaudeFailure(ClaudeFailure::Cancelled{})));
        QTRY_VERIFY(!FakeTool::alive(f.tool.pid()));
        QTRY_VERIFY(!FakeTool::alive(f.tool.grandchild()));
    }

    void aToolThatNeverReadsItsInputStillAnswersAndVeltLives()
    {
        // A prompt larger than the pipe holds meets a closed pipe once the tool has ended: no SIGPIPE here.
        Fixture f("gemini");
        f.start(f.tool.out("short answer") + FakeTool::exitWith(0), setupOf(AIProviderKind::gemini, false));
        ClaudeTurn expected = turnOf("short answer");
        expected.durationMS = 0;
        QCOMPARE(settle(f.session->ask(QString(1 << 20, u'x'), {})), Outcome(expected));
    }

    void aToolThatCannotStartStopsTheTurnWithTheReason()
    {
        CLIHostFixture machine;
        ManualClock clock;
        OneShotCLISession::Setup setup = setupOf(AIProviderKind::codex, false);
        setup.binary = machine.homePath("gone/codex");
        OneShotCLISession session(setup, machine.host, clock);
        try {
            session.ask("q", {}).waitForFinished();
            QFAIL("the turn should have failed");
        } catch (const ClaudeFailureError &error) {
            QCOMPARE(error.failure(),
                     ClaudeFailure(ClaudeFailure::Stopped{"Velt couldn't start “codex”: the file or its folder no longer exists."}));
            QCOMPARE(error.sentence(), QStringLiteral("Codex stopped unexpectedly: Velt couldn't start “codex”: the file "
                                                      "or its folder no longer exists."));
        }
    }
};

QTEST_GUILESS_MAIN(TestOneShotCLISession)
#include "tst_oneshotclisession.moc"
