// A recording's text put into a page that the real editor page shows: the editor takes the transcript section,
// late lines and the audio link, and its saves bring each into the file exactly as the recorder wrote it.
#include "AI/Recording/RecordingController.h"
#include "AI/Recording/TranscriptWriter.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Storage/LibraryStore.h"
#include "Support/EditorPageAnswer.h"
#include "Support/LibraryFixture.h"
#include "Support/WebEngineTestMain.h"

#include <QRegularExpression>
#include <QtTest>

using namespace EditorPageAnswer;

namespace {

SpokenLine line(double at, SpokenLine::Speaker speaker, const QString &text)
{
    return SpokenLine{at, std::nullopt, speaker, text};
}

} // namespace

class TestTranscriptRealPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three writes go to the open page one after another, each finished before the next starts,
    // and the file is then compared as a whole. The order of the awaited writes is therefore the
    // order of the text in the file.
    void aSectionLateLinesAndAnAudioLinkComeBackByteForByte()
    {
        // Text that only reaches the file through the editor: were the editor to lose any of it, the writer
        // would write the file itself and say so.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("handed to the editor")));
        LibraryFixture lib;
        const QString nb = lib.notebook("nb", "Work");
        const QString s1 = lib.section("s1", "Meetings", nb);
        const QString p1 = lib.page("p1", "Kickoff", s1, "Agenda\n\n- budget\n");
        EditorController editor(lib.root, false);
        AppModel model(lib.root, &editor, AppModelOptions{.watch = false, .loadSynchronously = true}, *lib.prefs,
                       Clock::system());
        editor.webView()->show();
        QTRY_VERIFY_WITH_TIMEOUT(editor.isReady(), kLoad);
        model.editor().openPageByID(QStringLiteral("p1"));
        QTRY_VERIFY_WITH_TIMEOUT(model.editor().editorPageID() == QStringLiteral("p1"), kLoad);
        // The callback has no work to do here and returns a finished future, so nothing is held up
        // by it.
        TranscriptWriter writer(model.editor(), model.library(), Clock::system(),
                                [](const RecordingManifest &) { return QtFuture::makeReadyFuture(); });

        RecordedChunk chunk;
        chunk.duration = 60;
        // The lines are full of characters that mean something in Markdown or HTML, such as
        // asterisks, a leading hash, a tag, a link and an underscore. A parser that took them as
        // markup would write them back differently.
        chunk.lines = QVector<SpokenLine>{
            line(5, SpokenLine::Speaker::you, QStringLiteral("Thanks for joining, let's go through *the* plan")),
            line(9, SpokenLine::Speaker::them, QStringLiteral("# Not a heading <script>x</script> [a](javascript:b)")),
            line(14, SpokenLine::Speaker::you, QStringLiteral("Budget: 3 * 4 = 12_000 dollars"))};
        RecordingManifest manifest;
        manifest.id = QStringLiteral("4E0C6B5A-3C1D-4B7E-9F2A-1D2C3B4A5F60");
        manifest.pageID = QStringLiteral("p1");
        manifest.started = QDateTime(QDate(2025, 3, 4), QTime(9, 15), Qt::UTC);
        manifest.chunks = {chunk};
        // The expected text comes from the same function that builds the section, so the test
        // checks the way through the editor and not the wording.
        const QString section = RecordingController::transcriptSection(manifest, {}).text;
        const QString late = QStringLiteral("**1:05 Them:** One more thing\n");
        const QString audio = QStringLiteral(
            "Audio: [Kickoff recording 2025-03-04 09.15.m4a](Kickoff.assets/Kickoff%20recording%202025-03-04%2009.15.m4a)\n");

        // The event loop runs during the wait, which the page needs to answer. The && keeps
        // result() from blocking on a future that never finished, so a timeout and a refused write
        // both give false.
        const auto settled = [](QFuture<bool> future) {
            return QTest::qWaitFor([&] { return future.isFinished(); }, kLoad) && future.result();
        };
        QVERIFY(settled(writer.writeTranscript(manifest, {})));
        QVERIFY(settled(writer.appendToNote(QStringLiteral("p1"), late)));
        QVERIFY(settled(writer.appendToNote(QStringLiteral("p1"), audio)));

        // A new store reads the file from disk, independent of what the model holds.
        const QString body = LibraryStore(lib.root).readPage(p1).body;
        // The late line ends with its own newline, so the added one leaves an empty line before
        // the audio link.
        QCOMPARE(body, QStringLiteral("Agenda\n\n- budget\n\n") + section + u'\n' + late + u'\n' + audio);
    }
};

VELT_WEBENGINE_TEST_MAIN(TestTranscriptRealPage)
#include "tst_transcriptrealpage.moc"
