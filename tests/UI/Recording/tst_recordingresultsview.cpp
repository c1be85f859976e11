// The recording's summary in the advice feed: its rows and what "+ Add" puts in the page, each state's
// content, and the feed showing the section for the open page only while the recorder holds an entry.
#include "AI/Panel/FeedRules.h"
#include "App/Core/WindowState.h"
#include "Support/RecorderRig.h"
#include "Support/WindowFixture.h"
#include "UI/Assistant/AdviceFeedView.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/Recording/RecordingResultsView.h"

#include <QLabel>
#include <QPushButton>

namespace {

using Row = RecordingResultsView::Row;
using Block = RecordingResultsView::Block;

// Builds a finished summary from its pieces. A row passes {} for a piece the summary lacks, and
// leaving out the methodology keeps it unset, which is what turns the gaps' subhead into
// "Checklist gaps".
RecordingResults done(QString overview, QVector<RecordingResults::Step> steps, QVector<RecordingResults::Gap> gaps,
                      std::optional<QString> methodology = std::nullopt)
{
    RecordingResults results;
    results.state = RecordingResults::Done{};
    results.overview = std::move(overview);
    results.nextSteps = std::move(steps);
    results.gaps = std::move(gaps);
    results.methodology = std::move(methodology);
    return results;
}

// Gathers the non-empty label texts below the view. findChildren goes through children in the
// order they were added, so comparing this list checks the order of the pieces as well as their
// words. Button texts are not in it, since a QPushButton is no QLabel.
QStringList texts(const QWidget &view)
{
    QStringList out;
    for (const QLabel *label : view.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            out.append(label->text());
    return out;
}

} // namespace

// Lets the results travel through a test table's column. The macro has to stand at global scope,
// so it comes after the unnamed namespace closes.
Q_DECLARE_METATYPE(RecordingResults)

class TestRecordingResultsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDoneSummaryShowsItsPiecesInOrderWithWhatAddPutsInThePage_data()
    {
        QTest::addColumn<RecordingResults>("results");
        QTest::addColumn<QList<Block>>("blocks");
        // The three steps cover the ways a row's text is joined: nothing after the step, owner and
        // date ("— Ana, by Friday"), and a date alone ("— next week").
        const RecordingResults::Step plain{QStringLiteral("Send the deck"), std::nullopt, std::nullopt};
        const RecordingResults::Step owned{QStringLiteral("Book the room"), QStringLiteral("Ana"), QStringLiteral("by Friday")};
        const RecordingResults::Step due{QStringLiteral("Call back"), std::nullopt, QStringLiteral("next week")};
        const RecordingResults::Gap budget{QStringLiteral("Budget"), QStringLiteral("No figure was named.")};
        // A row holds its symbol, the text shown and the Markdown "+ Add" inserts. The last two
        // differ here: only the Markdown carries the "**Overview:**" label, because in the page
        // the line stands without the section around it.
        const Row overview{QStringLiteral("text.alignleft"), QStringLiteral("We agreed on a pilot."),
                           QStringLiteral("**Overview:** We agreed on a pilot.")};
        // The overview's block has no subhead, and the methodology's name goes into the subhead of
        // the gaps.
        QTest::newRow("everything") << done(QStringLiteral("We agreed on a pilot."), {plain, owned, due}, {budget}, QStringLiteral("BANT"))
            << QList<Block>{
                   {std::nullopt, {overview}},
                   {QStringLiteral("Next steps"),
                    {{QStringLiteral("checklist"), QStringLiteral("Send the deck"), QStringLiteral("- [ ] Send the deck")},
                     {QStringLiteral("checklist"), QStringLiteral("Book the room — Ana, by Friday"),
                      QStringLiteral("- [ ] Book the room — Ana, by Friday")},
                     {QStringLiteral("checklist"), QStringLiteral("Call back — next week"),
                      QStringLiteral("- [ ] Call back — next week")}}},
                   {QStringLiteral("BANT gaps"),
                    {{QStringLiteral("exclamationmark.circle"), QStringLiteral("Budget: No figure was named."),
                      QStringLiteral("- Budget: No figure was named.")}}}};
        QTest::newRow("gaps without a methodology's name") << done({}, {}, {budget})
            << QList<Block>{{QStringLiteral("Checklist gaps"),
                             {{QStringLiteral("exclamationmark.circle"), QStringLiteral("Budget: No figure was named."),
                               QStringLiteral("- Budget: No figure was named.")}}}};
        QTest::newRow("only an overview") << done(QStringLiteral("We agreed on a pilot."), {}, {}) << QList<Block>{{std::nullopt, {overview}}};
        // Empty pieces give no block at all, not a block without rows, so the view is left with
        // its heading alone.
        QTest::newRow("nothing at all") << done({}, {}, {}) << QList<Block>{};
    }
    void aDoneSummaryShowsItsPiecesInOrderWithWhatAddPutsInThePage()
    {
        QFETCH(RecordingResults, results);
        QFETCH(QList<Block>, blocks);
        // The static function is checked first and the view is then checked against the same
        // blocks, so a failure here is about the content and a later one about how it is drawn.
        QCOMPARE(RecordingResultsView::blocks(results), blocks);
        RecorderRig r;
        r.recorder->setResult(QStringLiteral("p1"), results);
        RecordingResultsView view(*r.recorder, QStringLiteral("p1"), r.m.model.window().palette());
        // The heading comes before the blocks. For "everything" the list grows to 8 texts: the
        // heading, the overview, "Next steps" with 3 steps, and "BANT gaps" with 1 gap. The rows
        // add up to 1 + 3 + 1 = 5 buttons.
        QStringList expected{QStringLiteral("From the recording")};
        int rows = 0;
        for (const Block &block : blocks) {
            if (block.subhead)
                expected.append(*block.subhead);
            for (const Row &row : block.rows)
                expected.append(row.text);
            rows += int(block.rows.size());
        }
        QCOMPARE(texts(view), expected);
        QCOMPARE(view.addButtons().size(), rows);
        QStringList spoken;
        for (QPushButton *add : view.addButtons()) {
            QCOMPARE(add->text(), QStringLiteral("+ Add"));
            QCOMPARE(add->toolTip(), QStringLiteral("Puts this in the note, after the line the cursor is in"));
            spoken << add->accessibleName();
        }
        // A screen reader hears which row each "+ Add" puts in the note.
        QStringList rowTexts;
        for (const Block &block : blocks)
            for (const Row &row : block.rows)
                rowTexts << QStringLiteral("Add to the note: ") + row.text;
        // Comparing whole lists also ties each button to its row by position, so two swapped
        // buttons fail even though their number is right.
        QCOMPARE(spoken, rowTexts);
    }

    void aSummaryNotDoneShowsOneQuietLineAndNoAdd_data()
    {
        QTest::addColumn<RecordingResults>("results");
        QTest::addColumn<QString>("line");
        // The state is one of several types. NoAI and Failed bring the sentence to show with them,
        // while Working carries none and the view supplies its own.
        RecordingResults working;
        working.state = RecordingResults::Working{};
        RecordingResults noAI;
        noAI.state = RecordingResults::NoAI{QStringLiteral("Connect an AI to summarise recordings.")};
        RecordingResults failed;
        failed.state = RecordingResults::Failed{QStringLiteral("The AI's answer couldn't be read.")};
        QTest::newRow("working") << working << "Reading the recording…";
        QTest::newRow("no AI") << noAI << "Connect an AI to summarise recordings.";
        QTest::newRow("failed") << failed << "The AI's answer couldn't be read.";
    }
    void aSummaryNotDoneShowsOneQuietLineAndNoAdd()
    {
        QFETCH(RecordingResults, results);
        QFETCH(QString, line);
        RecorderRig r;
        r.recorder->setResult(QStringLiteral("p1"), results);
        RecordingResultsView view(*r.recorder, QStringLiteral("p1"), r.m.model.window().palette());
        // The whole list is compared, so a stray subhead or row beside the quiet line would fail
        // too.
        QCOMPARE(texts(view), (QStringList{QStringLiteral("From the recording"), line}));
        QVERIFY(view.addButtons().isEmpty());
    }

    void addPutsTheRowsMarkdownAfterTheCaretOfThePagesEditor()
    {
        RecorderRig r;
        // The second function answers with a future that is already finished as true, whatever
        // string it is given, so the rig has no page writing to wait for.
        r.recorder->setPageWriting({{}, [](const QString &) { return QtFuture::makeReadyFuture(true); }});
        const RecordingResults::Step owned{QStringLiteral("Book the room"), QStringLiteral("Ana"), std::nullopt};
        r.recorder->setResult(QStringLiteral("p1"), done({}, {owned}, {}));
        RecordingResultsView view(*r.recorder, QStringLiteral("p1"), r.m.model.window().palette());
        // The page may have been sent such a script before, so the click is measured against this
        // count and not against zero.
        const int before = r.m.page.count(QStringLiteral("window.velt.insertMarkdown(md)"));
        view.addButtons().first()->click();
        // The script may reach the page only after the event loop has run, so the count is polled
        // before the arguments are read. Reading them first could pick up an earlier call or none.
        QTRY_COMPARE(r.m.page.count(QStringLiteral("window.velt.insertMarkdown(md)")), before + 1);
        // An owner without a date gives "— Ana" with no comma, and the row's Markdown is sent with
        // a line end added to it.
        QCOMPARE(r.m.page.lastArguments(QStringLiteral("window.velt.insertMarkdown(md)")).value(QStringLiteral("md")).toString(),
                 QStringLiteral("- [ ] Book the room — Ana\n"));
    }

    void theFeedShowsTheSectionAboveTheCallQuestionsOnlyForAPageWithASummary()
    {
        ModelFixture<> m;
        m.model.editor().openPageByID(QStringLiteral("p1"));
        BuiltWindow built(m.model, new QWidget);
        auto *panel = built.window.findChild<ClaudePanel *>();
        QVERIFY(panel);
        AdviceFeedView *feed = panel->feed();
        // The feed is refreshed by hand before each check that the section is absent, so the check
        // can't pass merely because the feed hasn't looked again.
        feed->refresh();
        QVERIFY(!feed->blocks().contains(FeedRules::Block::recordingResults));
        // A summary exists now, but for p2 while p1 is open, so the feed has to match on the page
        // and not on there being any summary.
        built.ai.recorder().setResult(QStringLiteral("p2"), done(QStringLiteral("Elsewhere."), {}, {}));
        feed->refresh();
        QVERIFY(!feed->blocks().contains(FeedRules::Block::recordingResults));
        // This time nothing calls refresh(): the feed has to learn of the new result by itself,
        // which may take a turn of the event loop.
        built.ai.recorder().setResult(QStringLiteral("p1"), done(QStringLiteral("We agreed on a pilot."), {}, {}));
        QTRY_VERIFY(feed->blocks().contains(FeedRules::Block::recordingResults));
        // Index 1 means that exactly one block stands above the section.
        QCOMPARE(feed->blocks().indexOf(FeedRules::Block::recordingResults), 1);
        QVERIFY(feed->findChild<RecordingResultsView *>());
    }
};

QTEST_MAIN(TestRecordingResultsView)
#include "tst_recordingresultsview.moc"
