#include "Platform/CrashWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Runs the crash child with XDG_STATE_HOME pointed at `stateHome` and answers its wait status.
int runChild(const QByteArray &how, const QString &stateHome)
{
    QList<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (!QByteArray(*entry).startsWith("XDG_STATE_HOME="))
            environment << QByteArray(*entry);
    }
    environment << "XDG_STATE_HOME=" + QFile::encodeName(stateHome);
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArray program = CRASH_CHILD;
    char *argv[] = {program.data(), const_cast<char *>(how.constData()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.constData(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

int modeOf(const QString &path)
{
    struct stat facts {};
    return ::stat(QFile::encodeName(path).constData(), &facts) == 0 ? int(facts.st_mode & 07777) : -1;
}

} // namespace

class TestCrashWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFatalSignalLeavesOneReportAndStillEndsTheProcessBySignal_data()
    {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("lastWords");
        QTest::newRow("segfault") << QByteArray("segv") << SIGSEGV << "crashchild::writeThroughNull()" << QString();
        QTest::newRow("abort") << QByteArray("abort") << SIGABRT << "crashchild::giveUp()" << QString();
        QTest::newRow("stack overflow") << QByteArray("overflow") << SIGSEGV << "crashchild::recurseForever(int)"
                                        << QString();
        QTest::newRow("qFatal") << QByteArray("fatal") << SIGABRT << QString()
                                << "Application Specific Information:\nThe index at /home/ann/Notes is damaged\nits last page was Plan\n";
        QTest::newRow("uncaught exception")
            << QByteArray("terminate") << SIGABRT << "crashchild::throwUncaught()"
            << "Application Specific Information:\nstd::terminate called after an exception: the ledger is upside "
               "down\n";
    }
    void aFatalSignalLeavesOneReportAndStillEndsTheProcessBySignal()
    {
        QFETCH(QByteArray, how);
        QFETCH(int, signal);
        QFETCH(QString, frame);
        QFETCH(QString, lastWords);
        QTemporaryDir state;
        const int status = runChild(how, state.path());
        QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("wait status %1").arg(status)));
        QCOMPARE(WTERMSIG(status), signal);

        const QDir folder(state.path() + "/Velt/CrashReports");
        QCOMPARE(modeOf(folder.path()), 0700);
        const QStringList reports = folder.entryList(QDir::Files);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Velt-\d{4}-\d\d-\d\d-\d{6}-\d+\.crash$)"))
                     .match(reports.first())
                     .hasMatch(),
                 qPrintable(reports.first()));
        QFile file(folder.filePath(reports.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(modeOf(file.fileName()), 0600);
        const QString text = CrashWriter::demangled(QString::fromUtf8(file.readAll()));
        const QStringList lines = text.split('\n');
        QVERIFY2(lines.value(0).startsWith(R"({"app_name":"Velt")"), qPrintable(text));
        const QJsonObject body = QJsonDocument::fromJson(lines.value(1).toUtf8()).object();
        QCOMPARE(body.value("procPath").toString(), QFileInfo(QStringLiteral(CRASH_CHILD)).canonicalFilePath());
        QCOMPARE(body.value("signal").toString(), QString::fromLatin1(sigabbrev_np(signal)).prepend("SIG"));
        if (!frame.isEmpty())
            QVERIFY2(text.contains(frame), qPrintable(text));
        if (lastWords.isEmpty())
            QVERIFY2(!text.contains("Application Specific Information:"), qPrintable(text));
        else
            QVERIFY2(text.endsWith(lastWords), qPrintable(text));
    }

    void aCrashWithoutItsFolderWritesNothingAndStillEndsBySignal()
    {
        QTemporaryDir state;
        const int status = runChild("nofolder", state.path());
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGSEGV);
        QVERIFY(!QDir(state.path() + "/Velt/CrashReports").exists());
    }

    void framesAreNamedInCxx()
    {
        QCOMPARE(CrashWriter::demangled(QStringLiteral("/opt/velt(_ZN10crashchild6giveUpEv+0x1c) [0x55d1]\n"
                                                       "/lib/libc.so.6(abort+0x22) [0x7f10]\n")),
                 QStringLiteral("/opt/velt(crashchild::giveUp()+0x1c) [0x55d1]\n/lib/libc.so.6(abort+0x22) [0x7f10]\n"));
    }
};

QTEST_GUILESS_MAIN(TestCrashWriter)
#include "tst_crashwriter.moc"
