// The real command-line tools from npm, as the setup runs them: only when asked for (VELT_SMOKE_NPM=1) and
// when all three are installed, since they are large and not part of the build's packages.
#include "AI/Setup/CLIInstaller.h"
#include "AI/Setup/SetupServices.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestNpmToolsSmoke : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Filled in by initTestCase and handed to every process started here, so no test may start a
    // tool before that has run.
    CLIHost m_host;
    QHash<QString, QString> m_tools;

    // Runs one installed tool to its end through the same runner the setup uses, and keeps the
    // event loop turning meanwhile. It returns a value, so QVERIFY, which leaves with a bare
    // return, can't be used here; a run that never finishes stops the whole program instead.
    ClaudeCLI::RunResult ran(const QString &tool, const QStringList &arguments)
    {
        QFuture<ClaudeCLI::RunResult> run = SetupServices::runner(m_host)(m_tools.value(tool), arguments, 60);
        if (!QTest::qWaitFor([&] { return run.isFinished(); }, 70000))
            qFatal("a run never finished");
        return run.result();
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("VELT_SMOKE_NPM") != QLatin1String("1"))
            QSKIP("set VELT_SMOKE_NPM=1 to run the real codex, claude and gemini tools from npm");
        // One missing tool skips the whole class, so the tests below can rely on m_tools having a
        // path for each name.
        for (const QString &tool : {"codex", "claude", "gemini"}) {
            const QString path = QStandardPaths::findExecutable(tool);
            if (path.isEmpty())
                QSKIP(qPrintable("“" + tool + "” is not on PATH: npm install -g @openai/codex "
                                              "@anthropic-ai/claude-code @google/gemini-cli"));
            m_tools.insert(tool, path);
        }
        // A home of its own, so nothing of the user's sign-ins is read or written; no browser is opened.
        m_host = CLIHost::current();
        // The home is replaced both in the host's own field and in the environment, because the
        // tools are separate processes and find their home through HOME.
        m_host.home = m_home.path();
        m_host.supportFolder = m_home.filePath("support");
        m_host.environment.insert("HOME", m_home.path());
        // "true" is the standard command that does nothing and reports success, so a tool that
        // opens its page through BROWSER believes it worked.
        m_host.environment.insert("BROWSER", "true");
    }

    void everyToolTellsItsVersion_data()
    {
        QTest::addColumn<QString>("tool");
        for (const char *tool : {"codex", "claude", "gemini"})
            QTest::newRow(tool) << QString::fromLatin1(tool);
    }
    void everyToolTellsItsVersion()
    {
        QFETCH(QString, tool);
        const ClaudeCLI::RunResult version = ran(tool, {"--version"});
        QCOMPARE(version.status, 0);
        // Looks only for two numbers joined by a dot, such as 1.4 within 1.4.2, so the words
        // around the version may change freely.
        QVERIFY2(version.stdoutText.contains(QRegularExpression("\\d+\\.\\d+")), qPrintable(version.stdoutText));
    }

    void aFreshHomeIsNotSignedInToTheConnector()
    {
        const ClaudeCLI::RunResult status = ran("codex", {"login", "status"});
        const QString said = status.stdoutText + status.stderrText;
        // Either sign will do, a failing exit status or the words themselves. Both output streams
        // are searched, so it doesn't matter which one the tool writes to.
        QVERIFY2(status.status != 0 || said.contains("Not logged in", Qt::CaseInsensitive), qPrintable(said));
    }

    void theConnectorsSignInPrintsTheSignInPageAndEndsWhenAsked()
    {
        std::shared_ptr<SetupProcess> login = SetupServices::launcher(m_host)(m_tools.value("codex"), {"login"});
        QVERIFY(login);
        // The output grows while the tool runs, so the whole text is searched again on each try
        // until the address is complete enough to be recognised, for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(CLIInstaller::signInURL(login->output()).has_value(), 30000);
        QVERIFY2(CLIInstaller::signInURL(login->output())->toString().contains("oauth"), qPrintable(login->output()));
        // Nobody completes the sign-in here, so the process is asked to end and must be gone
        // within ten seconds.
        login->terminate();
        QTRY_VERIFY_WITH_TIMEOUT(!login->isRunning(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestNpmToolsSmoke)
#include "tst_npmtoolssmoke.moc"
