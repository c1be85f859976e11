/*
 * Drives MicrophoneInput with a hand-moved clock and fake open and close callbacks, so that retry
 * timing is checked to the millisecond without a device or real waiting. The first attempt runs
 * inside restart(), and the later ones run only as the clock is advanced. The tests therefore set
 * onProblem before restart() and read their counters after advance().
 */
#include "Media/MicrophoneInput.h"
#include "Platform/Error.h"

#include <QtTest>

class TestMicrophoneInput : public QObject {
    Q_OBJECT

private slots:
    void aLostMicrophoneIsTriedThreeTimesHalfASecondApart_data()
    {
        QTest::addColumn<int>("failuresBeforeSuccess"); // -1: it never comes back
        QTest::addColumn<QList<int>>("attemptsAtMs");
        QTest::addColumn<int>("problems");

        QTest::newRow("back at once") << 0 << QList<int>{0} << 0;
        QTest::newRow("back at the second attempt") << 1 << QList<int>{0, 500} << 0;
        QTest::newRow("back at the third attempt") << 2 << QList<int>{0, 500, 1000} << 0;
        QTest::newRow("gone for good: told once after three") << -1 << QList<int>{0, 500, 1000} << 1;
    }

    void aLostMicrophoneIsTriedThreeTimesHalfASecondApart()
    {
        QFETCH(int, failuresBeforeSuccess);
        QFETCH(QList<int>, attemptsAtMs);
        QFETCH(int, problems);

        ManualClock clock;
        const QDateTime start = clock.now();
        QObject context;
        QList<int> attempts;
        int closes = 0;
        MicrophoneInput mic(clock, &context,
                            {[&] {
                                 attempts.append(int(start.msecsTo(clock.now())));
                                 // The attempt is recorded before this check, so the size already
                                 // counts it. With one failure allowed, the first call sees 1 <= 1
                                 // and throws, the second sees 2 and returns.
                                 if (failuresBeforeSuccess < 0 || attempts.size() <= failuresBeforeSuccess)
                                     throw VeltError(QStringLiteral("No microphone is available."));
                             },
                             [&] { ++closes; }});
        QStringList told;
        mic.onProblem = [&](const QString &sentence) { told.append(sentence); };

        mic.restart(1);
        // Far past the last expected attempt at 1000 ms, so a fourth attempt or a second message
        // would show up.
        clock.advance(std::chrono::seconds(10));

        QCOMPARE(attempts, attemptsAtMs);
        QCOMPARE(told.size(), problems);
        if (problems)
            QCOMPARE(told.first(), QStringLiteral("The microphone stopped after the sound input changed. The call's sound is still recording."));
        // One close goes with each attempt, including the attempts whose open threw.
        QCOMPARE(closes, attemptsAtMs.size());
    }

    void stoppingEndsPendingAttempts()
    {
        ManualClock clock;
        QObject context;
        int opens = 0;
        MicrophoneInput mic(clock, &context, {[&] {
                                                  ++opens;
                                                  throw VeltError(QStringLiteral("No microphone is available."));
                                              },
                                              [] {}});
        bool told = false;
        mic.onProblem = [&](const QString &) { told = true; };
        mic.restart(1);
        mic.stop();
        clock.advance(std::chrono::seconds(5));
        // The single open is the one made inside restart(). Stopping drops the retry due at 500
        // ms, and the failure isn't reported as a problem either.
        QCOMPARE(opens, 1);
        QVERIFY(!told);
    }
};

QTEST_GUILESS_MAIN(TestMicrophoneInput)
#include "tst_microphoneinput.moc"
