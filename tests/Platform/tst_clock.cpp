/*
 * Tests scheduled calls on two clocks: ManualClock, whose time moves only through advance(), and
 * the system clock. A call is tied to a context object, on whose thread it runs, and to a
 * ScheduledCall handle that can drop it. Moving time by hand lets the tests check delays of
 * minutes exactly and without waiting.
 */
#include "Platform/Clock.h"

#include <QThread>
#include <QtTest>

#include <atomic>

using namespace std::chrono_literals;

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manualClockRunsDueCallsInOrder()
    {
        ManualClock clock;
        QStringList ran;
        auto a = clock.schedule(600ms, this, [&] { ran << "a"; });
        auto b = clock.schedule(150ms, this, [&] { ran << "b"; });
        // One millisecond short of the first call, so only the one due at 150 ms runs, although it
        // was scheduled second.
        clock.advance(599ms);
        QCOMPARE(ran, QStringList{"b"});
        QVERIFY(a.isPending());
        clock.advance(1ms);
        QCOMPARE(ran, (QStringList{"b", "a"}));
        QVERIFY(!a.isPending());
    }

    void replacingTheHandleDebounces()
    {
        ManualClock clock;
        int saves = 0;
        ScheduledCall save;
        for (int i = 0; i < 5; ++i) {
            // Assigning a new handle drops the call the old one held. The last call is made at
            // 2000 ms and due at 2600 ms. The loop ends at 2500 ms, so the 100 ms below make it
            // run, once.
            save = clock.schedule(600ms, this, [&] { ++saves; });
            clock.advance(500ms);
        }
        QCOMPARE(saves, 0);
        clock.advance(100ms);
        QCOMPARE(saves, 1);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void callsScheduledFromACallRunInTheSameAdvance()
    {
        ManualClock clock;
        QDateTime second;
        ScheduledCall inner;
        auto outer = clock.schedule(100ms, this, [&] {
            inner = clock.schedule(100ms, this, [&] { second = clock.now(); });
        });
        const QDateTime start = clock.now();
        clock.advance(1s);
        // The inner call is due at 200 ms, within the same advance. While it runs, now() reads its
        // due time and not the end of the advance at 1000 ms.
        QCOMPARE(start.msecsTo(second), 200);
    }

    void deadContextDropsTheCall()
    {
        ManualClock clock;
        bool ran = false;
        auto *ctx = new QObject;
        auto call = clock.schedule(10ms, ctx, [&] { ran = true; });
        delete ctx;
        clock.advance(1s);
        QVERIFY(!ran);
    }

    void aDueCallRunsOnItsContextsThreadAndAdvanceWaitsForIt()
    {
        ManualClock clock;
        QThread worker;
        worker.start();
        auto *context = new QObject;
        context->moveToThread(&worker);
        // Atomic because the worker writes it and the test's thread reads it.
        std::atomic<QThread *> ranOn{nullptr};
        std::atomic<int> laterRuns{0};
        ScheduledCall later;
        // Scheduled from the worker itself, as a session arms its limits there.
        ScheduledCall call;
        QMetaObject::invokeMethod(
            context,
            [&] {
                call = clock.schedule(180s, context, [&] {
                    ranOn = QThread::currentThread();
                    later = clock.schedule(1s, context, [&] { ++laterRuns; });
                });
            },
            Qt::BlockingQueuedConnection);
        QCOMPARE(clock.pendingCount(), 1);
        clock.advance(179s);
        QCOMPARE(ranOn.load(), nullptr);
        // Time goes from 179 s to 181 s. The first call runs at 180 s and schedules another for
        // 181 s, which this advance must also run and wait for.
        clock.advance(2s);
        QCOMPARE(ranOn.load(), &worker);
        QCOMPARE(laterRuns.load(), 1);

        // A context gone before its call is due drops the call and never holds up the clock.
        QMetaObject::invokeMethod(
            context, [&] { call = clock.schedule(10ms, context, [&] { ++laterRuns; }); }, Qt::BlockingQueuedConnection);
        // Deleted on the thread it belongs to, and blocking, so it is gone before the clock moves.
        QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
        clock.advance(1s);
        QCOMPARE(laterRuns.load(), 1);
        worker.quit();
        worker.wait();
    }

    void systemClockFiresAndCancels()
    {
        bool ran = false, cancelledRan = false;
        auto call = Clock::system().schedule(1ms, this, [&] { ran = true; });
        auto cancelled = Clock::system().schedule(1ms, this, [&] { cancelledRan = true; });
        cancelled.cancel();
        QTRY_VERIFY(ran);
        QVERIFY(!cancelledRan);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
