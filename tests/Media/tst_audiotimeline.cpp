#include "Media/AudioTimeline.h"
#include "Platform/Clock.h"

#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A small rate keeps every sample in view: one frame is a millisecond.
constexpr int rate = 1000;
constexpr int blockFrames = 50; // the server's 50 ms blocks

// What a side passed on, end to end, mono.
struct Passed {
    std::vector<float> samples;

    void take(const AudioBuffer &buffer)
    {
        for (qint64 i = 0; i < buffer.frames; ++i)
            samples.push_back(buffer.samples[i * buffer.channels]);
    }
    double seconds() const { return double(samples.size()) / rate; }
    // Where the first sound is, in seconds from the start; -1 when there is none.
    double firstSound() const
    {
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return double(i) / rate;
        return -1;
    }
};

struct Side {
    ManualClock clock;
    Passed passed;
    AudioTimeline timeline{clock, [this](const AudioBuffer &buffer) { passed.take(buffer); }};
    QDateTime origin = clock.now();
    std::vector<float> block = std::vector<float>(blockFrames, 0.25f);

    Side() { timeline.start(origin); }

    // The clock moves on by `late`, then one block of sound arrives, with `queued` frames waiting behind it.
    void arrive(std::chrono::milliseconds late, qint64 queued = 0)
    {
        clock.advance(late);
        timeline.deliver(AudioBuffer{block.data(), blockFrames, 1, rate, queued});
    }
    double elapsed() const { return double(origin.msecsTo(clock.now())) / 1000.0; }
};

} // namespace

class TestAudioTimeline : public QObject {
    Q_OBJECT

private slots:
    void steadySoundArrivingLateOrInBurstsIsNeverStretched()
    {
        Side side;
        for (int i = 0; i < 40; ++i)
            side.arrive(50ms);
        // The server's thread was held up for 190 ms (the capture is busy): four blocks wait and then come
        // one after another, each telling what still waits behind it.
        side.arrive(190ms, 3 * blockFrames);
        side.arrive(0ms, 2 * blockFrames);
        side.arrive(0ms, blockFrames);
        side.arrive(0ms);
        for (int i = 0; i < 20; ++i)
            side.arrive(i % 2 ? 30ms : 70ms);
        QCOMPARE(side.passed.seconds(), 64 * 0.05);
        QCOMPARE(side.passed.firstSound(), 0.0);
    }

    void aSideThatHeardNothingGetsSilenceUpToTheClock_data()
    {
        QTest::addColumn<int>("firstBlockMs");
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<double>("soundAt");
        // The stream took 1.8 s to deliver its first block on a fresh sound server.
        QTest::newRow("late start") << 1850 << 0 << 2.8;
        // The desktop suspended the output for 12 s after the first second.
        QTest::newRow("suspended output") << 50 << 12000 << 13.0;
        // Just past ordinary lateness.
        QTest::newRow("a quarter second out") << 50 << 250 << 1.25;
    }

    void aSideThatHeardNothingGetsSilenceUpToTheClock()
    {
        QFETCH(int, firstBlockMs);
        QFETCH(int, quietMs);
        QFETCH(double, soundAt);
        Side side;
        // Up to the gap the side hears only silence, so the first sound marks where it came back.
        std::fill(side.block.begin(), side.block.end(), 0.0f);
        side.arrive(std::chrono::milliseconds(firstBlockMs));
        for (int i = 1; i < 20; ++i)
            side.arrive(50ms);
        std::fill(side.block.begin(), side.block.end(), 0.25f);
        side.arrive(std::chrono::milliseconds(50 + quietMs));
        side.arrive(50ms);
        QCOMPARE(side.passed.firstSound(), soundAt);
        QCOMPARE(side.passed.seconds(), side.elapsed());
    }

    void aChunksEndIsPaddedToTheClockBeforeAnyLaterBlock()
    {
        Side side;
        side.arrive(50ms);
        side.clock.advance(3s);
        double atRotation = -1;
        side.timeline.padTo(side.clock.now(), [&] { atRotation = side.passed.seconds(); });
        QCOMPARE(atRotation, 3.05);
        // A block already past the clock asks for nothing more.
        side.arrive(50ms);
        side.timeline.padTo(side.clock.now());
        QCOMPARE(side.passed.seconds(), 3.1);
        QCOMPARE(side.timeline.seconds(), 3.1);
        // A new start forgets the old position.
        side.timeline.start(side.clock.now());
        QCOMPARE(side.timeline.seconds(), 0.0);
    }

    void aSideThatNeverDeliveredIsSilenceInTheServersFormat()
    {
        ManualClock clock;
        qint64 frames = 0;
        int channels = 0, sampleRate = 0;
        bool allZero = true;
        AudioTimeline timeline(clock, [&](const AudioBuffer &buffer) {
            frames += buffer.frames;
            channels = buffer.channels;
            sampleRate = buffer.sampleRate;
            for (qint64 i = 0; i < buffer.frames * buffer.channels; ++i)
                allZero = allZero && buffer.samples[i] == 0.0f;
        });
        timeline.start(clock.now());
        clock.advance(2s);
        timeline.padTo(clock.now());
        QCOMPARE(frames, 96000);
        QCOMPARE(channels, 2);
        QCOMPARE(sampleRate, 48000);
        QVERIFY(allZero);
    }
};

QTEST_GUILESS_MAIN(TestAudioTimeline)
#include "tst_audiotimeline.moc"
