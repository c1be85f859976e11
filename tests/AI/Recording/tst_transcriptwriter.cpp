// The recorder's text going into a meeting's page: true only once the page file holds it, whether the editor,
// the file or neither took it, and never twice.
#include "AI/Recording/TranscriptWriter.h"
#include "Platform/FileOps.h"
#include "Support/FailingCalls.h"
#include "Support/ModelFixture.h"
#include "SpokenLines.h"

#include <QFile>
#include <QtTest>

#include <cerrno>

using namespace std::chrono_literals;

namespace {

// Runs a TranscriptWriter against a small library and judges it by what the page file holds
// afterwards. A test builds a Writing, puts the editor into one of the Editor states with open(),
// starts a write and lets settle() turn the event loop and the manual clock until the answer is
// there. Disk errors come from FailingCalls, installed for one block so that the later reading is
// not affected. The save callback records each manifest it is given, which shows the order of
// saving the manifest and touching the page.
const QString kBody = QStringLiteral("# Plan\nMet Anna.\n");

// A read-only editor has loaded the page but takes no text; one that is never ready has been asked
// for the page but has not loaded it; a closed one was never asked.
enum class Editor { takesText, readOnly, neverReady, closed };

struct Monday : SmallLibrary {
    Monday() : SmallLibrary(kBody) {}
};

struct Writing : ModelFixture<Monday> {
    // What the manifest save saw: the manifest, and whether the page held the section then.
    QVector<RecordingManifest> saved;
    // Has one entry for each entry of saved, at the same index.
    QVector<bool> pageHeldSectionWhenSaved;
    QString sectionText;
    // The callback looks at the file at the moment of the save, so sectionText must be set before
    // writeTranscript is called. While it is empty the answer is false, because every string
    // contains the empty string. The lambda holds this, so a Writing must stay where it was built.
    TranscriptWriter writer{model.editor(), model.library(), clock, [this](const RecordingManifest &manifest) {
                                saved.append(manifest);
                                pageHeldSectionWhenSaved.append(!sectionText.isEmpty() &&
                                                                QFile::exists(lib.p1) && bodyOf(lib.p1).contains(sectionText.trimmed()));
                                return QtFuture::makeReadyFuture();
                            }};

    void open(Editor editor)
    {
        if (editor == Editor::closed)
            return;
        // Has to be set before the page is opened, since it decides whether the load that follows
        // can finish.
        page.ready = editor != Editor::neverReady;
        model.editor().openPageByID("p1");
        QCoreApplication::processEvents();
        // Comes after the events have run, so the page is loaded first and refuses changes only
        // from then on.
        if (editor == Editor::readOnly)
            page.readOnly = true;
    }

    // Runs the event loop and the manual clock until the answer is in: the editor's waits are on the clock.
    template <class T>
    T settle(QFuture<T> future)
    {
        // At most 400 steps of 50 ms, 20 s on the manual clock, which is well past the editor's
        // wait of 3 s. The clock moves only while the answer is still out.
        for (int i = 0; i < 400 && !future.isFinished(); ++i) {
            QCoreApplication::processEvents();
            if (!future.isFinished())
                clock.advance(50ms);
        }
        // Asking an unfinished future for its result would block this thread, and with it the
        // event loop that has to bring the answer.
        if (!future.isFinished())
            qFatal("The writer's answer never came.");
        return future.result();
    }

    // Leaves written unset, as for a recording whose transcript was never begun.
    RecordingManifest manifest() const
    {
        RecordingManifest m = manifestOf({chunk(0, 0, 60, QVector<SpokenLine>{you(5, "Thanks for joining"),
                                                                              them(9, "Glad to be here")})});
        m.pageID = QStringLiteral("p1");
        return m;
    }
};

} // namespace

Q_DECLARE_METATYPE(Editor)

class TestTranscriptWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theAnswerIsTrueOnlyWhenThePageFileHoldsTheText_data()
    {
        QTest::addColumn<Editor>("editor");
        QTest::addColumn<int>("saveError");
        QTest::addColumn<bool>("pageDeleted");
        QTest::addColumn<bool>("holds");
        QTest::newRow("the editor takes it") << Editor::takesText << 0 << false << true;
        QTest::newRow("a read-only editor drops it: the file takes it") << Editor::readOnly << 0 << false << true;
        QTest::newRow("the editor never gets ready: the file takes it") << Editor::neverReady << 0 << false << true;
        QTest::newRow("the page is closed: the file takes it") << Editor::closed << 0 << false << true;
        QTest::newRow("a full disk under the editor's save") << Editor::takesText << ENOSPC << false << false;
        QTest::newRow("a full disk under a read-only editor") << Editor::readOnly << ENOSPC << false << false;
        QTest::newRow("a full disk under a closed page") << Editor::closed << ENOSPC << false << false;
        QTest::newRow("the open page's file was deleted") << Editor::takesText << 0 << true << false;
        QTest::newRow("the closed page's file was deleted") << Editor::closed << 0 << true << false;
    }
    void theAnswerIsTrueOnlyWhenThePageFileHoldsTheText()
    {
        QFETCH(Editor, editor);
        QFETCH(int, saveError);
        QFETCH(bool, pageDeleted);
        QFETCH(bool, holds);
        Writing w;
        w.open(editor);
        const QString text = QStringLiteral("## Transcript\n\n**0:05 You:** Thanks for joining\n");
        if (pageDeleted)
            QVERIFY(QFile::remove(w.lib.p1));

        // Counted before the append, so that loads caused by opening the page are not blamed on
        // it.
        const int loads = w.page.count(kSetContent);
        FailingCalls failing;
        failing.writeError = saveError;
        bool answer = false;
        {
            FileOps::ScopedCalls scoped(failing);
            answer = w.settle(w.writer.appendToNote("p1", text));
        }
        QCOMPARE(answer, holds);
        // There is no file left to read; the false answer is the whole check.
        if (pageDeleted)
            return;
        const QString body = bodyOf(w.lib.p1);
        // Counting, instead of only searching, also catches a text that both the editor and the
        // file took.
        QCOMPARE(body.count(text.trimmed()), holds ? 1 : 0);
        if (holds)
            QVERIFY(body.startsWith(kBody.trimmed() + "\n\n"));
        // The open editor shows what the file holds, whichever way the text went in.
        if (holds && editor != Editor::closed && editor != Editor::neverReady)
            QCOMPARE(w.contentShown().count(text.trimmed()), 1);
        // An editor that took the text saved it itself: it is not loaded again.
        if (editor == Editor::takesText)
            QCOMPARE(w.page.count(kSetContent), loads);
    }

    void theFileGetsOneBlankLineBeforeTheText_data()
    {
        QTest::addColumn<QString>("body");
        // An empty page gets no blank line: the text starts the file.
        QTest::addColumn<QString>("written");
        QTest::newRow("an empty page") << QString() << QStringLiteral("Audio: [a](b)\n");
        QTest::newRow("trailing blank lines") << QStringLiteral("Notes\n\n\n\n") << QStringLiteral("Notes\n\nAudio: [a](b)\n");
        QTest::newRow("leading line breaks") << QStringLiteral("\n\nNotes") << QStringLiteral("Notes\n\nAudio: [a](b)\n");
    }
    void theFileGetsOneBlankLineBeforeTheText()
    {
        QFETCH(QString, body);
        QFETCH(QString, written);
        Writing w;
        // The page is not open in this test, so the writer has to go through the file, where the
        // spacing is made.
        PageDocument doc = w.model.library().store().readPage(w.lib.p1);
        doc.body = body;
        w.model.library().store().writePage(doc, w.lib.p1);
        QVERIFY(w.settle(w.writer.appendToNote("p1", QStringLiteral("Audio: [a](b)\n"))));
        QCOMPARE(bodyOf(w.lib.p1), written);
        // Exact equality is possible because the page's time is taken from the manual clock.
        QCOMPARE(w.model.library().snapshot().pagesByID.value("p1").modified, w.clock.now());
    }

    void aPageOutsideTheLibraryIsNotWritten()
    {
        Writing w;
        QVERIFY(!w.settle(w.writer.appendToNote("nowhere", QStringLiteral("Audio: [a](b)"))));
        // A false answer must also leave the other pages alone.
        QCOMPARE(bodyOf(w.lib.p1), kBody);
    }

    void theEditorIsWaitedForAtMostSixtyTimesFiftyMilliseconds()
    {
        Writing w;
        w.open(Editor::neverReady);
        QFuture<bool> shows = w.writer.editorShows("p1");
        // 59 steps are 2.95 s, so the wait must still be running; the step after the loop
        // completes 60 × 50 ms = 3 s and ends it. The events are handled after each step so that
        // the next round can begin before the clock moves on.
        for (int i = 0; i < 59; ++i) {
            w.clock.advance(50ms);
            QCoreApplication::processEvents();
        }
        QVERIFY(!shows.isFinished());
        w.clock.advance(50ms);
        QTRY_VERIFY(shows.isFinished());
        QVERIFY(!shows.result());
        // A wait that has ended must not leave a timer behind on the clock.
        QCOMPARE(w.clock.pendingCount(), 0);
    }

    void theEditorThatLoadsThePageInTimeIsTheOneWritten()
    {
        Writing w;
        w.open(Editor::neverReady);
        QFuture<bool> appended = w.writer.appendToNote("p1", QStringLiteral("Audio: [a](b)"));
        w.clock.advance(500ms);
        w.page.becomeReady();
        QVERIFY(w.settle(appended));
        // The file would look the same if the writer had gone past the editor, so the call itself
        // is counted.
        QCOMPARE(w.page.count(QStringLiteral("window.velt.appendMarkdown(md)")), 1);
        QCOMPARE(bodyOf(w.lib.p1), kBody.trimmed() + "\n\nAudio: [a](b)");
    }

    void anotherPageOpenedMeanwhileEndsTheWait()
    {
        Writing w;
        w.open(Editor::neverReady);
        QFuture<bool> shows = w.writer.editorShows("p1");
        w.model.editor().openPageByID("p2");
        // A single step is enough: the wait sees the other page at its next look and does not use
        // up its 3 s.
        w.clock.advance(50ms);
        QTRY_VERIFY(shows.isFinished());
        QVERIFY(!shows.result());
    }

    void aTranscriptWrittenAgainAfterAnUnconfirmedWriteIsNotRepeated_data()
    {
        QTest::addColumn<Editor>("editor");
        QTest::newRow("the editor takes it") << Editor::takesText;
        QTest::newRow("a read-only editor") << Editor::readOnly;
        QTest::newRow("a closed page") << Editor::closed;
    }
    void aTranscriptWrittenAgainAfterAnUnconfirmedWriteIsNotRepeated()
    {
        QFETCH(Editor, editor);
        Writing w;
        w.open(editor);
        const RecordingManifest manifest = w.manifest();
        // Set before the write, because the save callback compares the page with it.
        w.sectionText = RecordingController::transcriptSection(manifest, {}).text;

        QVERIFY(w.settle(w.writer.writeTranscript(manifest, {})));
        QCOMPARE(bodyOf(w.lib.p1).count(w.sectionText.trimmed()), 1);
        // The manifest said "begun, not confirmed" before the page was touched.
        QCOMPARE(w.saved.size(), 1);
        QCOMPARE(w.saved[0].written, std::optional<bool>(false));
        QCOMPARE(w.pageHeldSectionWhenSaved[0], false);

        // A crash before the confirmation: the next finishing finds the section instead of adding another.
        QVERIFY(w.settle(w.writer.writeTranscript(w.saved[0], {})));
        QCOMPARE(bodyOf(w.lib.p1).count(w.sectionText.trimmed()), 1);
        // Finding the section ends the second attempt before it saves the manifest again.
        QCOMPARE(w.saved.size(), 1);
    }

    void aTranscriptThatCouldNotBeWrittenIsWrittenOnceLater()
    {
        Writing w;
        w.open(Editor::takesText);
        const RecordingManifest manifest = w.manifest();
        w.sectionText = RecordingController::transcriptSection(manifest, {}).text;
        FailingCalls failing;
        failing.writeError = ENOSPC;
        {
            FileOps::ScopedCalls scoped(failing);
            // The callback keeps the manifest in memory, so the full disk does not stop it, and
            // saved.last() can be used for the second attempt.
            QVERIFY(!w.settle(w.writer.writeTranscript(manifest, {})));
        }
        QVERIFY(!bodyOf(w.lib.p1).contains(w.sectionText.trimmed()));
        // Space again: the editor's kept typing and the repeated finishing bring one section between them.
        w.model.editor().flushPendingSave();
        // The saved manifest says the write was begun, which is what makes the writer look for the
        // section first. With the original one, a section brought by the flush would be added
        // again.
        QVERIFY(w.settle(w.writer.writeTranscript(w.saved.last(), {})));
        QCOMPARE(bodyOf(w.lib.p1).count(w.sectionText.trimmed()), 1);
    }
};

QTEST_GUILESS_MAIN(TestTranscriptWriter)
#include "tst_transcriptwriter.moc"
