// The call questions' ticks while recording: the start of each recording told, every interval with the
// transcript so far, at once for a phrase heard live, and never outside a recording.
#include "Support/RecorderRig.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Holds what one tick passed on, with the lines cut down to their texts for easy comparison.
struct Tick {
    QString pageID;
    double seconds = 0;
    QStringList texts;
};

struct TickingRig : RecorderRig {
    QVector<Tick> ticks;
    QStringList started; // the pages told of a recording's start

    explicit TickingRig(std::chrono::milliseconds every)
    {
        // Both callbacks keep this rig's address, so the rig must not be copied or moved while the
        // recorder may still call them.
        recorder->setCallTicking({every,
                                  [this](const QString &pageID, double seconds, const QVector<SpokenLine> &lines) {
                                      QStringList texts;
                                      for (const SpokenLine &line : lines)
                                          texts.append(line.text);
                                      ticks.append({pageID, seconds, texts});
                                  },
                                  [this](const QString &pageID) { started.append(pageID); }});
    }
};

} // namespace

class TestCallQuestionTicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theTickerTellsThePageTheTimeAndTheTranscriptEverySecondWhileRecording()
    {
        TickingRig r(1000ms);
        // Five whole intervals pass before the recording starts, and none of them may tick.
        r.m.clock.advance(5000ms);
        QCOMPARE(r.ticks.size(), 0); // not recording
        // The words for the chunk's file are put in place before the chunk closes below, so that
        // they are there when it is transcribed.
        r.speech->segmentsOf.insert(QStringLiteral("mic-0.m4a"), {{2, QStringLiteral("what about the budget")}});
        r.startRecording();
        QCOMPARE(r.started, QStringList{QStringLiteral("p1")});
        // 999 ms and then 1 ms pin the first tick to exactly one interval after the start, not to
        // the start itself.
        r.m.clock.advance(999ms);
        QCOMPARE(r.ticks.size(), 0);
        r.m.clock.advance(1ms);
        QCOMPARE(r.ticks.size(), 1);
        QCOMPARE(r.ticks.last().pageID, QStringLiteral("p1"));
        QCOMPARE(r.ticks.last().seconds, 1.0);
        // No chunk has closed yet, so the first tick carries an empty transcript and still has to
        // come.
        QCOMPARE(r.ticks.last().texts, QStringList());
        r.capture->closeChunk(r.sound(QStringLiteral("a")), std::nullopt, 60);
        // The chunk's text arrives asynchronously; without this wait the next tick could go out
        // before the words are in the transcript.
        QTRY_VERIFY(r.recorder->chunks().first().text);
        r.m.clock.advance(1000ms);
        QCOMPARE(r.ticks.size(), 2);
        // The tick tells the clock's time since the start, 2 s, whatever the 60 given to
        // closeChunk.
        QCOMPARE(r.ticks.last().seconds, 2.0);
        QCOMPARE(r.ticks.last().texts, QStringList{QStringLiteral("what about the budget")});
        r.recorder->stop();
        // Stopping also finishes asynchronously, so the silence is checked over ten more intervals
        // only once the recorder is idle.
        QTRY_COMPARE(r.recorder->phase(), Phase::idle);
        r.m.clock.advance(10000ms);
        QCOMPARE(r.ticks.size(), 2);
    }

    void aPhraseHeardLiveTicksAtOnceOnlyWhileTheTickerRuns_data()
    {
        QTest::addColumn<int>("everyMs");
        QTest::addColumn<int>("ticksForThePhrase");
        QTest::newRow("ticking every second") << 1000 << 1;
        // An interval of zero turns the ticker off, though the callbacks are still set.
        QTest::newRow("not ticking") << 0 << 0;
    }
    void aPhraseHeardLiveTicksAtOnceOnlyWhileTheTickerRuns()
    {
        QFETCH(int, everyMs);
        QFETCH(int, ticksForThePhrase);
        TickingRig r{std::chrono::milliseconds(everyMs)};
        r.withLive = true;
        r.startRecording();
        // The live transcript must have begun before a phrase is said. The clock is not advanced
        // in this test, so the ticks counted below come from the phrase and the direct call, not
        // from an interval.
        QTRY_VERIFY(r.recorder->manifest()->liveFrom);
        r.live->say(0.5, them, QStringLiteral("any questions so far"));
        QTRY_COMPARE(r.recorder->manifest()->live->size(), 1);
        QCOMPARE(r.ticks.size(), ticksForThePhrase);
        if (ticksForThePhrase)
            QCOMPARE(r.ticks.last().texts, QStringList{QStringLiteral("any questions so far")});
        // With an interval of 0 the count goes from 0 to 1 here, with 1000 from 1 to 2.
        r.recorder->checkCallQuestions(); // asked directly, it ticks either way
        QCOMPARE(r.ticks.size(), ticksForThePhrase + 1);
    }
};

QTEST_MAIN(TestCallQuestionTicker)
#include "tst_callquestionticker.moc"
