/*
 * Runs RecordingStore against a real folder tree in a fresh temporary directory for each test or
 * data row. The tests follow a recording through its life on disk: created, saved again, found as
 * a leftover, completed from its chunk files and removed. Each recording is a folder named by its
 * id, holding recording.json and the audio chunks. Many checks concern what must stay untouched:
 * the old manifest after a failed save, files outside the root, and the targets of links. Tests
 * that need real audio are skipped where ffmpeg is missing.
 */
#include "Media/RecordingStore.h"
#include "Support/FailingCalls.h"
#include "Support/ToneFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QDateTime utc(const char *text) { return QDateTime::fromString(QLatin1String(text), Qt::ISODate).toUTC(); }

// Uses lstat, so a link reports its own mode and not its target's. A missing path gives -1, which
// equals no mode and fails the comparison instead of passing by chance.
int modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Makes the parent folders first and replaces a file that already exists. A failed QVERIFY marks
// the test as failed but returns only from this helper, so the calling test runs on.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that is missing or can't be opened reads as empty, so comparing with empty bytes can't
// tell a missing file from an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char *kOtherID = "5A4E1F0C-2B7D-4C58-9E31-7D0A2C6B8F11";

// Joins the pieces without checking or escaping them, so that a test can put in an id or a date
// the reader must refuse.
QByteArray manifestText(const QByteArray &id, const QByteArray &started = "2025-03-04T09:15:00Z")
{
    return R"({"id":")" + id + R"(","pageID":"P","started":")" + started + R"(","chunks":[]})";
}

} // namespace

class TestRecordingStore : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. Replacing the QTemporaryDir
    // deletes the previous one's files. The root itself is not made, and neither is the Velt
    // folder above it, so the tests can see who creates them.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_root = m_dir->path() + QStringLiteral("/Velt/Recordings");
    }

    void createMakesEveryFolderOnItsWayOwnerOnlyAndSavesTheBareManifest()
    {
        const RecordingStore store(m_root);
        const RecordingManifest made = store.create(QStringLiteral("PAGE"), utc("2025-03-04T09:15:00Z"));
        QVERIFY(RecordingManifest::isRecordingID(made.id));
        // The folder above the root is checked too: creating only the last folder with owner-only
        // rights would leave this one with the default mode.
        QCOMPARE(modeOf(m_dir->path() + QStringLiteral("/Velt")), 0700);
        QCOMPARE(modeOf(m_root), 0700);
        QCOMPARE(modeOf(store.folder(made.id)), 0700);
        const QByteArray json = contentOf(store.folder(made.id) + QStringLiteral("/recording.json"));
        // Read from the file itself and not through the store, so that a mistake shared by writing
        // and reading can't hide.
        QCOMPARE(QJsonDocument::fromJson(json).object().keys(), (QStringList{"chunks", "id", "pageID", "started"}));
        QCOMPARE(store.read(made.id), std::optional(made));
    }

    void saveBringsBackADeletedFolderOwnerOnly()
    {
        const RecordingStore store(m_root);
        RecordingManifest manifest = store.create(QStringLiteral("PAGE"), utc("2025-03-04T09:15:00Z"));
        // Takes away the whole root, not just the recording's folder, so save() has to bring back
        // both levels with mode 0700.
        QVERIFY(QDir(m_root).removeRecursively());
        manifest.stopped = utc("2025-03-04T10:00:00Z");
        store.save(manifest);
        QCOMPARE(modeOf(m_root), 0700);
        QCOMPARE(modeOf(store.folder(manifest.id)), 0700);
        QCOMPARE(store.read(manifest.id), std::optional(manifest));
    }

    // Each row makes one step of the save fail with a system error: the write, the sync or the
    // rename. An empty sentence means that only the fixed beginning of the message is checked,
    // because the rest depends on the system's own wording.
    void aSaveThatFailsLeavesTheOldManifestWholeAndSaysWhy_data()
    {
        QTest::addColumn<int>("writeError");
        QTest::addColumn<int>("fsyncError");
        QTest::addColumn<int>("renameError");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("full disk") << ENOSPC << 0 << 0
                                   << QStringLiteral("Velt couldn't save the recording's progress: the disk is full.");
        QTest::newRow("failed sync") << 0 << EIO << 0 << QString();
        QTest::newRow("failed rename") << 0 << 0 << EACCES << QString();
    }
    void aSaveThatFailsLeavesTheOldManifestWholeAndSaysWhy()
    {
        QFETCH(int, writeError);
        QFETCH(int, fsyncError);
        QFETCH(int, renameError);
        QFETCH(QString, sentence);
        const RecordingStore store(m_root);
        RecordingManifest manifest = store.create(QStringLiteral("PAGE"), utc("2025-03-04T09:15:00Z"));
        const QString file = store.folder(manifest.id) + QStringLiteral("/recording.json");
        const QByteArray before = contentOf(file);
        // Set up only after create(), which needs working calls to leave a first manifest behind.
        FailingCalls calls;
        calls.writeError = writeError;
        calls.fsyncError = fsyncError;
        calls.renameError = renameError;
        manifest.stopped = utc("2025-03-04T10:00:00Z");
        {
            // The failing calls are in force only inside this block, and the real ones are back
            // before the folder is checked.
            FileOps::ScopedCalls scoped(calls);
            try {
                store.save(manifest);
                QFAIL("the save went through");
            } catch (const RecordingStore::SaveFailure &failure) {
                QVERIFY(failure.sentence().startsWith(QStringLiteral("Velt couldn't save the recording's progress: ")));
                if (!sentence.isEmpty())
                    QCOMPARE(failure.sentence(), sentence);
                // The path belongs in the details, apart from the sentence shown to the user.
                QVERIFY(failure.details().contains(file));
            }
        }
        QCOMPARE(contentOf(file), before);
        // Hidden files are listed as well, so a temporary file left behind by the failed save
        // would be seen.
        QCOMPARE(QDir(store.folder(manifest.id)).entryList(QDir::Files | QDir::Hidden), QStringList{"recording.json"});
    }

    // On a first run there is no root folder yet. That counts as nothing left over and not as an
    // error.
    void leftoversWithoutTheRootFolderIsEmpty() { QVERIFY(RecordingStore(m_root).leftovers().isEmpty()); }

    void leftoversComeOldestFirstAndEqualStartsInListingOrder()
    {
        const RecordingStore store(m_root);
        // The latest recording is created first, so returning them in order of creation would
        // fail.
        const RecordingManifest late = store.create(QStringLiteral("A"), utc("2025-03-04T10:00:00Z"));
        const RecordingManifest sameOne = store.create(QStringLiteral("B"), utc("2025-03-04T09:00:00Z"));
        const RecordingManifest sameTwo = store.create(QStringLiteral("C"), utc("2025-03-04T09:00:00Z"));
        // The order of an unsorted listing depends on the file system and on the random ids. The
        // test therefore reads it here and builds its expectation from it, instead of assuming
        // that B comes before C.
        const QStringList listed = QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
        const bool oneFirst = listed.indexOf(sameOne.id) < listed.indexOf(sameTwo.id);
        const QVector<RecordingManifest> expected{oneFirst ? sameOne : sameTwo, oneFirst ? sameTwo : sameOne, late};
        QCOMPARE(store.leftovers(), expected);
    }

    // A folder is named by its manifest's id, and a sweep deletes by that id: a manifest that names another
    // place must not be listed, or "../.." would take everything above the root with it.
    void aDamagedOrForeignManifestIsSkippedAndLeftWhereItIs_data()
    {
        QTest::addColumn<QByteArray>("folderName");
        QTest::addColumn<QByteArray>("json");
        const QByteArray id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
        QTest::newRow("not json") << id << QByteArray("{\"id\":");
        QTest::newRow("unknown speaker") << id << manifestText(id).replace(R"("chunks":[])",
            R"("chunks":[],"live":[{"at":1,"speaker":"someone","text":"hi"}])");
        QTest::newRow("fractional date") << id << manifestText(id, "2025-03-04T09:15:00.250Z");
        QTest::newRow("a path as id") << id << manifestText("../..");
        // Both ids are well formed here, but the folder and the manifest disagree. Listing it
        // would make a later remove() act on the other folder.
        QTest::newRow("another folder's id") << id << manifestText(kOtherID);
        // The reverse case: the manifest is sound, but no recording id can match a folder called
        // Notes.
        QTest::newRow("a folder not named by an id") << QByteArray("Notes") << manifestText(id);
        // Empty text means that no recording.json is written, leaving a folder with only a sound
        // file in it.
        QTest::newRow("no manifest") << id << QByteArray();
    }
    void aDamagedOrForeignManifestIsSkippedAndLeftWhereItIs()
    {
        QFETCH(QByteArray, folderName);
        QFETCH(QByteArray, json);
        const RecordingStore store(m_root);
        const QString home = m_root + u'/' + QString::fromLatin1(folderName);
        put(home + QStringLiteral("/mic-0.m4a"), "sound");
        if (!json.isEmpty())
            put(home + QStringLiteral("/recording.json"), json);
        put(m_root + QStringLiteral("/stray.txt"), "not a recording");
        const QString outside = m_dir->path() + QStringLiteral("/Velt/keep-me.md");
        put(outside, "outside the root");

        // Does what a sweep does: removes by the id each leftover reports. With correct skipping
        // the loop has nothing to go through, and the files checked below show if it did.
        for (const RecordingManifest &leftover : store.leftovers())
            store.remove(leftover.id);
        // Asks for the path directly as well, since remove() has to refuse it without the help of
        // leftovers(). From the root, "../.." is the temporary directory itself, with all the
        // files of this test.
        store.remove(QStringLiteral("../.."));

        QVERIFY(store.leftovers().isEmpty());
        QCOMPARE(contentOf(home + QStringLiteral("/mic-0.m4a")), QByteArray("sound"));
        // In the row without a manifest both sides are empty, because contentOf() gives empty
        // bytes for a missing file.
        QCOMPARE(contentOf(home + QStringLiteral("/recording.json")), json);
        QCOMPARE(contentOf(m_root + QStringLiteral("/stray.txt")), QByteArray("not a recording"));
        QCOMPARE(contentOf(outside), QByteArray("outside the root"));
    }

    void removeDeletesTheFolderWithEverythingInIt()
    {
        const RecordingStore store(m_root);
        const RecordingManifest made = store.create(QStringLiteral("P"), utc("2025-03-04T09:15:00Z"));
        put(store.folder(made.id) + QStringLiteral("/mic-0.m4a"), "a");
        // A folder inside the recording's folder checks that the removal goes all the way down and
        // doesn't stop at the first level.
        put(store.folder(made.id) + QStringLiteral("/deeper/inside/x"), "b");
        store.remove(made.id);
        QVERIFY(!QFileInfo::exists(store.folder(made.id)));
        QVERIFY(QFileInfo::exists(m_root));
    }

    void removeOfAnIdWithoutAFolderDoesNothing()
    {
        const RecordingStore store(m_root);
        store.remove(QString::fromLatin1(kOtherID));
        // The root was never made in this test, so remove() must not create it along the way
        // either.
        QVERIFY(!QFileInfo::exists(m_root));
    }

    void removeUnlinksLinksAndNeverFollowsThem()
    {
        const RecordingStore store(m_root);
        const RecordingManifest made = store.create(QStringLiteral("P"), utc("2025-03-04T09:15:00Z"));
        const QString outside = m_dir->path() + QStringLiteral("/Music");
        put(outside + QStringLiteral("/song.m4a"), "someone's song");
        // A link to a folder is the risky kind: a recursive delete that followed it would empty
        // Music. The link to a single file checks the same for files.
        QVERIFY(QFile::link(outside, store.folder(made.id) + QStringLiteral("/mixed-0.m4a")));
        QVERIFY(QFile::link(outside + QStringLiteral("/song.m4a"), store.folder(made.id) + QStringLiteral("/mic-0.m4a")));
        // A recording's folder that is itself a link to a folder elsewhere.
        const QString linked = m_root + u'/' + QString::fromLatin1(kOtherID);
        QVERIFY(QFile::link(outside, linked));

        store.remove(made.id);
        store.remove(QString::fromLatin1(kOtherID));

        QVERIFY(!QFileInfo::exists(store.folder(made.id)));
        // Asks about the link itself, because exists() follows links and would answer for the
        // target.
        QVERIFY(!QFileInfo(linked).isSymLink());
        QCOMPARE(contentOf(outside + QStringLiteral("/song.m4a")), QByteArray("someone's song"));
    }

    // A file counts only if it passes two tests: its name is a chunk's name, and it is a regular
    // file with audio that can be read. The rows fail one of the two at a time, and the last row
    // has no file at all.
    void aFolderHoldsReadableChunksOnlyWithAChunkFileOfAudio_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        QTest::newRow("a microphone chunk") << "mic-3.m4a" << "tone" << true;
        QTest::newRow("a call chunk") << "call-0.m4a" << "tone" << true;
        QTest::newRow("a mixed chunk") << "mixed-12.m4a" << "tone" << true;
        QTest::newRow("audio under another name") << "notes.m4a" << "tone" << false;
        QTest::newRow("the kept audio") << "keep.m4a" << "tone" << false;
        QTest::newRow("an empty chunk") << "mic-0.m4a" << "empty" << false;
        QTest::newRow("a chunk cut short") << "mic-0.m4a" << "truncated" << false;
        QTest::newRow("text under a chunk's name") << "mic-0.m4a" << "text" << false;
        QTest::newRow("a link to audio") << "mic-0.m4a" << "link" << false;
        QTest::newRow("nothing") << QString() << QString() << false;
    }
    void aFolderHoldsReadableChunksOnlyWithAChunkFileOfAudio()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        if (!ToneFiles::haveFfmpeg())
            QSKIP("ffmpeg makes the audio files");
        const RecordingStore store(m_root);
        const RecordingManifest made = store.create(QStringLiteral("P"), utc("2025-03-04T09:15:00Z"));
        // Made beside the recordings and not inside the folder under test, so the tone itself
        // can't be taken for one of the recording's files.
        const QString tone = m_dir->path() + QStringLiteral("/tone.m4a");
        QVERIFY(ToneFiles::makeTone(tone, 1, 440));
        const QString path = store.folder(made.id) + u'/' + name;
        // The row named "nothing" matches none of these kinds, so the folder is left with only its
        // manifest.
        if (kind == u"tone")
            QVERIFY(QFile::copy(tone, path));
        else if (kind == u"empty")
            put(path, {});
        else if (kind == u"truncated")
            put(path, contentOf(tone).left(contentOf(tone).size() / 2));
        else if (kind == u"text")
            put(path, "You: hello");
        else if (kind == u"link")
            QVERIFY(QFile::link(tone, path));
        QCOMPARE(store.hasReadableChunks(made.id), readable);
    }

    // A minute closed just before a crash, a power cut or a full disk kept the manifest from naming it.
    void adoptingChunkFilesAddsTheReadableChunksTheManifestLacks()
    {
        if (!ToneFiles::haveFfmpeg())
            QSKIP("ffmpeg makes the audio files");
        const RecordingStore store(m_root);
        RecordingManifest manifest = store.create(QStringLiteral("P"), utc("2025-03-04T09:15:00Z"));
        // The one chunk the manifest already knows. It lasts 2.5 seconds, so the first adopted
        // chunk has to begin there.
        RecordedChunk first;
        first.index = 0;
        first.duration = 2.5;
        first.mic = QStringLiteral("mic-0.m4a");
        manifest.chunks = {first};
        store.save(manifest);
        const QString folder = store.folder(manifest.id);
        QVERIFY(ToneFiles::makeTone(folder + QStringLiteral("/mic-0.m4a"), 2.5, 440));
        QVERIFY(ToneFiles::makeTone(folder + QStringLiteral("/mic-1.m4a"), 2, 440));
        QVERIFY(ToneFiles::makeTone(folder + QStringLiteral("/call-1.m4a"), 1.5, 880));
        QVERIFY(ToneFiles::makeTone(folder + QStringLiteral("/call-2.m4a"), 1, 880));
        // The first 300 bytes of a sound file can't be read as audio, so index 3 gets no chunk.
        // The mixed file is whole, but a mixed file alone doesn't make a chunk, so index 4 is left
        // out too.
        put(folder + QStringLiteral("/mic-3.m4a"), contentOf(folder + QStringLiteral("/mic-1.m4a")).left(300));
        put(folder + QStringLiteral("/mixed-4.m4a"), contentOf(folder + QStringLiteral("/mic-1.m4a")));

        const RecordingManifest adopted = store.adoptingChunkFiles(manifest);

        QCOMPARE(adopted.chunks.size(), 3);
        // A chunk the manifest already names is kept as it is, not measured again.
        QCOMPARE(adopted.chunks[0], first);
        const RecordedChunk &second = adopted.chunks[1];
        QCOMPARE(second.index, 1);
        QCOMPARE(second.offset, 2.5);
        // The mic file lasts 2 seconds and the call file 1.5, and the chunk takes the longer one.
        // The length is measured from encoded audio, so it may be off by a little.
        QVERIFY2(std::abs(second.duration - 2) < 0.1, qPrintable(QString::number(second.duration)));
        QCOMPARE(second.mic, std::optional(QStringLiteral("mic-1.m4a")));
        QCOMPARE(second.call, std::optional(QStringLiteral("call-1.m4a")));
        const RecordedChunk &third = adopted.chunks[2];
        QCOMPARE(third.index, 2);
        // Offsets add up from the chunk before: 2.5 plus about 2 puts this one near 4.5. The
        // comparison uses the measured duration, so the tolerance above doesn't matter here.
        QCOMPARE(third.offset, second.offset + second.duration);
        QCOMPARE(third.mic, std::nullopt);
        QCOMPARE(third.call, std::optional(QStringLiteral("call-2.m4a")));
        // Adopting again finds nothing new, so doing it twice neither doubles a chunk nor moves
        // one.
        QCOMPARE(store.adoptingChunkFiles(adopted), adopted);
    }

    // How long a recording that never stopped went on: its capture's last write, not the manifest's or a mixed
    // file's (both are written again as a recording finishes).
    void lastWrittenIsTheCapturesLastWriteToAChunkFile()
    {
        const RecordingStore store(m_root);
        const RecordingManifest made = store.create(QStringLiteral("P"), utc("2025-03-04T09:15:00Z"));
        // A folder with a manifest but no audio has no last write to report.
        QCOMPARE(store.lastWritten(made.id), std::nullopt);
        const QString folder = store.folder(made.id);
        const auto writtenAt = [&](const QString &name, const char *when) {
            put(folder + u'/' + name, "audio");
            const QDateTime at = utc(when);
            // The first entry is the access time and the second the modification time. Both are
            // set to whole seconds, so the result can be compared exactly with a date that has
            // none smaller.
            const timespec times[2] = {{at.toSecsSinceEpoch(), 0}, {at.toSecsSinceEpoch(), 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder + u'/' + name).constData(), times, 0), 0);
        };
        writtenAt(QStringLiteral("mic-0.m4a"), "2025-03-04T09:16:00Z");
        writtenAt(QStringLiteral("call-1.m4a"), "2025-03-04T09:16:40Z");
        // Written last but dated a second before call-1, so picking the highest index's mic file
        // or the last one written would give 09:16:39 instead of 09:16:40.
        writtenAt(QStringLiteral("mic-1.m4a"), "2025-03-04T09:16:39Z");
        writtenAt(QStringLiteral("mixed-1.m4a"), "2025-03-04T10:00:00Z");
        // This replaces the real manifest with bytes that aren't JSON, so the answer has to come
        // from the chunk files alone.
        writtenAt(QStringLiteral("recording.json"), "2025-03-04T10:00:00Z");
        writtenAt(QStringLiteral("notes.txt"), "2025-03-04T10:00:00Z");
        QCOMPARE(store.lastWritten(made.id), std::optional(utc("2025-03-04T09:16:40Z")));
        // A name that isn't a recording id gives no time, the same answer as for a folder without
        // chunks.
        QCOMPARE(store.lastWritten(QStringLiteral("not-an-id")), std::nullopt);
    }

private:
    // Owns the directory on disk: destroying or replacing it deletes the files, so paths built
    // from m_root are good only within one test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

QTEST_GUILESS_MAIN(TestRecordingStore)
#include "tst_recordingstore.moc"
