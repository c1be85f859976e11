#include "AI/Setup/SetupServices.h"
#include "Support/FakeTool.h"

#include <QCryptographicHash>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The result differs from arch for every input: x86_64 gives arm64, and anything else gives
// x86_64.
QString otherProcessor(const QString &arch) { return arch == QLatin1String("x86_64") ? "arm64" : "x86_64"; }

// Keeps the current host's settings but points the support folder into the test's temporary
// folder.
CLIHost hostIn(const QTemporaryDir &dir)
{
    CLIHost host = CLIHost::current();
    host.supportFolder = dir.filePath("support");
    return host;
}

} // namespace

class TestSetupServices : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // The script and the cut file are closed, and so flushed, when this slot returns, which is
    // before the first row reads them.
    void onlyARegularELFFileForThisProcessorRunsHere_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("arch");
        QTest::addColumn<bool>("runs");
        const QString here = QSysInfo::currentCpuArchitecture();
        const QString program = m_dir.filePath("program");
        QFile::copy("/bin/true", program);
        QFile::link(program, m_dir.filePath("link"));
        QFile script(m_dir.filePath("script"));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nexit 0\n");
        QFile cut(m_dir.filePath("cut"));
        cut.open(QIODevice::WriteOnly);
        QFile whole("/bin/true");
        whole.open(QIODevice::ReadOnly);
        // In an ELF file, 20 bytes hold the magic number and just reach the end of the processor
        // field, but a 64-bit header has 64 bytes. A right processor value in a cut-off header
        // must not be enough.
        cut.write(whole.read(20));

        QTest::newRow("this processor's program") << program << here << true;
        QTest::newRow("another processor") << program << otherProcessor(here) << false;
        QTest::newRow("an unknown processor") << program << "riscv64" << false;
        QTest::newRow("a link to a program") << m_dir.filePath("link") << here << false;
        QTest::newRow("a script") << m_dir.filePath("script") << here << false;
        QTest::newRow("a cut-off header") << m_dir.filePath("cut") << here << false;
        QTest::newRow("nothing there") << m_dir.filePath("missing") << here << false;
        QTest::newRow("a folder") << m_dir.path() << here << false;
    }
    void onlyARegularELFFileForThisProcessorRunsHere()
    {
        QFETCH(QString, file);
        QFETCH(QString, arch);
        QFETCH(bool, runs);
        QCOMPARE(SetupServices::runsHere(file, arch), runs);
        QFuture<bool> checked = SetupServices::machineCheck(arch)(file);
        QTRY_VERIFY(checked.isFinished());
        QCOMPARE(checked.result(), runs);
    }

    void theDigestIsTheFilesSHA256ReadInPieces()
    {
        // 3145748 bytes in all. Read in pieces of 1 MiB, say, the last would hold only 20 bytes,
        // and the distinct ending shows up a lost or repeated tail.
        const QByteArray bytes = QByteArray(3 * 1024 * 1024 + 17, 'x') + "end";
        QFile file(m_dir.filePath("big"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(SetupServices::sha256(file.fileName()),
                 std::optional(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())));
        QCOMPARE(SetupServices::sha256(m_dir.filePath("missing")), std::nullopt);
    }

    void aLaunchedChildKeepsTheLastTwentyThousandCharactersOfBothChannelsInArrivalOrder()
    {
        QTemporaryDir tools;
        FakeTool tool(tools.path(), "codex");
        // The pauses keep the two channels' arrival order definite. Of 15000 + 9000 + 2 = 24002
        // characters the oldest 4002 go, leaving 10998 of the letter a. The é is two bytes but
        // counts once, so the limit applies to decoded characters.
        tool.on("login", tool.out(QByteArray(15000, 'a')) + FakeTool::sleepMs(200) + tool.err(QByteArray(9000, 'b')) +
                             FakeTool::sleepMs(200) + tool.out("é\n"));
        tool.write();
        std::shared_ptr<SetupProcess> child = SetupServices::launcher(hostIn(m_dir))(tool.path(), {"login"});
        QVERIFY(child);
        QTRY_VERIFY(!child->isRunning());
        const QString output = child->output();
        QCOMPARE(output.size(), 20000);
        QCOMPARE(output, QString(20000 - 9000 - 2, 'a') + QString(9000, 'b') + QString::fromUtf8("é\n"));
    }

    void aLaunchedChildGetsWhatIsWrittenToIt()
    {
        QTemporaryDir tools;
        FakeTool tool(tools.path(), "codex");
        tool.on("login", FakeTool::answerLines({{"*", tool.out("got it\n")}}));
        tool.write();
        std::shared_ptr<SetupProcess> child = SetupServices::launcher(hostIn(m_dir))(tool.path(), {"login"});
        QVERIFY(child);
        child->write("1234\n");
        QTRY_COMPARE(child->output(), QString("got it\n"));
        QCOMPARE(tool.input(), QByteArray("1234\n"));
        // A reply does not show that the child has ended, so it is stopped and waited for before
        // the tools folder is deleted.
        child->terminate();
        QTRY_VERIFY(!child->isRunning());
    }

    void aProgramThatCannotStartIsNoChild()
    {
        QVERIFY(!SetupServices::launcher(hostIn(m_dir))(m_dir.filePath("no-such-tool"), {"login"}));
    }

    void aRunGivesTheProgramsStatusAndOutput()
    {
        QTemporaryDir tools;
        FakeTool tool(tools.path(), "codex");
        tool.on("--version", tool.out("codex-cli 1.2.3\n") + FakeTool::exitWith(0));
        tool.write();
        QFuture<ClaudeCLI::RunResult> ran = SetupServices::runner(hostIn(m_dir))(tool.path(), {"--version"}, 10);
        QTRY_VERIFY(ran.isFinished());
        QCOMPARE(ran.result().status, 0);
        QCOMPARE(ran.result().stdoutText, QString("codex-cli 1.2.3\n"));
    }
};

QTEST_GUILESS_MAIN(TestSetupServices)
#include "tst_setupservices.moc"
