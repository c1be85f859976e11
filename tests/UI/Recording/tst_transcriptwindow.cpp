// The transcript window over the recorder on a manual clock: its header, empty text and footer in each state,
// its rows and their colours, following the newest line unless the user scrolled away, and the open flag.
#include "App/Core/WindowState.h"
#include "Support/RecorderRig.h"
#include "UI/Recording/TranscriptWindow.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace {

// Used in two places: as the empty text when recording stopped without a line, and as the footer
// when there are rows, because the list then stands where the empty text would be.
const QString stoppedText = QStringLiteral("Recording stopped. The transcript is in the note.");
const QString updates = QStringLiteral("Transcript updates about once a minute");

} // namespace

// Each test builds its own recorder rig and hands its recorder to the window by reference, so the
// rig has to be declared first and outlive the window. Whether live transcription is on must be
// settled before startRecording(); what follows reaches the window through the event loop, hence
// the many QTRY waits.
class TestTranscriptWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The state word steers the test body: "none" records nothing, and a word that begins with
    // "stopped" also turns live on and stops at the end. The two stopped rows differ by one spoken
    // line, which moves the same sentence from the empty text to the footer.
    void theHeaderTextAndFooterFollowTheRecorder_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("empty"); // empty: rows are shown
        QTest::addColumn<QString>("footer"); // empty: no footer
        QTest::newRow("before any recording") << "none" << "Transcript" << "The transcript shows here while you record." << "";
        QTest::newRow("recording a minute at a time") << "chunks" << "Live transcript"
                                                       << "Listening… what's said shows here as it's heard." << updates;
        QTest::newRow("recording live") << "live" << "Live transcript"
                                        << "Listening… what's said shows here as it's heard." << "";
        QTest::newRow("live gave up") << "fallback" << "Live transcript"
                                      << "Listening… what's said shows here as it's heard."
                                      << RecordingController::liveFallbackSentence() + "\n" + updates;
        QTest::newRow("transcription can't run") << "problem" << "Live transcript" << "No speech model is installed." << "";
        QTest::newRow("stopped without a line") << "stopped" << "Transcript" << stoppedText << "";
        QTest::newRow("stopped with lines") << "stopped with lines" << "Transcript" << "" << stoppedText;
    }
    void theHeaderTextAndFooterFollowTheRecorder()
    {
        QFETCH(QString, state);
        QFETCH(QString, title);
        QFETCH(QString, empty);
        QFETCH(QString, footer);
        RecorderRig r;
        // The prefix test catches both "stopped" and "stopped with lines". The "chunks" and
        // "problem" rows leave live off and so never wait for liveFrom below.
        r.withLive = state == u"live" || state == u"fallback" || state.startsWith(u"stopped");
        if (state == u"problem")
            r.speech->prepareFailure = QStringLiteral("No speech model is installed.");
        TranscriptWindow window(*r.recorder, r.m.model.window());
        TranscriptView *view = window.view();
        if (state != u"none") {
            r.startRecording();
            if (r.withLive)
                QTRY_VERIFY(r.recorder->manifest()->liveFrom);
            if (state == u"problem")
                QTRY_VERIFY(r.recorder->transcriptProblem());
        }
        if (state == u"fallback") {
            // Thirty steps of 2000 ms move the manual clock by 60 s while the capture reports a
            // level of 0.5 and no live line arrives. By then the recorder must have raised its
            // fallback notice, which is checked at once, without a wait.
            r.capture->currentLevels = {0.5f, 0};
            for (int tick = 0; tick < 30; ++tick)
                r.m.clock.advance(2000ms);
            QVERIFY(r.recorder->liveFallbackNotice());
        }
        // The line has to be said before the stop below; it is what gives the stopped window a
        // row, and so an empty "empty" column.
        if (state == u"stopped with lines")
            r.live->say(3, them, QStringLiteral("Shall we start?"));
        if (state.startsWith(u"stopped"))
            r.stopRecording();
        QTRY_COMPARE(view->title()->text(), title);
        QTRY_COMPARE(view->footerLabel()->text(), footer);
        // The empty text follows the finishing road, which may end a turn after the title and footer changed.
        if (!empty.isEmpty())
            QTRY_COMPARE(view->emptyLabel()->text(), empty);
        // The window is never shown in this test, so isVisible() would be false for every part.
        // isVisibleTo(view) asks whether a part would show if the view did.
        QCOMPARE(view->dot()->isVisibleTo(view), title == u"Live transcript");
        // The empty text and the list take turns: just one of them may be visible, and the "empty"
        // column decides which.
        QCOMPARE(view->emptyLabel()->isVisibleTo(view), !empty.isEmpty());
        QCOMPARE(view->list()->isVisibleTo(view), empty.isEmpty());
        QCOMPARE(view->footerLabel()->isVisibleTo(view), !footer.isEmpty());
        QCOMPARE(view->footerDivider()->isVisibleTo(view), !footer.isEmpty());
    }

    // The two lines are sent out of order, the later one first, to show that rows stand by time
    // and not by arrival. The colours are asked of coloursOf() for a line and a palette, so
    // nothing has to be painted.
    void rowsShowWhoSaidWhatAndPhrasesInProgressAreQuiet()
    {
        RecorderRig r;
        r.withLive = true;
        TranscriptWindow window(*r.recorder, r.m.model.window());
        const TranscriptView *view = window.view();
        r.startRecording();
        QTRY_VERIFY(r.recorder->manifest()->liveFrom);
        // Said at 65 s, which the row writes as 1:05. The phrase heard next carries no time of its
        // own, is shown at 0:00 and so takes the row above.
        r.live->say(65, you, QStringLiteral("Thanks for coming."));
        r.live->hear(them, QStringLiteral("Happy to"));
        const TranscriptRows &rows = view->rows();
        QTRY_COMPARE(rows.rowCount(), 2);
        QTRY_VERIFY(rows.lines().at(0).inProgress);
        QCOMPARE(rows.index(0).data().toString(), QStringLiteral("0:00 Them: Happy to"));
        QCOMPARE(rows.index(1).data().toString(), QStringLiteral("1:05 You: Thanks for coming."));
        const ThemePalette &palette = r.m.model.window().palette();
        // Palette colours are plain RGB values; fromRgb() ignores any alpha, so the expected
        // colours are opaque.
        const auto colour = [](RGBColor rgb) { return QColor::fromRgb(QRgb(rgb)); };
        const TranscriptView::RowColours heard = TranscriptView::coloursOf(rows.lines().at(0), palette);
        QVERIFY(rows.lines().at(0).inProgress);
        QCOMPARE(heard.who, colour(palette.ai));
        QCOMPARE(heard.text, colour(palette.secondary));
        const TranscriptView::RowColours mine = TranscriptView::coloursOf(rows.lines().at(1), palette);
        QCOMPARE(mine.who, colour(palette.accent));
        QCOMPARE(mine.text, colour(palette.text));
        // The phrase settles: the same words, now in the text colour.
        r.live->onPartial(them, std::nullopt);
        // The phrase in progress was cleared just before, so the settled line takes its place:
        // still two rows, not three, and only the flag and the text colour differ.
        r.live->say(0, them, QStringLiteral("Happy to"));
        QTRY_VERIFY(!rows.lines().at(0).inProgress);
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(TranscriptView::coloursOf(rows.lines().at(0), palette).text, colour(palette.text));
    }

    // The middle rows mark the limit: 24 px above the bottom still counts as being there, 25 px
    // does not.
    void theWindowFollowsTheNewestLineUnlessTheUserScrolledAway_data()
    {
        QTest::addColumn<int>("above");
        QTest::addColumn<bool>("follows");
        QTest::newRow("at the bottom") << 0 << true;
        QTest::newRow("24 px above it") << 24 << true;
        QTest::newRow("25 px above it") << 25 << false;
        QTest::newRow("far above it") << 400 << false;
    }
    void theWindowFollowsTheNewestLineUnlessTheUserScrolledAway()
    {
        QFETCH(int, above);
        QFETCH(bool, follows);
        RecorderRig r;
        r.withLive = true;
        TranscriptWindow window(*r.recorder, r.m.model.window());
        // The scroll bar's range comes from a real layout, so the window must be on screen before
        // any value is read.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar *bar = window.view()->list()->verticalScrollBar();
        r.startRecording();
        QTRY_VERIFY(r.recorder->manifest()->liveFrom);
        // The time runs on between calls: the first 40 lines stand at 0, 4 and so on to 156 s, and
        // the next five start at 160 s, after all the others.
        double at = 0;
        const auto sayMore = [&](int count) {
            for (int i = 0; i < count; ++i, at += 4)
                r.live->say(at, i % 2 ? you : them,
                            QStringLiteral("Line %1, long enough to wrap onto a second line in a narrow window.").arg(at));
        };
        sayMore(40);
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        bar->setValue(bar->maximum() - above);
        // Read back rather than computed, because the bar clamps its value: if the range is
        // shorter than 400 px, the last data row ends up at 0.
        const int left = bar->value();
        const int before = bar->maximum();
        sayMore(5);
        // Until the range has grown the new lines are not laid out, and comparing the position
        // with the old one would pass without proving anything.
        QTRY_VERIFY(bar->maximum() > before);
        if (follows)
            QTRY_COMPARE(bar->value(), bar->maximum());
        else
            QCOMPARE(bar->value(), left);
    }

    void theWindowIsAtLeast320By300AndSaysWhileItIsOpen()
    {
        RecorderRig r;
        // On the heap because the test destroys it halfway, while the recorder lives on to be
        // asked about the flag.
        auto *window = new TranscriptWindow(*r.recorder, r.m.model.window());
        QCOMPARE(window->minimumSize(), QSize(320, 300));
        QCOMPARE(window->size(), QSize(420, 560));
        QCOMPARE(window->windowTitle(), QStringLiteral("Transcript"));
        QVERIFY(!r.recorder->transcriptWindowOpen());
        window->show();
        QVERIFY(r.recorder->transcriptWindowOpen());
        window->close();
        QVERIFY(!r.recorder->transcriptWindowOpen());
        // Closing only hides the window: the same object is shown again, and the flag has to come
        // back with it.
        window->show();
        QVERIFY(r.recorder->transcriptWindowOpen());
        // Destroyed while still showing, with no close() first; the flag must be cleared on this
        // road too.
        delete window;
        QVERIFY(!r.recorder->transcriptWindowOpen());
    }
};

QTEST_MAIN(TestTranscriptWindow)
#include "tst_transcriptwindow.moc"
