/*
 * Checks how AICLI searches for a command-line tool, probes it and words the advice when it can't
 * be used. The tests that search or probe build their own CLIHostFixture, which stands in for the
 * home folder, the shell and the clock, so nothing carries over between them. A FakeTool has to be
 * given its answers and written to disk before the probe starts; its run count afterwards shows
 * how many processes the probe needed.
 */
#include "AI/Backends/AICLI.h"
#include "CLIHostFixture.h"

#include <QtTest>

#include <future>

using namespace ClaudeCLI;

class TestAICLI : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nvmVersionsAreTriedNewestFirstAfterTheFixedPlaces()
    {
        // The expected order puts v9.0.0 last. Sorted as text it would come first, since "9" is
        // greater than "2", so the versions have to be compared as numbers.
        CLIHostFixture f;
        const QString nvm = f.homePath(".nvm/versions/node");
        for (const char *v : {"v18.20.4", "v20.11.1", "v9.0.0"})
            QVERIFY(QDir().mkpath(nvm + '/' + v + "/bin"));
        const QString h = f.host.home;
        QCOMPARE(AICLI::candidatePaths(AIProviderKind::gemini, f.host),
                 (QStringList{h + "/.local/bin/gemini", "/opt/homebrew/bin/gemini", "/usr/local/bin/gemini",
                              h + "/.npm-global/bin/gemini", h + "/.volta/bin/gemini", h + "/.bun/bin/gemini",
                              nvm + "/v20.11.1/bin/gemini", nvm + "/v18.20.4/bin/gemini", nvm + "/v9.0.0/bin/gemini"}));
        // Only v18.20.4 holds a codex, so the search has to pass v20.11.1 and go on to the next
        // version.
        FakeTool codex(nvm + "/v18.20.4/bin", "codex");
        codex.otherwise({});
        codex.write();
        // The typed path is trimmed and its ~ becomes the fixture's home. It is tried first, and
        // when nothing is there the search goes on through the usual places.
        const Located found = AICLI::locate(AIProviderKind::codex, " ~/missing/codex ", f.host);
        QCOMPARE(found.path, codex.path());
        QCOMPARE(found.searched.constFirst(), f.homePath("missing/codex"));
        // The search stops at the first hit: the tool found is the last place listed, and v9.0.0
        // isn't reached.
        QCOMPARE(found.searched.constLast(), codex.path());
        QCOMPARE(f.shell.runs(), 0);
    }

    void theStoreBuildLooksForNothing()
    {
        CLIHostFixture f;
        f.host.appStore = true;
        // /bin/sh exists on a Unix system, so an empty result means that the store build didn't
        // look, not that it looked and found nothing.
        QCOMPARE(AICLI::locate(AIProviderKind::codex, "/bin/sh", f.host), Located{});
        QCOMPARE(AICLI::check(AIProviderKind::gemini, "/bin/sh", f.host), std::make_pair(Status(NotInstalled{}), false));
        QCOMPARE(f.shell.runs(), 0);
    }

    void aMissingToolIsNotInstalledWithThePlacesSearched()
    {
        CLIHostFixture f;
        const auto [status, json] = AICLI::check(AIProviderKind::codex, {}, f.host);
        // With no path of the user's own, the places reported are the candidate list itself, in
        // the same order.
        QCOMPARE(status, Status(NotInstalled{AICLI::candidatePaths(AIProviderKind::codex, f.host)}));
        QVERIFY(!json);
    }

    void codexIsProbedForItsVersionSignInAndEvents_data()
    {
        // The help text alone decides whether events are expected; the login text and its exit
        // status decide whether the tool is ready. The rows mix them to show that neither answer
        // affects the other.
        QTest::addColumn<QByteArray>("help");
        QTest::addColumn<QByteArray>("loginSays");
        QTest::addColumn<int>("loginStatus");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("json");
        QTest::newRow("signed in, with --json") << QByteArray("  --json  Print events") << QByteArray("Logged in using ChatGPT")
                                               << 0 << true << true;
        // The words win over the exit status: a tool that ends with 0 but says it isn't logged in
        // counts as signed out.
        QTest::newRow("says NOT LOGGED IN, exits 0") << QByteArray("no such flag") << QByteArray("Not Logged In") << 0
                                                    << false << false;
        // Without any words the exit status decides, and 1 means signed out.
        QTest::newRow("login status fails") << QByteArray("--json") << QByteArray("") << 1 << false << true;
    }
    void codexIsProbedForItsVersionSignInAndEvents()
    {
        QFETCH(QByteArray, help);
        QFETCH(QByteArray, loginSays);
        QFETCH(int, loginStatus);
        QFETCH(bool, ready);
        QFETCH(bool, json);
        CLIHostFixture f;
        FakeTool codex(f.dir.path(), "codex");
        // The blank lines after the version must not end up in the status, which expects the bare
        // "codex-cli 0.46.0".
        codex.on("--version", codex.out("codex-cli 0.46.0\n\n"));
        codex.on("exec --help", codex.out(help));
        // The login answer goes to standard error, so a probe that read only standard output would
        // miss it.
        codex.on("login status", codex.err(loginSays) + FakeTool::exitWith(loginStatus));
        codex.write();
        const auto [status, events] = AICLI::check(AIProviderKind::codex, codex.path(), f.host);
        const QString version = QStringLiteral("codex-cli 0.46.0");
        QCOMPARE(status, ready ? Status(Ready{codex.path(), version}) : Status(NotLoggedIn{codex.path(), version}));
        QCOMPARE(events, json);
        // One run each for the version, the help and the login status. A signed-out tool still
        // gets all three.
        QCOMPARE(codex.runs(), 3);
    }

    void geminiIsNeverSignedOutAndReadsItsLastVersionLine()
    {
        CLIHostFixture f;
        FakeTool gemini(f.dir.path(), "gemini");
        // The version is the last line that isn't blank; the line about credentials before it has
        // to be skipped.
        gemini.on("--version", gemini.out("Loaded cached credentials.\n0.9.0\n\n"));
        gemini.on("--help", gemini.out("  --output-format  [choices: \"text\", \"json\", \"stream-json\"]"));
        gemini.write();
        QCOMPARE(AICLI::check(AIProviderKind::gemini, gemini.path(), f.host),
                 std::make_pair(Status(Ready{gemini.path(), "0.9.0"}), true));
        // Only the version and the help are asked for. There is no sign-in probe, so a gemini that
        // answers counts as ready.
        QCOMPARE(gemini.runs(), 2);
    }

    void aSlowVersionProbeFailsInEachToolsOwnWords_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("codex") << int(AIProviderKind::codex) << "Codex took longer than 15 seconds to answer.";
        // %1 becomes the tool's path in the test below. The codex sentence has no such mark and
        // passes through arg() unchanged.
        QTest::newRow("gemini") << int(AIProviderKind::gemini) << "“%1” didn't run: starting up\n";
    }
    void aSlowVersionProbeFailsInEachToolsOwnWords()
    {
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        CLIHostFixture f;
        FakeTool tool(f.dir.path(), AICLI::toolName(AIProviderKind(kind)));
        // The tool writes its line before it reports ready, so the text is there to be quoted in
        // the failure. The 30 second sleep keeps it from ending by itself before the time-out.
        tool.otherwise(tool.err("starting up\n") + FakeTool::ready() + FakeTool::sleepMs(30000));
        tool.write();
        // The check blocks until it has an answer, so it runs on another thread while this one
        // moves the clock.
        auto probe = std::async(std::launch::async, [&] { return AICLI::check(AIProviderKind(kind), tool.path(), f.host); });
        // The clock may move only once the tool is up; moved earlier, it could pass before the
        // probe had begun to wait.
        QTRY_VERIFY(tool.isReady());
        f.clock.advance(std::chrono::seconds(15));
        QCOMPARE(probe.get().first, Status(Failed{sentence.arg(tool.path())}));
        // A failed version probe ends the check, and the help is not asked for.
        QCOMPARE(tool.runs(), 1);
    }

    void hintsNameEachToolAndWhatToDo()
    {
        // The second argument says whether the tool is installed: false gives the "isn't
        // installed" text, true the "isn't signed in" one.
        QCOMPARE(AICLI::setupHint(AIProviderKind::codex, false),
                 QStringLiteral("OpenAI Codex CLI isn't installed. Choose Connect Another AI… (Settings ▸ AI) and pick "
                                "Sign in with ChatGPT: Velt installs it for you."));
        QCOMPARE(AICLI::setupHint(AIProviderKind::codex, true),
                 QStringLiteral("OpenAI Codex CLI isn't signed in. Choose Connect Another AI… (Settings ▸ AI) and pick "
                                "Sign in with ChatGPT."));
        QCOMPARE(AICLI::setupHint(AIProviderKind::gemini, true),
                 QStringLiteral("The Gemini CLI isn't signed in. To use Google Gemini without it, choose Connect Another "
                                "AI… (Settings ▸ AI) and pick Google Gemini."));
        QCOMPARE(AICLI::setupHint(AIProviderKind::gemini, false),
                 QStringLiteral("The Gemini CLI isn't installed. To use Google Gemini, choose Connect Another AI… "
                                "(Settings ▸ AI) and pick Google Gemini: it needs only a free key."));
        // Kinds without a command-line tool get a general sentence built from their display name.
        QCOMPARE(AICLI::setupHint(AIProviderKind::ollama, false),
                 QStringLiteral("Ollama (on this device) isn't installed. Choose Connect Another AI… (Settings ▸ AI) to "
                                "connect an AI."));
        QCOMPARE(AICLI::setupHint(AIProviderKind::builtIn, true),
                 QStringLiteral("Built-in AI (on this device) isn't signed in. Choose Connect Another AI… (Settings ▸ AI) "
                                "to connect an AI."));
        QVERIFY(AICLI::setupHint(AIProviderKind::claudeCode, false).startsWith("Claude isn't installed."));
        QVERIFY(AICLI::setupHint(AIProviderKind::openAICompatible, false).startsWith("OpenAI-compatible endpoint isn't"));
    }
};

QTEST_GUILESS_MAIN(TestAICLI)
#include "tst_aicli.moc"
