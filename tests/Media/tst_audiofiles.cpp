/*
 * Joins small generated audio files through AudioFiles::compose and reads the results back as
 * samples to check their length, level and frequency. The inputs are made once, before the first
 * test, in a temporary folder the tests share, and among them are files that hold no readable
 * audio. Each join goes through composeFailure, which turns its outcome into a string, so success
 * and failure are compared the same way. Outputs land in the same folder, which is also searched
 * for leftover temporary files after joins that fail.
 */
#include "Media/AudioFiles.h"
#include "Media/RecordingError.h"
#include "Support/FailingCalls.h"
#include "Support/ToneFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ToneFiles;

namespace {

// A file that can't be opened reads as empty bytes, so a missing file and an empty one look the
// same to the caller.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held, since WriteOnly truncates. A failed QVERIFY returns from this
// helper only: the test is marked as failed, but its caller goes on.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The sentence the join failed with, or empty when it went through.
QString composeFailure(const QStringList &files, const QString &to, bool sequential)
{
    try {
        // Waiting on the future rethrows what the join threw, which is how its error reaches the
        // catch below. An exception of another type passes through and fails the test.
        AudioFiles::compose(files, to, sequential).waitForFinished();
    } catch (const RecordingError &error) {
        return error.sentence();
    }
    return {};
}

} // namespace

class TestAudioFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so no test runs without the files made
        // here.
        if (!haveFfmpeg())
            QSKIP("ffmpeg makes and reads the audio files");
        QVERIFY(m_dir.isValid());
        QVERIFY(makeTone(path("mic.m4a"), 3, 440));
        QVERIFY(makeTone(path("call.m4a"), 2.5, 440));
        QVERIFY(makeTone(path("low.m4a"), 1, 400));
        QVERIFY(makeTone(path("high.m4a"), 1, 1000));
        put(path("text.m4a"), "You: hello\n");
        put(path("empty.m4a"), {});
        // The first half of a valid file: it begins like audio, yet the tests below expect it to
        // count as having none.
        put(path("truncated.m4a"), contentOf(path("low.m4a")).left(contentOf(path("low.m4a")).size() / 2));
        // Opening a pipe for reading blocks until something opens it for writing, and nothing here
        // does, so code that opened it would hang rather than fail.
        QVERIFY(::mkfifo(QFile::encodeName(path("pipe.m4a")).constData(), 0600) == 0);
    }

    // Summed as they are, no normalisation: two tones in phase at a quarter each make one at a half.
    void overlaidFilesStartTogetherLastAsTheLongestAndKeepTheirLevels()
    {
        const QString out = path("mixed-0.m4a");
        QCOMPARE(composeFailure({path("mic.m4a"), path("call.m4a")}, out, false), QString());
        const std::vector<float> samples = samplesOf(out);
        QVERIFY2(std::abs(secondsOf(samples) - 3) < 0.1, qPrintable(QString::number(secondsOf(samples))));
        // Both tones sound here: 0.25 + 0.25 gives a peak of 0.5, and a sine's root mean square is
        // its peak over √2, about 0.354. Averaging the inputs would give about 0.177 and fail.
        QVERIFY2(std::abs(levelBetween(samples, 0.5, 2) - 0.5 / M_SQRT2) < 0.04,
                 qPrintable(QString::number(levelBetween(samples, 0.5, 2))));
        // The shorter file ended at 2.5 s, so only one tone is left at its own level, 0.25 / √2 or
        // about 0.177. A join that raised the level once an input ended would fail here.
        QVERIFY2(std::abs(levelBetween(samples, 2.6, 2.9) - 0.25 / M_SQRT2) < 0.03,
                 qPrintable(QString::number(levelBetween(samples, 2.6, 2.9))));
        QVERIFY(std::abs(frequencyBetween(samples, 0.5, 2) - 440) < 5);
    }

    void aChunkWithOnlyItsMicrophoneMixesToTheMicrophoneAlone()
    {
        const QString out = path("mixed-1.m4a");
        QCOMPARE(composeFailure({path("mic.m4a")}, out, false), QString());
        const std::vector<float> samples = samplesOf(out);
        QVERIFY(std::abs(secondsOf(samples) - 3) < 0.1);
        QVERIFY(std::abs(levelBetween(samples, 0.5, 2.5) - 0.25 / M_SQRT2) < 0.03);
    }

    void joinedFilesFollowEachOtherInListOrder()
    {
        const QString out = path("keep.m4a");
        // The same file is named twice on purpose: a repeated input must be heard at both of its
        // places. The windows below stay 0.2 s away from the seams at 1 s and 2 s.
        QCOMPARE(composeFailure({path("low.m4a"), path("high.m4a"), path("low.m4a")}, out, true), QString());
        const std::vector<float> samples = samplesOf(out);
        QVERIFY2(std::abs(secondsOf(samples) - 3) < 0.1, qPrintable(QString::number(secondsOf(samples))));
        QVERIFY(std::abs(frequencyBetween(samples, 0.2, 0.8) - 400) < 10);
        QVERIFY(std::abs(frequencyBetween(samples, 1.2, 1.8) - 1000) < 10);
        QVERIFY(std::abs(frequencyBetween(samples, 2.2, 2.8) - 400) < 10);
    }

    // Nothing here may hang the join: a pipe under a chunk's name is never opened.
    void filesWithoutAudioAreLeftOutOfAJoin_data()
    {
        QTest::addColumn<bool>("sequential");
        QTest::newRow("joined") << true;
        QTest::newRow("overlaid") << false;
    }
    void filesWithoutAudioAreLeftOutOfAJoin()
    {
        QFETCH(bool, sequential);
        const QString out = path(sequential ? "left-out-joined.m4a" : "left-out-overlaid.m4a");
        const QStringList files{path("text.m4a"), path("low.m4a"), path("empty.m4a"), path("truncated.m4a"),
                                path("pipe.m4a"), path("missing.m4a"), path("high.m4a")};
        QCOMPARE(composeFailure(files, out, sequential), QString());
        // Only the low and high tones are readable, at one second each: end to end they last 1 + 1
        // = 2 s, overlaid 1 s.
        QVERIFY(std::abs(secondsOf(samplesOf(out)) - (sequential ? 2 : 1)) < 0.1);
    }

    void withNoAudioLeftTheJoinSaysSoAndLeavesTheOutputAlone_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("sequential");
        QTest::newRow("no files") << QStringList() << true;
        QTest::newRow("none with audio, joined") << QStringList{path("text.m4a"), path("empty.m4a")} << true;
        QTest::newRow("none with audio, overlaid") << QStringList{path("truncated.m4a"), path("pipe.m4a")} << false;
    }
    void withNoAudioLeftTheJoinSaysSoAndLeavesTheOutputAlone()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, sequential);
        const QString out = path("older.m4a");
        // Known bytes that are no audio, so that the comparison after the failed join shows any
        // write to the output.
        put(out, "an older join");
        QCOMPARE(composeFailure(files, out, sequential), QStringLiteral("There's no audio to save."));
        QCOMPARE(contentOf(out), QByteArray("an older join"));
        // Hidden files are listed too, so a temporary file whose name starts with a dot is also
        // found.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    void anExistingOutputIsReplacedOnlyOnceTheNewOneIsComplete()
    {
        const QString out = path("replaced.m4a");
        put(out, "an older join");
        FailingCalls calls;
        calls.renameError = ENOSPC;
        {
            // The failing rename applies only inside this block; the second join below runs
            // without it and must succeed on the same output.
            FileOps::ScopedCalls scoped(calls);
            QCOMPARE(composeFailure({path("low.m4a")}, out, true),
                     QStringLiteral("Velt couldn't save \u201Creplaced.m4a\u201D: the disk is full."));
        }
        QCOMPARE(contentOf(out), QByteArray("an older join"));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden), QStringList());

        QCOMPARE(composeFailure({path("low.m4a")}, out, true), QString());
        QVERIFY(std::abs(secondsOf(samplesOf(out)) - 1) < 0.1);
        // A meeting's audio is readable by its owner alone, whatever the umask.
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(out).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
    }

    void theDurationOfAFileIsItsAudiosAndNoneWithoutAudio_data()
    {
        // A negative number of seconds in a row stands for no duration at all, which the test
        // compares with nullopt.
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("seconds");
        QTest::newRow("a tone") << "mic.m4a" << 3.0;
        QTest::newRow("text") << "text.m4a" << -1.0;
        QTest::newRow("empty") << "empty.m4a" << -1.0;
        QTest::newRow("truncated") << "truncated.m4a" << -1.0;
        QTest::newRow("a pipe") << "pipe.m4a" << -1.0;
        QTest::newRow("missing") << "missing.m4a" << -1.0;
    }
    void theDurationOfAFileIsItsAudiosAndNoneWithoutAudio()
    {
        QFETCH(QString, name);
        QFETCH(double, seconds);
        const std::optional<double> found = AudioFiles::duration(path(name));
        if (seconds < 0)
            QCOMPARE(found, std::nullopt);
        else
            QVERIFY(found && std::abs(*found - seconds) < 0.1);
    }

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Lets the tests pass plain literals; the overload above takes the names fetched from data
    // rows.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Shared by the tests and removed with the object. Outputs need names of their own, or a test
    // would start from another's result.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestAudioFiles)
#include "tst_audiofiles.moc"
