#include "AI/Backends/ClaudeCLI.h"
#include "CLIHostFixture.h"

#include <QtTest>

#include <future>

using namespace ClaudeCLI;

class TestClaudeCLI : public QObject {
    Q_OBJECT

    static QStringList fixedPlaces(const QString &home)
    {
        return {home + "/.local/bin/claude",
                "/opt/homebrew/bin/claude",
                "/usr/local/bin/claude",
                home + "/.claude/local/claude",
                home + "/.claude/local/node_modules/.bin/claude",
                home + "/.npm-global/bin/claude",
                home + "/.volta/bin/claude",
                home + "/.bun/bin/claude"};
    }

private Q_SLOTS:
    void installPlacesTryTheNewestVersionFolderFirst()
    {
        CLIHostFixture f;
        const QString versions = f.homePath("Library/Application Support/Claude/claude-code");
        for (const char *v : {"2.9.0", "2.10.1"})
            QVERIFY(QDir().mkpath(versions + '/' + v));
        QStringList expected = fixedPlaces(f.host.home);
        for (const char *v : {"2.10.1", "2.9.0"})
            expected << versions + '/' + v + "/claude.app/Contents/MacOS/claude" << versions + '/' + v + "/claude";
        QCOMPARE(candidatePaths(f.host), expected);
        QCOMPARE(newestFirst({"v9.0.0", "v18.20.4", "v20.11.1", "v20.2.0"}),
                 (QStringList{"v20.11.1", "v20.2.0", "v18.20.4", "v9.0.0"}));
    }

    void aSearchListsEveryPlaceTriedInOrder()
    {
        // Nothing anywhere: the override first (expanded, trimmed), the fixed places, no shell entry.
        CLIHostFixture nothing;
        Located found = locate(" ~/tools/claude \t", nothing.host);
        QCOMPARE(found.path, std::nullopt);
        QCOMPARE(found.searched, QStringList{nothing.homePath("tools/claude")} + fixedPlaces(nothing.host.home));
        QCOMPARE(nothing.shell.argv(), (QStringList{"-lc", "command -v claude"}));
        QCOMPARE(locate("", nothing.host).searched, fixedPlaces(nothing.host.home));

        // A login shell that greets first: its last line is the path, listed and taken when executable.
        CLIHostFixture shell;
        FakeTool claude(shell.dir.path(), "claude");
        claude.otherwise({});
        claude.write();
        shell.shellAnswers("Welcome back!\n" + claude.path().toUtf8() + "\n");
        found = locate({}, shell.host);
        QCOMPARE(found.path, claude.path());
        QCOMPARE(found.searched.constLast(), "login shell: " + claude.path());

        // A shell's error text is no path.
        CLIHostFixture error("zsh: command not found: claude\n");
        QCOMPARE(shellLookup("claude", error.host), std::nullopt);
        QCOMPARE(locate({}, error.host).searched, fixedPlaces(error.host.home));
    }

    void anOverrideThatIsNotExecutableIsListedAndPassedOver()
    {
        CLIHostFixture f("");
        QDir().mkpath(f.homePath(".local/bin"));
        FakeTool installed(f.homePath(".local/bin"), "claude");
        installed.otherwise({});
        installed.write();
        QFile plain(f.homePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const Located found = locate(f.homePath("plain"), f.host);
        QCOMPARE(found.path, installed.path());
        QCOMPARE(found.searched, (QStringList{f.homePath("plain"), installed.path()}));
        // A folder is no tool either.
        QCOMPARE(locate(f.host.home, f.host).searched.constFirst(), f.host.home);

        CLIHost store = f.host;
        store.appStore = true;
        QCOMPARE(locate(installed.path(), store), Located{});
        QCOMPARE(check(installed.path(), store).first, Status(NotInstalled{}));
    }

    void theChildEnvironmentIsCleanedAndItsSearchPathBuilt_data()
    {
        QTest::addColumn<QString>("inheritedPath");
        QTest::addColumn<QString>("expectedRest");
        QTest::newRow("repeats and an empty entry dropped") << "/usr/bin::/custom:/bin" << ":/custom";
        QTest::newRow("no inherited path") << QString() << QString();
    }
    void theChildEnvironmentIsCleanedAndItsSearchPathBuilt()
    {
        QFETCH(QString, inheritedPath);
        QFETCH(QString, expectedRest);
        CLIHostFixture f;
        CLIHost host = f.host;
        host.environment.remove("PATH");
        if (!inheritedPath.isNull())
            host.environment.insert("PATH", inheritedPath);
        for (const char *name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL",
                                 "ANTHROPIC_BEDROCK_BASE_URL", "ANTHROPIC_VERTEX_BASE_URL", "CLAUDE_CODE_USE_BEDROCK",
                                 "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY", "AWS_BEARER_TOKEN_BEDROCK",
                                 "CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR", "CLAUDE_CODE_SSE_PORT", "CLAUDE_AGENT_X",
                                 "CLAUDE_PREVIEW_Y", "CLAUDECODE", "CLAUDE_PID", "CLAUDE_EFFORT",
                                 "CLAUDE_CODE_ENTRYPOINT"})
            host.environment.insert(name, "set");
        host.environment.insert("CLAUDE_CONFIG_DIR", "/kept");
        host.environment.remove("HOME");

        const Environment env = environment("/opt/tools/claude", {{"EXTRA", "1"}}, host);
        const QString fixed = "/opt/tools:" + host.home + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
        QCOMPARE(env.value("PATH"), fixed + expectedRest);
        QCOMPARE(env.value("HOME"), host.home);
        QCOMPARE(env.value("CLAUDE_CODE_ENTRYPOINT"), QStringLiteral("sdk-cli"));
        QCOMPARE(env.value("CLAUDE_CONFIG_DIR"), QStringLiteral("/kept"));
        QCOMPARE(env.value("EXTRA"), QStringLiteral("1"));
        QCOMPARE(env.value("LANG"), QStringLiteral("C.UTF-8"));
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            QVERIFY2(it.value() != "set", qPrintable(it.key()));

        host.environment.insert("HOME", "/home/elsewhere");
        QCOMPARE(environment("/opt/tools/claude", {}, host).value("HOME"), QStringLiteral("/home/elsewhere"));
        QCOMPARE(environment("/opt/tools/claude", {{"PATH", "/only"}}, host).value("PATH"), QStringLiteral("/only"));
    }

    void aRunRecordsWhatTheChildSaidInItsWorkingFolder()
    {
        CLIHostFixture f;
        FakeTool tool(f.dir.path(), "tool");
        tool.otherwise(FakeTool::readInput() + tool.out("out \xe2\x82\xac \xff\n") + tool.err("warned\n") +
                       FakeTool::exitWith(3));
        tool.write();
        const RunResult result = run(tool.path(), {"a", "", "b c"}, 10, std::nullopt, f.host);
        QCOMPARE(result.status, 3);
        QCOMPARE(result.stdoutText, QString::fromUtf8("out € \xef\xbf\xbd\n"));
        QCOMPARE(result.stderrText, QStringLiteral("warned\n"));
        QVERIFY(!result.timedOut);
        QCOMPARE(tool.argv(), (QStringList{"a", "", "b c"}));
        QCOMPARE(tool.input(), QByteArray());
        QCOMPARE(tool.cwd(), f.host.supportFolder + "/claude-workdir");
        QCOMPARE(tool.environment().value("CLAUDE_CODE_ENTRYPOINT"), QStringLiteral("sdk-cli"));
        QCOMPARE(workingDirectory(f.host), f.host.supportFolder + "/claude-workdir");

        const RunResult missing = run(f.homePath("nowhere/claude"), {}, 10, std::nullopt, f.host);
        QCOMPARE(missing.status, -1);
        QCOMPARE(missing.stderrText,
                 QStringLiteral("Velt couldn't start “claude”: the file or its folder no longer exists."));
    }

    void aRunReturnsAfterItsLimitWhateverTheChildDoes_data()
    {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("ends when asked") << false;
        QTest::newRow("ignores the request") << true;
    }
    void aRunReturnsAfterItsLimitWhateverTheChildDoes()
    {
        QFETCH(bool, ignoresTerm);
        CLIHostFixture f;
        FakeTool tool(f.dir.path(), "slow");
        tool.otherwise((ignoresTerm ? FakeTool::ignoreTerm() : FakeTool::Steps{}) + tool.out("started\n") +
                       FakeTool::grandchildHoldingPipes() + FakeTool::ready() + FakeTool::sleepMs(30000));
        tool.write();
        auto running = std::async(std::launch::async, [&] { return run(tool.path(), {}, 5, std::nullopt, f.host); });
        QTRY_VERIFY(tool.isReady());
        f.clock.advance(std::chrono::seconds(5));
        const RunResult result = running.get();
        QVERIFY(result.timedOut);
        QVERIFY(result.status != 0);
        QCOMPARE(result.stdoutText, QStringLiteral("started\n"));
        // The whole group was ended, the grandchild holding the pipes too.
        QTRY_VERIFY(!FakeTool::alive(tool.pid()));
        QTRY_VERIFY(!FakeTool::alive(tool.grandchild()));
    }

    void aChildThatLeavesAGrandchildHoldingItsPipesReturnsWhenItEnds()
    {
        CLIHostFixture f;
        FakeTool tool(f.dir.path(), "daemonish");
        tool.otherwise(tool.out("1.0.0\n") + FakeTool::grandchildHoldingPipes() + FakeTool::exitWith(0));
        tool.write();
        const RunResult result = run(tool.path(), {"--version"}, 20, std::nullopt, f.host);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.stdoutText, QStringLiteral("1.0.0\n"));
        QVERIFY(!result.timedOut);
        QVERIFY(FakeTool::alive(tool.grandchild()));
    }

    void capabilitiesAreReadFromTheHelpText_data()
    {
        QTest::addColumn<QString>("help");
        QTest::addColumn<Capabilities>("expected");
        QTest::newRow("empty") << QString() << Capabilities{};
        Capabilities allowedOnly;
        allowedOnly.allowedTools = true;
        QTest::newRow("only --allowed-tools") << "  --allowed-tools <tools...>" << allowedOnly;
        Capabilities append;
        append.appendSystemPrompt = true;
        append.settingSources = true;
        QTest::newRow("append but no system prompt") << "--append-system-prompt <p>\n--setting-sources <s>" << append;
        Capabilities all{true, true, true, true, true, true, true, true, true, true, true, true};
        QTest::newRow("everything")
            << "--input-format --include-partial-messages --tools  --safe-mode --strict-mcp-config "
               "--no-session-persistence --disable-slash-commands --allowedTools --append-system-prompt "
               "--system-prompt  --settings  --setting-sources"
            << all;
    }
    void capabilitiesAreReadFromTheHelpText()
    {
        QFETCH(QString, help);
        QFETCH(Capabilities, expected);
        QCOMPARE(Capabilities::fromHelp(help), expected);
    }

    void theProbeTellsTheToolsState_data()
    {
        QTest::addColumn<QByteArray>("authOut");
        QTest::addColumn<QByteArray>("authErr");
        QTest::addColumn<int>("authStatus");
        QTest::addColumn<bool>("ready");
        QTest::newRow("signed in") << QByteArray(R"({"loggedIn":true,"authMethod":"claude.ai"})") << QByteArray() << 0 << true;
        QTest::newRow("log line first") << QByteArray("Checking…\n{\"loggedIn\": false}\n") << QByteArray() << 0 << false;
        QTest::newRow("a string is no boolean") << QByteArray(R"({"loggedIn":"true"})") << QByteArray() << 0 << false;
        QTest::newRow("old tool: Unknown Command") << QByteArray() << QByteArray("error: Unknown Command 'auth'") << 1 << true;
        QTest::newRow("old tool: did you mean") << QByteArray("Did you mean 'config'?") << QByteArray() << 1 << true;
        QTest::newRow("anything else") << QByteArray("Please sign in") << QByteArray() << 1 << false;
    }
    void theProbeTellsTheToolsState()
    {
        QFETCH(QByteArray, authOut);
        QFETCH(QByteArray, authErr);
        QFETCH(int, authStatus);
        QFETCH(bool, ready);
        CLIHostFixture f;
        FakeTool tool(f.dir.path(), "claude");
        tool.on("--version", tool.out("2.1.3 (Claude Code)\n\n"));
        tool.on("--help", tool.out("Usage: claude\n  --input-format <format>\n  --tools <tools...>\n") +
                              FakeTool::exitWith(1));
        tool.on("auth status --json", tool.out(authOut) + tool.err(authErr) + FakeTool::exitWith(authStatus));
        tool.write();
        const auto [status, caps] = check(tool.path(), f.host);
        const QString version = QStringLiteral("2.1.3 (Claude Code)");
        QCOMPARE(status, ready ? Status(Ready{tool.path(), version}) : Status(NotLoggedIn{tool.path(), version}));
        QVERIFY(caps.streamInput && caps.tools && !caps.partialMessages);
        QCOMPARE(tool.runs(), 3);
    }

    void aToolThatCannotPrintItsVersionDidntRun()
    {
        CLIHostFixture f;
        FakeTool tool(f.dir.path(), "claude");
        // Words, not one run of letters: a long run is itself taken for a key.
        tool.on("--version", tool.err(QByteArray("x ").repeated(150) + " sk-ant-api03-BBBBBBBBBBBBBBBBBBBBBBBB") +
                                 FakeTool::exitWith(1));
        tool.write();
        auto [status, caps] = check(tool.path(), f.host);
        QCOMPARE(status, Status(Failed{"“" + tool.path() + "” didn't run: " + QStringLiteral("x ").repeated(100)}));
        QCOMPARE(caps, Capabilities{});
        QCOMPARE(tool.runs(), 1);

        // Keys are removed before the cut, so no part of one shows.
        FakeTool keyed(f.dir.path(), "keyed");
        keyed.on("--version", keyed.err(QByteArray(189, '.') + " sk-ant-api03-BBBBBBBBBBBBBBBBBBBBBBBB") + FakeTool::exitWith(1));
        keyed.write();
        status = check(keyed.path(), f.host).first;
        QCOMPARE(status, Status(Failed{"“" + keyed.path() + "” didn't run: " + QString(189, '.') + " [key remov"}));
    }
};

QTEST_GUILESS_MAIN(TestClaudeCLI)
#include "tst_claudecli.moc"
