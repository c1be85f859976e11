#include "Media/CallSilence.h"

#include <QtTest>

// Each row is a run of silence checks every 5 s: at each check the call side's last sound, the microphone's
// loud seconds and whether another program plays are given by a step function of the check's time.
class TestCallSilence : public QObject {
    Q_OBJECT

    struct Script {
        int lastSoundAt = 0;     // seconds; call sound stops here (a later `soundAgainAt` brings it back)
        int soundAgainAt = -1;
        double speechPerSecond = 1;
        int otherStopsAt = -1;   // another program stops playing here
    };

private slots:
    void theWatchRebuildsOnceAndTellsOnlyAfterSpeech_data()
    {
        QTest::addColumn<int>("speechPerSecond10");
        QTest::addColumn<int>("soundAgainAt");
        QTest::addColumn<int>("otherStopsAt");
        QTest::addColumn<QList<int>>("rebuildsAt");
        QTest::addColumn<QList<int>>("noticesAt");
        QTest::addColumn<QList<int>>("withdrawalsAt");

        // Silence from 0 s: the check at 20 s rebuilds; 30 s later, with 15 s of speech since, the notice.
        QTest::newRow("silence with speech: rebuild at 20 s, notice at 50 s") << 10 << -1 << -1 << QList<int>{20}
                                                                            << QList<int>{50} << QList<int>{};
        // At 0.4 s of speech a second, 15 s of speech since the rebuild at 20 s is reached at 57.5 s.
        QTest::newRow("too little speech delays the notice") << 4 << -1 << -1 << QList<int>{20} << QList<int>{60}
                                                             << QList<int>{};
        QTest::newRow("no speech: no notice") << 0 << -1 << -1 << QList<int>{20} << QList<int>{} << QList<int>{};
        QTest::newRow("call sound returns: the notice is withdrawn once") << 10 << 70 << -1 << QList<int>{20}
                                                                          << QList<int>{50} << QList<int>{70};
        QTest::newRow("the other program stops: withdrawn") << 10 << -1 << 65 << QList<int>{20} << QList<int>{50}
                                                            << QList<int>{65};
        QTest::newRow("nothing else plays: nothing happens") << 10 << -1 << 0 << QList<int>{} << QList<int>{}
                                                             << QList<int>{};
    }

    void theWatchRebuildsOnceAndTellsOnlyAfterSpeech()
    {
        QFETCH(int, speechPerSecond10);
        QFETCH(int, soundAgainAt);
        QFETCH(int, otherStopsAt);
        QFETCH(QList<int>, rebuildsAt);
        QFETCH(QList<int>, noticesAt);
        QFETCH(QList<int>, withdrawalsAt);

        ManualClock clock;
        const QDateTime start = clock.now();
        auto secondsNow = [&] { return int(start.secsTo(clock.now())); };
        QList<int> rebuilds, notices, withdrawals;
        QObject context;
        CallSilenceWatch watch(clock, &context,
                               {[&] {
                                    const int now = secondsNow();
                                    CallSilence::Heard heard;
                                    heard.now = clock.now();
                                    heard.lastSound = soundAgainAt >= 0 && now >= soundAgainAt ? clock.now() : start;
                                    heard.speech = now * speechPerSecond10 / 10.0;
                                    heard.otherAppPlaying = otherStopsAt < 0 || now < otherStopsAt;
                                    return heard;
                                },
                                [&] { rebuilds.append(secondsNow()); },
                                [&](bool silent) { (silent ? notices : withdrawals).append(secondsNow()); }});
        watch.start();
        for (int i = 0; i < 20; ++i)
            clock.advance(CallSilenceWatch::every);
        QCOMPARE(rebuilds, rebuildsAt);
        QCOMPARE(notices, noticesAt);
        QCOMPARE(withdrawals, withdrawalsAt);
    }

    void aStoppedWatchChecksNoMore()
    {
        ManualClock clock;
        QObject context;
        int checks = 0;
        CallSilenceWatch watch(clock, &context, {[&] {
                                                     ++checks;
                                                     return CallSilence::Heard{clock.now(), clock.now(), 0, true};
                                                 },
                                                 {}, {}});
        watch.start();
        clock.advance(std::chrono::seconds(10));
        QCOMPARE(checks, 2);
        watch.stop();
        clock.advance(std::chrono::seconds(60));
        QCOMPARE(checks, 2);
    }

    void soundHeardAfterARebuildAllowsAnotherLater()
    {
        ManualClock clock;
        const QDateTime t0 = clock.now();
        CallSilence silence;
        auto at = [&](int s) { return t0.addSecs(s); };
        QCOMPARE(silence.check({at(20), at(0), 0, true}), (CallSilence::Verdict{true, {}}));
        QCOMPARE(silence.check({at(25), at(0), 0, true}), (CallSilence::Verdict{false, {}}));
        // Sound came at 30 s, then silence again for 20 s: a second rebuild.
        QCOMPARE(silence.check({at(50), at(30), 0, true}), (CallSilence::Verdict{true, {}}));
    }
};

QTEST_GUILESS_MAIN(TestCallSilence)
#include "tst_callsilence.moc"
