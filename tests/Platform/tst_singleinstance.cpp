/*
 * Checks how several starts on one folder settle which of them runs: the first becomes primary,
 * and a later one hands its arguments over, takes over once the first has ended, or reports that
 * it got no answer. The running instance lives on the test's thread and answers from its event
 * loop, so competing starts go to threads of their own and the tests poll their futures. Each test
 * works in its own subfolder, which keeps locks and sockets apart. The crash case needs a real
 * process death, so main() doubles as the crashing child.
 */
#include "Platform/SingleInstance.h"

#include <QtTest>

#include <cstdlib>
#include <future>

namespace {

// Polls with a zero wait, so QTRY_VERIFY can repeat it while the event loop runs. Calling get()
// too early would block the very thread that has to answer.
bool ready(const std::future<SingleInstance::Role> &f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// A second start, made on a thread of its own: its hand-off blocks until the running instance, whose
// socket is served by this thread's event loop, answers.
std::future<SingleInstance::Role> startElsewhere(const QString &folder, const QStringList &arguments)
{
    // A deferred task would stay unready under wait_for() and then run inside get() on this
    // thread, hence launch::async. The arguments are captured by value because the caller's may be
    // gone before the new thread reads them.
    return std::async(std::launch::async, [folder, arguments] {
        SingleInstance later(folder);
        return later.start(arguments, QStringLiteral("/home/u/Downloads"));
    });
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void aSecondStartHandsItsArgumentsToTheRunningOne()
    {
        const QString folder = m_dir.path() + "/handoff";
        SingleInstance running(folder);
        QCOMPARE(running.start({"velt"}, "/"), SingleInstance::Role::primary);
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);

        const QStringList link{"velt", "velt://page/4F2A", "--skip-tour"};
        std::future<SingleInstance::Role> second = startElsewhere(folder, link);
        QTRY_VERIFY(ready(second));
        QCOMPARE(second.get(), SingleInstance::Role::handedOff);
        std::future<SingleInstance::Role> third = startElsewhere(folder, {"velt", "--sample"});
        QTRY_VERIFY(ready(third));
        QCOMPARE(third.get(), SingleInstance::Role::handedOff);

        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(0).at(0).toStringList(), link);
        QCOMPARE(received.at(0).at(1).toString(), QString("/home/u/Downloads"));
        QCOMPARE(received.at(1).at(0).toStringList(), (QStringList{"velt", "--sample"}));
    }

    void anInstanceThatCrashedLeavesNothingInTheWay()
    {
        const QString folder = m_dir.path() + "/crashed";
        QProcess crashing;
        // The child is this same test program: main() sees the flag and exits with 3 after
        // becoming primary, or with 1 if it could not.
        crashing.start(QCoreApplication::applicationFilePath(), {"--crash-while-running", folder});
        QVERIFY(crashing.waitForFinished());
        QCOMPARE(crashing.exitCode(), 3);
        // Both leftovers must really be there, or the start below would prove nothing about
        // getting past them.
        QVERIFY(QFileInfo::exists(folder + "/velt.lock"));
        QVERIFY(QFileInfo::exists(folder + "/velt.socket"));

        SingleInstance next(folder);
        QCOMPARE(next.start({"velt"}, "/"), SingleInstance::Role::primary);
        std::future<SingleInstance::Role> later = startElsewhere(folder, {"velt"});
        QTRY_VERIFY(ready(later));
        QCOMPARE(later.get(), SingleInstance::Role::handedOff);
    }

    // A start while the running instance quits must not hand its arguments to a process about to end: it waits
    // and becomes the running instance once that one is gone.
    void aStartDuringTheRunningOnesEndWaitsAndTakesOver()
    {
        const QString folder = m_dir.path() + "/ending";
        auto running = std::make_unique<SingleInstance>(folder);
        QCOMPARE(running->start({"velt"}, "/"), SingleInstance::Role::primary);
        running->accepting = [] { return false; };
        QSignalSpy received(running.get(), &SingleInstance::argumentsReceived);

        std::future<SingleInstance::Role> later = startElsewhere(folder, {"velt", "--sample"});
        // The socket file has to go while running still exists. The second start must still be
        // waiting at that point, and running.reset() is what lets it finish.
        QTRY_VERIFY(!QFileInfo::exists(folder + "/velt.socket"));
        QVERIFY(!ready(later));
        running.reset();
        QTRY_VERIFY(ready(later));
        QCOMPARE(later.get(), SingleInstance::Role::primary);
        QCOMPARE(received.size(), 0);
    }

    void aRunningInstanceThatDoesNotAnswerIsReported()
    {
        const QString folder = m_dir.path() + "/hung";
        QDir().mkpath(folder);
        // Holds the lock like a running instance that never listens.
        QLockFile held(folder + "/velt.lock");
        QVERIFY(held.tryLock(0));

        SingleInstance later(folder);
        // Cuts the wait to 200 ms so the failure comes quickly. No event loop has to answer here,
        // so start() can run on this thread.
        later.wait = std::chrono::milliseconds(200);
        QCOMPARE(later.start({"velt"}, "/"), SingleInstance::Role::unreachable);
        QCOMPARE(later.problem(), QString("Velt is already running but doesn't answer. Close it (or end it in the "
                                          "system monitor), then open Velt again."));
    }
};

int main(int argc, char **argv)
{
    // The crash test's helper: become the running instance, then die without any clean-up.
    if (argc == 3 && qstrcmp(argv[1], "--crash-while-running") == 0) {
        QCoreApplication app(argc, argv);
        SingleInstance instance(QString::fromLocal8Bit(argv[2]));
        if (instance.start({"velt"}, "/") != SingleInstance::Role::primary)
            return 1;
        // _Exit skips destructors and exit handlers, so nothing gets the chance to tidy up the
        // lock and the socket.
        std::_Exit(3);
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
