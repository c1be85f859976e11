#include "Platform/Clock.h"

#include <QtTest>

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
