/*
 * Feeds generated sound to a ChunkWriter and checks the files it leaves, by probing them and by
 * reading them back through the joiner and the transcriber. A test opens a chunk with rotate,
 * writes buffers, then rotates again, and the future of that second call tells about the chunk
 * just closed. Other tests cut a chunk that is still open, make disk calls fail, or read the
 * writer's level, last sound and speech. Time comes from a ManualClock, so it moves only when a
 * test advances it.
 */
#include "Media/AudioFiles.h"
#include "Media/ChunkWriter.h"
#include "Platform/Clock.h"

#include "Support/ChunkReading.h"
#include "Support/FailingCalls.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Interleaved samples with the same value in each channel and a peak of 0.5. `from` is the index
// of the first frame, which keeps the phase running from one block to the next; starting each
// block at 0 could put a click at the seams.
std::vector<float> sine(double hertz, int rate, int channels, int frames, qint64 from = 0)
{
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = float(0.5 * std::sin(2 * M_PI * hertz * double(from + i) / rate));
    return samples;
}

// Writes `seconds` of a tone in 100 ms buffers, as the sound server hands them over.
void writeTone(ChunkWriter &writer, double hertz, int rate, int channels, double seconds)
{
    // A tenth of a second in frames: 4800 at 48 kHz, 4410 at 44.1 kHz. Whole blocks are written,
    // so a length that is no multiple of 0.1 s is rounded up.
    const int block = rate / 10;
    for (qint64 at = 0; at < qint64(seconds * rate); at += block) {
        // These samples live for one turn of the loop, so the writer may not keep the buffer's
        // pointer after write returns.
        const auto samples = sine(hertz, rate, channels, block, at);
        writer.write(AudioBuffer{samples.data(), block, channels, rate});
    }
}

// Gives codec, sample rate and channel count as one line, such as "aac,32000,1". When ffprobe
// can't start or finds no stream, the answer is empty and the caller's comparison fails.
QString probe(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                             QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                                             QStringLiteral("csv=p=0"), file});
    ffprobe.waitForFinished();
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

// The first `bytes` of `file` in `to`: what a crash in the middle of a write leaves.
void cut(const QString &file, qint64 bytes, const QString &to)
{
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QFile out(to);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(in.read(bytes));
}

} // namespace

using ChunkReading::joinedSeconds;
using ChunkReading::transcribedSeconds;

class TestChunkWriter : public QObject {
    Q_OBJECT

private slots:
    void anySoundIsWrittenAsThirtyTwoKilohertzMonoAac_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        // The rows cover mixing down with a rate change, a rate change alone, and sound already at
        // the target rate and channel count.
        QTest::newRow("48 kHz stereo") << 48000 << 2;
        QTest::newRow("44.1 kHz mono") << 44100 << 1;
        QTest::newRow("32 kHz mono") << 32000 << 1;
    }

    void anySoundIsWrittenAsThirtyTwoKilohertzMonoAac()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QTemporaryDir dir;
        ManualClock clock;
        ChunkWriter writer(clock, QStringLiteral("test"));
        const QString path = dir.filePath(QStringLiteral("mic-0.m4a"));
        writer.rotate(path);
        writeTone(writer, 440, rate, channels, 2.0);
        // Without a next path the writer closes the chunk and opens none. Waiting for the result
        // matters: the checks below need the finished file.
        const auto closed = writer.rotate(std::nullopt).result();
        QVERIFY(closed);
        QCOMPARE(closed->path, path);
        QVERIFY(std::abs(closed->seconds - 2.0) < 0.05);
        QCOMPARE(probe(path), QStringLiteral("aac,32000,1"));
        QCOMPARE(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // The encoder's priming is no sound: a closed chunk reads exactly as long as what was written.
        QVERIFY2(std::abs(AudioFiles::duration(path).value_or(0) - closed->seconds) < 0.005,
                 qPrintable(QString::number(AudioFiles::duration(path).value_or(0))));
        const double joined = joinedSeconds(path, dir.filePath(QStringLiteral("joined.m4a")));
        QVERIFY2(std::abs(joined - closed->seconds) < 0.005, qPrintable(QString::number(joined)));
        // The transcriber may hear the last frame's padding too (under 0.032 s): words don't move by it.
        const double heard = transcribedSeconds(path);
        // One AAC frame is 1024 samples, which at 32 kHz lasts 1024 / 32000 = 0.032 s; that is the
        // most padding allowed here.
        QVERIFY2(heard >= closed->seconds - 0.005 && heard - closed->seconds < 0.032, qPrintable(QString::number(heard)));
    }

    // A crash leaves the open chunk as it is on the disk, perhaps cut in the middle of a fragment: it still reads
    // up to its last whole fragment, by the joiner and by the transcriber alike.
    void anOpenChunkReadsUpToItsLastSecondEvenCutMidWrite_data()
    {
        // The share of the file's bytes that survives, not of its seconds; at a steady tone the
        // two are close enough for the bounds below.
        QTest::addColumn<double>("kept");
        QTest::newRow("as it is") << 1.0;
        QTest::newRow("cut in its last fragment") << 0.97;
        QTest::newRow("cut in the middle") << 0.5;
        QTest::newRow("cut in its first fragment") << 0.1;
    }

    void anOpenChunkReadsUpToItsLastSecondEvenCutMidWrite()
    {
        QFETCH(double, kept);
        QTemporaryDir dir;
        ManualClock clock;
        ChunkWriter writer(clock, QStringLiteral("test"));
        const QString path = dir.filePath(QStringLiteral("mic-1.m4a"));
        writer.rotate(path);
        constexpr double written = 10.0;
        writeTone(writer, 440, 48000, 2, written);
        // Fragments reach the file as they are made, without a rotation.
        QTRY_VERIFY_WITH_TIMEOUT(AudioFiles::duration(path).value_or(0) >= written - 1.5, 20000);
        const qint64 size = QFileInfo(path).size();
        const QString torn = dir.filePath(QStringLiteral("torn.m4a"));
        cut(path, qint64(double(size) * kept), torn);
        // What the cut keeps of the bytes, less the fragment it tore and the one still being gathered.
        const double least = written * kept - 2.2;
        const double joined = joinedSeconds(torn, dir.filePath(QStringLiteral("joined.m4a")));
        const double heard = transcribedSeconds(torn);
        QVERIFY2(joined >= least && joined <= written * kept + 0.1, qPrintable(QString::number(joined)));
        QVERIFY2(heard >= least && heard <= written * kept + 0.1, qPrintable(QString::number(heard)));
        // The probe that keeps a crashed recording's folder finds what the readers read.
        if (joined > 0)
            QVERIFY(AudioFiles::duration(torn));
        // Closes the chunk the copy was taken from, and waits so that the writer is done with it
        // before the folder is removed.
        writer.rotate(std::nullopt).waitForFinished();
    }

    void aRotationClosesOneFileAndOpensTheNext()
    {
        QTemporaryDir dir;
        ManualClock clock;
        ChunkWriter writer(clock, QStringLiteral("test"));
        writer.rotate(dir.filePath(QStringLiteral("call-0.m4a")));
        writeTone(writer, 440, 48000, 2, 1.0);
        // The answer is about call-0, the file this call closes; the sound written next goes to
        // call-1, whose length comes with the following rotation.
        const auto first = writer.rotate(dir.filePath(QStringLiteral("call-1.m4a"))).result();
        writeTone(writer, 440, 48000, 2, 0.5);
        const auto second = writer.rotate(std::nullopt).result();
        QVERIFY(first && second);
        QVERIFY(std::abs(first->seconds - 1.0) < 0.05);
        QVERIFY(std::abs(second->seconds - 0.5) < 0.05);
        QCOMPARE(probe(second->path), QStringLiteral("aac,32000,1"));
    }

    void aFileWithoutAudioIsDeletedAndNotAnswered()
    {
        QTemporaryDir dir;
        ManualClock clock;
        ChunkWriter writer(clock, QStringLiteral("test"));
        writer.rotate(dir.filePath(QStringLiteral("mic-0.m4a")));
        // The chunk was opened but got no buffer, so closing it answers with an empty optional and
        // the folder is left empty.
        QVERIFY(!writer.rotate(std::nullopt).result());
        QVERIFY(QDir(dir.path()).isEmpty());
        // Closing again with no chunk open is allowed and gives the same empty answer.
        QVERIFY(!writer.rotate(std::nullopt).result());
    }

    void aFullDiskSkipsTheSidesChunk_data()
    {
        QTest::addColumn<bool>("onWrite");
        QTest::newRow("a write fails") << true;
        QTest::newRow("the sync fails") << false;
    }

    void aFullDiskSkipsTheSidesChunk()
    {
        QFETCH(bool, onWrite);
        QTemporaryDir dir;
        ManualClock clock;
        FailingCalls calls;
        (onWrite ? calls.writeError : calls.fsyncError) = ENOSPC;
        // Stays installed to the end of the test, and the writer, made after it, is destroyed
        // before it. The fault is lifted later by setting the error in `calls` back to 0.
        FileOps::ScopedCalls installed(calls);
        ChunkWriter writer(clock, QStringLiteral("test"));
        writer.rotate(dir.filePath(QStringLiteral("mic-0.m4a")));
        writeTone(writer, 440, 48000, 2, 1.0);
        // The failed chunk shows only as an empty answer, with its file gone; nothing is thrown,
        // and the writer still takes the next path.
        QVERIFY(!writer.rotate(dir.filePath(QStringLiteral("mic-1.m4a"))).result());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("mic-0.m4a"))));
        // A chunk opened once the disk has room again is written whole.
        (onWrite ? calls.writeError : calls.fsyncError) = 0;
        // mic-1 was requested while the disk calls still failed, so the recovery is shown on a new
        // chunk, requested after the error was cleared.
        writer.rotate(dir.filePath(QStringLiteral("mic-2.m4a")));
        writeTone(writer, 440, 48000, 2, 1.0);
        const auto next = writer.rotate(std::nullopt).result();
        QVERIFY(next);
        QCOMPARE(probe(next->path), QStringLiteral("aac,32000,1"));
    }

    void silenceIsRecordedButIsNoSound()
    {
        QTemporaryDir dir;
        ManualClock clock;
        ChunkWriter writer(clock, QStringLiteral("test"));
        // Before any sound, lastSound is the time the writer was made. Moving the clock on by 3 s
        // makes the check below tell that time from the time the silence arrived.
        const QDateTime made = clock.now();
        writer.rotate(dir.filePath(QStringLiteral("call-0.m4a")));
        clock.advance(std::chrono::seconds(3));
        const std::vector<float> zeros(4800 * 2, 0.0f);
        writer.write(AudioBuffer{zeros.data(), 4800, 2, 48000});
        QCOMPARE(writer.lastSound(), made);
        QCOMPARE(writer.currentLevel(), 0.0f);
        const auto closed = writer.rotate(std::nullopt).result();
        QVERIFY(closed);
        // The length counts the frames written, 4800 / 48000 = 0.1 s; the 3 s the clock moved on
        // add nothing.
        QVERIFY(std::abs(closed->seconds - 0.1) < 0.02);
    }

    void theLevelFollowsTheLatestBufferAndFallsAfterHalfASecond()
    {
        ManualClock clock;
        ChunkWriter writer(clock, QStringLiteral("test"));
        // A tenth of a second holds 44 full cycles of 440 Hz, so the level isn't skewed by a
        // partial one. No chunk is open in this test: level, last sound and speech don't depend on
        // a file.
        const auto samples = sine(440, 48000, 2, 4800);
        writer.write(AudioBuffer{samples.data(), 4800, 2, 48000});
        // A sine of amplitude 0.5 has a root mean square of 0.5 / √2.
        QVERIFY(std::abs(writer.currentLevel() - 0.3536f) < 0.01f);
        QCOMPARE(writer.lastSound(), clock.now());
        // Speech is counted in seconds of loud sound: 4800 frames at 48 kHz add 0.1.
        QVERIFY(std::abs(writer.speech() - 0.1) < 1e-9);
        // Tests both sides of the limit: at 499 ms the level still holds, and at exactly 500 ms it
        // is 0.
        clock.advance(std::chrono::milliseconds(499));
        QVERIFY(writer.currentLevel() > 0.3f);
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(writer.currentLevel(), 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestChunkWriter)
#include "tst_chunkwriter.moc"
