// What recovery brings back of a recording a crash ended: the chunk files its manifest never listed, the open
// chunk's readable part, and the live lines saved for whatever no readable audio holds; the folders the sweep
// and the audio choice must keep; and how long the recording went on, for the sheet to tell what fell short.
#include "Support/RecorderRig.h"
#include "Support/ToneFiles.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

QString pathIn(RecorderRig &r, const QString &id, const QString &name)
{
    return QDir(r.recorder->store().folder(id)).filePath(name);
}

void lastWrittenAt(const QString &path, const QDateTime &at)
{
    const timespec times[2] = {{at.toSecsSinceEpoch(), 0}, {at.toSecsSinceEpoch(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A recording whose first minute closed (its microphone file listed, mixed) before a crash, started ten minutes
// before the clock's now; the live transcript started at 1 s and was last saved with the first chunk.
RecordingManifest crashedInTheSecondMinute(RecorderRig &r, const QVector<SpokenLine> &live)
{
    RecordingStore store(r.recorder->store().root());
    RecordingManifest left = store.create(QStringLiteral("p1"), r.m.clock.now().addSecs(-600));
    const QString mic = RecordedChunk::fileName(RecordedChunk::Side::mic, 0);
    const QString mixed = RecordedChunk::fileName(RecordedChunk::Side::mixed, 0);
    QFile::copy(r.sound(QStringLiteral("a")), pathIn(r, left.id, mic));
    QFile::copy(r.sound(QStringLiteral("a")), pathIn(r, left.id, mixed));
    left.chunks = {RecordedChunk{0, 0, 60, mic, {}, mixed, {}, {}}};
    lastWrittenAt(pathIn(r, left.id, mic), left.started.addSecs(60));
    left.liveFrom = 1;
    left.liveSaved = 0;
    left.live = live;
    store.save(left);
    return *store.read(left.id);
}

} // namespace

class TestRecordingRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Killed `secondsIn` into the second minute: the open chunk's files hold all but its last 3 s, or nothing
    // readable at all (a file closed only at the chunk's end). Each side's last words, spoken after what
    // the files hold, were saved as live lines.
    void aCrashIsToldByTheOpenChunksAudioAndByTheLiveLinesPastIt_data()
    {
        QTest::addColumn<int>("secondsIn");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("transcript");
        const QString first = QStringLiteral("[0:10] You: first minute\n[1:01] You: early in the second\n");
        const QString fromAudio = QStringLiteral("[1:02] Them: them from audio\n");
        const auto lastWords = [](const char *you, const char *them) {
            return QStringLiteral("[%1] You: see you on friday\n[%2] Them: bye for now")
                .arg(QLatin1String(you), QLatin1String(them));
        };
        QTest::newRow("5 s in, readable") << 5 << true << first + fromAudio + lastWords("1:03", "1:04");
        QTest::newRow("5 s in, unreadable") << 5 << false << first + lastWords("1:03", "1:04");
        QTest::newRow("17 s in, readable") << 17 << true << first + fromAudio + lastWords("1:15", "1:16");
        QTest::newRow("17 s in, unreadable") << 17 << false << first + lastWords("1:15", "1:16");
        QTest::newRow("40 s in, readable") << 40 << true << first + fromAudio + lastWords("1:38", "1:39");
        QTest::newRow("40 s in, unreadable") << 40 << false << first + lastWords("1:38", "1:39");
    }
    void aCrashIsToldByTheOpenChunksAudioAndByTheLiveLinesPastIt()
    {
        QFETCH(int, secondsIn);
        QFETCH(bool, readable);
        QFETCH(QString, transcript);
        if (!ToneFiles::haveFfmpeg())
            QSKIP("ffmpeg makes the audio files");
        RecorderRig r;
        r.writePages();
        const double killed = 60.0 + secondsIn;
        const RecordingManifest left = crashedInTheSecondMinute(
            r, {{10, std::nullopt, you, QStringLiteral("first minute")},
                {61, std::nullopt, you, QStringLiteral("early in the second")},
                {killed - 1.5, killed - 1, you, QStringLiteral("see you on friday")},
                {killed - 0.5, std::nullopt, them, QStringLiteral("bye for now")}});
        r.speech->segmentsOf.insert(QStringLiteral("mic-0.m4a"), {{10, QStringLiteral("first minute")}});
        r.speech->segmentsOf.insert(QStringLiteral("mic-1.m4a"), {{1, QStringLiteral("early in the second")}});
        r.speech->segmentsOf.insert(QStringLiteral("call-1.m4a"), {{2, QStringLiteral("them from audio")}});
        for (const QString &side : {QStringLiteral("mic-1.m4a"), QStringLiteral("call-1.m4a")}) {
            const QString path = pathIn(r, left.id, side);
            if (readable) {
                QVERIFY(ToneFiles::makeCutTone(path, secondsIn - 3, 440));
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(4096, 'x'));
            }
            lastWrittenAt(path, left.started.addSecs(qint64(killed)));
        }

        r.recorder->checkForLeftovers();
        QTRY_VERIFY(r.recorder->recoverable());
        QCOMPARE(indexes(r.recorder->recoverable()->chunks), readable ? QVector<qint64>({0, 1}) : QVector<qint64>({0}));
        QCOMPARE(r.recorder->recoverableLasted(), std::optional(killed));
        QFuture<void> recovered = r.recorder->recover();
        QTRY_VERIFY(recovered.isFinished());
        QTRY_COMPARE(r.summarized.size(), 1);
        QCOMPARE(r.summarized.first().second, transcript);
        QCOMPARE(r.transcriptsWritten.size(), 1);
        QVERIFY2(RecordingController::recoveredLength(r.transcriptsWritten.first()) >= killed - 1,
                 qPrintable(QString::number(RecordingController::recoveredLength(r.transcriptsWritten.first()))));
    }

    // The manifest's save after chunk 1 closed never reached the disk.
    void aManifestMissingItsLastChunkIsFinishedWithItAndItsFolderGoesOnlyThen()
    {
        if (!ToneFiles::haveFfmpeg())
            QSKIP("ffmpeg makes the audio files");
        RecorderRig r;
        r.writePages();
        const RecordingManifest left = crashedInTheSecondMinute(r, {});
        QVERIFY(ToneFiles::makeTone(pathIn(r, left.id, QStringLiteral("mic-1.m4a")), 3, 440));
        QVERIFY(ToneFiles::makeTone(pathIn(r, left.id, QStringLiteral("call-1.m4a")), 2, 880));
        r.speech->segmentsOf.insert(QStringLiteral("call-1.m4a"), {{1, QStringLiteral("said in minute two")}});

        r.recoverOffered(left.id);

        QVERIFY(r.speech->asked.contains(QStringLiteral("mic-1.m4a")));
        QVERIFY(r.speech->asked.contains(QStringLiteral("call-1.m4a")));
        QTRY_COMPARE(r.summarized.size(), 1);
        QVERIFY2(r.summarized.first().second.contains(QStringLiteral("[1:01] Them: said in minute two")),
                 qPrintable(r.summarized.first().second));
        const RecordingManifest choice = r.recorder->audioChoices().first();
        QCOMPARE(indexes(choice.chunks), QVector<qint64>({0, 1}));
        QCOMPARE(choice.chunks[1].offset, 60.0);
        QFuture<void> done = r.recorder->done(choice);
        QTRY_VERIFY(done.isFinished());
        QVERIFY(!r.folderKept(left.id));
    }

    void doneKeepsAFolderHoldingAChunkFileTheFinishingNeverSaw()
    {
        if (!ToneFiles::haveFfmpeg())
            QSKIP("ffmpeg makes the audio files");
        RecorderRig r;
        r.writePages();
        r.recordAndStop();
        const RecordingManifest choice = r.recorder->audioChoices().first();
        QVERIFY(ToneFiles::makeTone(pathIn(r, choice.id, QStringLiteral("mic-1.m4a")), 2, 440));
        QFuture<void> done = r.recorder->done(choice);
        QTRY_VERIFY(done.isFinished());
        QVERIFY(r.folderKept(choice.id));
    }

    // Crashed before its first chunk's file could be read: the live lines saved are all that is left.
    void aLeftoverHoldingOnlyLiveLinesIsKeptAndRecoveredFromThem()
    {
        RecorderRig r;
        r.writePages();
        RecordingStore store(r.recorder->store().root());
        RecordingManifest left = store.create(QStringLiteral("p1"), r.m.clock.now().addSecs(-600));
        left.liveFrom = 1;
        left.live = QVector<SpokenLine>{{5, std::nullopt, you, QStringLiteral("only live")},
                                        {9, 11, them, QStringLiteral("also live")}};
        store.save(left);
        const RecordingManifest bare = store.create(QStringLiteral("p1"), r.m.clock.now().addSecs(-900));

        r.recoverOffered(left.id);

        QVERIFY(!r.folderKept(bare.id));
        QTRY_COMPARE(r.summarized.size(), 1);
        QCOMPARE(r.summarized.first().second, QStringLiteral("[0:05] You: only live\n[0:09] Them: also live"));
        QCOMPARE(RecordingController::recoveredLength(r.transcriptsWritten.first()), 11.0);
        QVERIFY(r.folderKept(left.id));
    }

    // Between chunks the live lines reach the disk one by one, so a crash loses only what was not yet heard.
    void everyLiveLineIsOnTheDiskAsItIsHeard()
    {
        RecorderRig r;
        r.withLive = true;
        r.startRecording();
        QTRY_VERIFY(r.recorder->manifest()->liveFrom);
        r.live->say(3, you, QStringLiteral("hello all"));
        QTRY_COMPARE(r.recorder->manifest()->live->size(), 1);
        QCOMPARE(r.onDisk().live, r.recorder->manifest()->live);
        r.live->say(5, them, QStringLiteral("hi there"));
        QTRY_COMPARE(r.recorder->manifest()->live->size(), 2);
        QCOMPARE(r.onDisk().live, r.recorder->manifest()->live);
    }
};

QTEST_MAIN(TestRecordingRecovery)
#include "tst_recordingrecovery.moc"
