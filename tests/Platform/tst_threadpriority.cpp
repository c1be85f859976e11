#include "Platform/ThreadPriority.h"

#include <QTest>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

int niceOfThisThread() { return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); }

// The nice values a new thread ends with after the given calls, each run on a thread of its own so that the
// test's own thread keeps its priority.
int niceAfter(const QList<QThread::Priority> &calls)
{
    int nice = -100;
    std::thread([&] {
        for (const QThread::Priority priority : calls)
            lowerThisThreadTo(priority);
        nice = niceOfThisThread();
    }).join();
    return nice;
}

} // namespace

class TestThreadPriority : public QObject {
    Q_OBJECT
private slots:
    void aLowerPriorityLowersOnlyTheCallingThread_data()
    {
        QTest::addColumn<QList<QThread::Priority>>("calls");
        QTest::addColumn<int>("nice"); // the nice value asked for; 0 leaves the thread's
        QTest::newRow("low") << QList<QThread::Priority>{QThread::LowPriority} << 10;
        QTest::newRow("lowest") << QList<QThread::Priority>{QThread::LowestPriority} << 15;
        QTest::newRow("idle") << QList<QThread::Priority>{QThread::IdlePriority} << 19;
        QTest::newRow("normal leaves it") << QList<QThread::Priority>{QThread::NormalPriority} << 0;
        QTest::newRow("high leaves it") << QList<QThread::Priority>{QThread::HighPriority} << 0;
        QTest::newRow("never raised again") << QList<QThread::Priority>{QThread::LowestPriority, QThread::LowPriority} << 15;
    }
    void aLowerPriorityLowersOnlyTheCallingThread()
    {
        QFETCH(QList<QThread::Priority>, calls);
        QFETCH(int, nice);
        const int before = niceOfThisThread();
        QCOMPARE(niceAfter(calls), nice == 0 ? before : std::max(before, nice));
        QCOMPARE(niceOfThisThread(), before);
    }
};

QTEST_GUILESS_MAIN(TestThreadPriority)
#include "tst_threadpriority.moc"
