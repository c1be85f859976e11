// Keeping a finished recording's audio: the name and folder suggested, the file joined and put where the user
// chose (whole, also onto another disk), the page's "Audio: " link, and failures that keep the choice and lose
// nothing.
#include "Support/RecorderRig.h"
#include "App/Library/LibrarySession.h"
#include "Platform/FileOps.h"
#include "Storage/SafeWrite.h"
#include "Support/FailingCalls.h"
#include "Support/ToneFiles.h"

#include <QtTest>

#include <cerrno>

using namespace std::chrono_literals;

namespace {

// The page script the editor case looks up among the calls made to the page. Its arguments p, t
// and h arrive as the lead-in "Audio: ", the link's text and the link's target.
const QString kAppendLink = QStringLiteral("window.velt.appendLink(p, t, h)");

// A rename out of the recording's folder meets another disk (while `elsewhere`); every other call goes through.
class OtherDisk : public FailingCalls {
public:
    bool elsewhere = true;
    int rename(const char *from, const char *to) override
    {
        // The match is on the source's name, so just the joined keep.m4a meets the disk border.
        // EXDEV is what rename reports between two file systems, and it has to send the recorder
        // to copying instead of giving up. A rename from any other name still reaches
        // FailingCalls, where a test can make it fail on its own terms.
        if (elsewhere && QByteArray(from).endsWith("/keep.m4a")) {
            errno = EXDEV;
            return -1;
        }
        return FailingCalls::rename(from, to);
    }
};

// Takes the folder of page p1 and adds the fixed name Monday.assets. It builds a path and creates
// nothing, so a test that needs the folder has to make it first.
QString mondayAssets(RecorderRig &r)
{
    const QFileInfo page(r.m.lib.p1);
    return page.path() + QStringLiteral("/Monday.assets");
}

// Where the audio was kept, once keeping ended (the real join takes a moment on the work pool).
std::optional<QString> keep(RecorderRig &r, const RecordingManifest &choice)
{
    QFuture<std::optional<QString>> kept = r.recorder->keepAudio(choice);
    // Waiting here keeps the event loop turning, so steps queued to this thread can run; a plain
    // blocking result() could hold them up. A timeout calls qFatal, which ends the whole test
    // program, because the QVERIFY family returns without a value and does not fit a function that
    // has a result.
    if (!QTest::qWaitFor([&] { return kept.isFinished(); }, 20000))
        qFatal("Keeping the audio never ended.");
    return kept.result();
}

// A finished recording waiting for its audio choice, the panel set to answer "kept.m4a" in a new folder of that
// name, and everything the finishing road saved on the disk.
RecordingManifest waitingToKeepIn(RecorderRig &r, const QString &folderName)
{
    r.writePages();
    r.recordAndStop();
    const QString folder = r.dir.filePath(folderName);
    QDir().mkpath(folder);
    r.destination = QDir(folder).filePath(QStringLiteral("kept.m4a"));
    // The saves from recording and stopping have to be finished before the caller swaps in failing
    // file calls. Otherwise an injected error could strike one of those saves instead of the
    // keeping under test.
    r.recorder->settleStore();
    return r.recorder->audioChoices().first();
}

// A file that can't be opened gives an empty array, so a missing file simply fails the comparison
// with "mixed". An empty file looks the same to the caller.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test builds its own rig and sets `destination` to what the save panel will answer; leaving
// it unset means a cancel. After keeping, the tests compare what must agree: the returned path,
// the status sentence, the waiting choices, the page's link and whether the recording's folder is
// still there.
class TestKeptAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSuggestionFollowsThePageAndItsAttachmentFolder_data()
    {
        QTest::addColumn<bool>("pageGone");
        QTest::addColumn<QString>("name");
        QTest::newRow("the page") << false << QStringLiteral("Monday recording 2025-03-14 09.30.m4a");
        // With no page to name it, the title falls back to "Recording", which is why the word
        // comes twice in the expected name.
        QTest::newRow("a page that is gone") << true << QStringLiteral("Recording recording 2025-03-14 09.30.m4a");
    }
    void theSuggestionFollowsThePageAndItsAttachmentFolder()
    {
        QFETCH(bool, pageGone);
        QFETCH(QString, name);
        RecorderRig r;
        RecordingManifest manifest;
        manifest.pageID = pageGone ? QStringLiteral("gone") : QStringLiteral("p1");
        // The time is set as 09:30 local and stored as UTC, so the suggestion must turn it back to
        // local time. The expected "09.30" then holds in whatever time zone the test runs.
        manifest.started = QDateTime(QDate(2025, 3, 14), QTime(9, 30), Qt::LocalTime).toUTC();
        QCOMPARE(r.recorder->suggestedName(manifest), name);
        QCOMPARE(r.recorder->suggestedFolder(manifest),
                 pageGone ? std::nullopt : std::optional<QString>(mondayAssets(r)));
        // The future is dropped because the panel's arguments are what matters here. A page that
        // is gone has no suggested folder, and the panel then opens in the home folder.
        r.recorder->keepAudio(manifest); // cancelled: the panel answers none
        QTRY_COMPARE(r.panelAsked, QStringList({pageGone ? QDir::homePath() : mondayAssets(r), name}));
    }

    void keptAudioIsLinkedRelativelyBesideThePageElseByItsFileURL_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("editorShows");
        QTest::addColumn<bool>("lands");
        QTest::newRow("beside the page, written into the file") << true << false << true;
        QTest::newRow("beside the page, through the editor") << true << true << true;
        QTest::newRow("elsewhere, written into the file") << false << false << true;
        // The audio is still kept and linked in this row; what differs is that the recording's
        // folder has to stay, since its transcript has not landed on the page.
        QTest::newRow("a transcript never confirmed keeps its folder") << true << false << false;
    }
    void keptAudioIsLinkedRelativelyBesideThePageElseByItsFileURL()
    {
        QFETCH(bool, beside);
        QFETCH(bool, editorShows);
        QFETCH(bool, lands);
        RecorderRig r;
        r.writePages();
        r.transcriptLands = lands;
        r.editorShowsPage = editorShows;
        r.recordAndStop();
        const RecordingManifest choice = r.recorder->audioChoices().first();
        // Spaces and round brackets are in the name on purpose: a bare ")" would end a Markdown
        // link's target early. "Monday (call) 1.m4a" must become "Monday%20%28call%29%201.m4a" in
        // the target, while the link's text keeps the name as it is.
        const QString name = QStringLiteral("Monday (call) 1.m4a");
        const QString folder = beside ? mondayAssets(r) : r.dir.filePath(QStringLiteral("Desk top"));
        QDir().mkpath(folder);
        r.destination = QDir(folder).filePath(name);
        QCOMPARE(keep(r, choice), r.destination);
        QCOMPARE(contentOf(*r.destination), QByteArray("mixed"));
        // Beside the page the target is relative, starting at Monday.assets; elsewhere it is a
        // full file URL. Just the "Desk top" part is escaped by hand, so this expectation relies
        // on the rest of the temporary path needing no escapes.
        const QString target =
            beside ? QStringLiteral("Monday.assets/Monday%20%28call%29%201.m4a")
                   : QStringLiteral("file://") + QString(folder).replace(QStringLiteral("Desk top"), QStringLiteral("Desk%20top")) +
                         QStringLiteral("/Monday%20%28call%29%201.m4a");
        // The link takes one of two roads. A page shown in the editor gets it through the script
        // and a flush, and nothing may be appended to its file as well; a page not shown gets one
        // appended line ending in a newline.
        if (editorShows) {
            const QVariantMap link = r.m.page.lastArguments(kAppendLink);
            QCOMPARE(link.value(QStringLiteral("p")).toString(), QStringLiteral("Audio: "));
            QCOMPARE(link.value(QStringLiteral("t")).toString(), name);
            QCOMPARE(link.value(QStringLiteral("h")).toString(), target);
            QVERIFY(r.m.page.count(kFlush) > 0);
            QVERIFY(r.appended.isEmpty());
        } else {
            QCOMPARE(r.appended.size(), 1);
            QCOMPARE(r.appended.first(), std::make_pair(QStringLiteral("p1"),
                                                        QStringLiteral("Audio: [%1](%2)\n").arg(name, target)));
        }
        QVERIFY(r.recorder->audioChoices().isEmpty());
        // The folder may go once both halves are settled, the transcript on the page and the audio
        // kept. With `lands` false the audio alone is not enough to remove it.
        QCOMPARE(r.folderKept(choice.id), !lands);
        // A file put in the page's attachment folder is marked as the library's own write; one
        // saved elsewhere is not.
        QVERIFY(r.m.model.library().isOwnWrite(*r.destination) == beside);
    }

    void cancellingThePanelRemovesOnlyAStartFolderItMade_data()
    {
        QTest::addColumn<bool>("existed");
        QTest::newRow("made for the panel") << false;
        QTest::newRow("there before") << true;
    }
    void cancellingThePanelRemovesOnlyAStartFolderItMade()
    {
        QFETCH(bool, existed);
        RecorderRig r;
        r.writePages();
        r.recordAndStop();
        if (existed)
            QDir().mkpath(mondayAssets(r));
        // `destination` was not set, so the panel answers none. The start folder then has to be
        // back as it was before: gone if it was made for the panel, untouched if it existed.
        QCOMPARE(keep(r, r.recorder->audioChoices().first()), std::nullopt);
        QCOMPARE(QFileInfo(mondayAssets(r)).isDir(), existed);
        QCOMPARE(r.recorder->audioChoices().size(), 1);
        QVERIFY(r.appended.isEmpty());
    }

    void keepingOntoAnExistingFileReplacesIt()
    {
        RecorderRig r;
        const RecordingManifest choice = waitingToKeepIn(r, QStringLiteral("kept before"));
        QFile old(*r.destination);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is longer than the five bytes of "mixed", so writing over it in place
        // without cutting it off would leave a tail that the comparison below catches.
        old.write("an older recording, longer than the new one");
        old.close();
        QCOMPARE(keep(r, choice), r.destination);
        QCOMPARE(contentOf(*r.destination), QByteArray("mixed"));
    }

    void aRecordingWithoutAudioSaysSoAndKeepsItsChoice()
    {
        RecorderRig r;
        r.writePages();
        r.realCompose = true; // the chunks hold no audio, so no mixed file is made
        r.recordAndStop();
        const RecordingManifest choice = r.recorder->audioChoices().first();
        QVERIFY(!choice.chunks.first().mixed);
        // The panel does get an answer here, so the empty result comes from the missing audio and
        // not from a cancel.
        r.destination = r.dir.filePath(QStringLiteral("kept.m4a"));
        QCOMPARE(keep(r, choice), std::nullopt);
        QCOMPARE(r.status(), QStringLiteral("Couldn't save the audio: There's no audio to save."));
        QCOMPARE(r.recorder->audioChoices().size(), 1);
        QVERIFY(!QFileInfo::exists(*r.destination));
        QVERIFY(r.folderKept(choice.id));
    }

    void keptAudioMovingToAnotherDiskIsCopiedWholeBeforeTheFolderGoes()
    {
        RecorderRig r;
        const RecordingManifest choice = waitingToKeepIn(r, QStringLiteral("other disk"));
        const QString folder = QFileInfo(*r.destination).path();
        OtherDisk calls;
        FileOps::ScopedCalls scoped(calls);
        QCOMPARE(keep(r, choice), r.destination);
        r.recorder->settleStore();
        QCOMPARE(contentOf(*r.destination), QByteArray("mixed"));
        // Hidden files are listed too, so a temporary copy left behind under a dotted name would
        // show up beside kept.m4a.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.m4a")});
        QVERIFY(!r.folderKept(choice.id));
    }

    void aPlaceThatRefusesTheAudioIsToldAndNothingIsLost_data()
    {
        QTest::addColumn<bool>("otherDisk");
        QTest::addColumn<int>("renameError");
        QTest::addColumn<int>("writeError");
        QTest::newRow("a read-only folder") << false << EACCES << 0;
        // Two bytes of the five in "mixed" are written before ENOSPC, so the copy breaks in the
        // middle and its partial file has to be cleaned away.
        QTest::newRow("another disk that fills up half way") << true << 0 << ENOSPC;
    }
    void aPlaceThatRefusesTheAudioIsToldAndNothingIsLost()
    {
        QFETCH(bool, otherDisk);
        QFETCH(int, renameError);
        QFETCH(int, writeError);
        RecorderRig r;
        const RecordingManifest choice = waitingToKeepIn(r, QStringLiteral("elsewhere"));
        const QString folder = QFileInfo(*r.destination).path();
        OtherDisk calls;
        calls.elsewhere = otherDisk;
        calls.renameError = renameError;
        // The rename error is tied to the chosen path, in the encoded bytes the system call sees,
        // so renames to other targets are left alone.
        calls.renameErrorTarget = QFile::encodeName(*r.destination);
        calls.writeError = writeError;
        calls.bytesBeforeWriteError = 2;
        {
            FileOps::ScopedCalls scoped(calls);
            QCOMPARE(keep(r, choice), std::nullopt);
            r.recorder->settleStore();
        }
        const SafeWrite::Failure expected(otherDisk ? SafeWrite::Failure::Kind::write : SafeWrite::Failure::Kind::rename,
                                          *r.destination, otherDisk ? writeError : renameError);
        QCOMPARE(r.status(), QStringLiteral("Couldn't save the audio: ") + expected.sentence());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(r.recorder->audioChoices().size(), 1);
        QVERIFY(r.folderKept(choice.id));
        // The joined file is still in the recording's folder after the refusal, so the audio can
        // be kept again from there.
        QVERIFY(QFileInfo::exists(QDir(r.recorder->store().folder(choice.id)).filePath(QStringLiteral("keep.m4a"))));
        QVERIFY(r.appended.isEmpty());
    }

    // The recording's folder used to go once the file was renamed into place, before the disk held it.
    void aKeptFileTheDiskDidNotTakeKeepsTheRecordingsFolder()
    {
        RecorderRig r;
        const RecordingManifest choice = waitingToKeepIn(r, QStringLiteral("flaky disk"));
        FailingCalls calls;
        // The writes themselves succeed and the flush to the disk fails. That must count as a
        // failed write, although the file's bytes may already look complete.
        calls.fsyncError = EIO;
        {
            FileOps::ScopedCalls scoped(calls);
            QCOMPARE(keep(r, choice), std::nullopt);
            r.recorder->settleStore();
        }
        const SafeWrite::Failure expected(SafeWrite::Failure::Kind::write, *r.destination, EIO);
        QCOMPARE(r.status(), QStringLiteral("Couldn't save the audio: ") + expected.sentence());
        QCOMPARE(r.recorder->audioChoices().size(), 1);
        QVERIFY(r.folderKept(choice.id));
        QCOMPARE(r.onDisk().chunks.size(), 1);
    }

    void keptAudioJoinsTheMixedChunksOneAfterAnother()
    {
        if (!ToneFiles::haveFfmpeg())
            QSKIP("ffmpeg is needed to make and read the tones");
        RecorderRig r;
        r.writePages();
        r.realCompose = true;
        const QString low = r.dir.filePath(QStringLiteral("low.m4a"));
        const QString high = r.dir.filePath(QStringLiteral("high.m4a"));
        QVERIFY(ToneFiles::makeTone(low, 1, 440));
        QVERIFY(ToneFiles::makeTone(high, 1, 880));
        r.startRecording();
        // The first chunk has just the microphone's side and the second just the call's, each one
        // second long. Both must still be mixed and joined, giving 440 Hz and then 880 Hz over two
        // seconds.
        r.capture->closeChunk(low, std::nullopt, 1);
        r.capture->closeChunk(std::nullopt, high, 1);
        r.recorder->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!r.recorder->audioChoices().isEmpty(), 20000);
        r.destination = r.dir.filePath(QStringLiteral("kept.m4a"));
        QCOMPARE(keep(r, r.recorder->audioChoices().first()), r.destination);
        const std::vector<float> samples = ToneFiles::samplesOf(*r.destination);
        QVERIFY(std::abs(ToneFiles::secondsOf(samples) - 2) < 0.1);
        // The windows, 0.2 to 0.8 and 1.2 to 1.8 seconds, stay clear of the seam at one second.
        // Chunks joined in the wrong order would swap the two frequencies.
        QVERIFY(std::abs(ToneFiles::frequencyBetween(samples, 0.2, 0.8) - 440) < 20);
        QVERIFY(std::abs(ToneFiles::frequencyBetween(samples, 1.2, 1.8) - 880) < 20);
    }
};

QTEST_MAIN(TestKeptAudio)
#include "tst_keptaudio.moc"
