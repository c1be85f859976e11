/*
 * Checks the find and replace bar against a fake page whose answers are set by hand. A test stores
 * answers under the exact script text, drives the bar directly or through the model's commands,
 * then reads the bar's status text and the calls the fake page recorded. Answers come back through
 * futures, so results that depend on them are awaited with QTRY_COMPARE, while calls expected at
 * once are compared directly.
 */
#include "App/Editing/FindBar.h"
#include "Support/ModelFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// These strings are the keys of both the prepared answers and the recorded calls, so they have to
// match the bar's scripts character for character.
const QString kFind = QStringLiteral("window.velt.find(q, cs)");
const QString kStatus = QStringLiteral("window.velt.findStatus()");
const QString kSelection = QStringLiteral("window.velt.selectionText()");
const QString kReplaceAll = QStringLiteral("window.velt.replaceAll(r)");
const QString kReplaceCurrent = QStringLiteral("window.velt.replaceCurrent(r, v)");

// The fake page with the answers a real page's find module would give.
struct AnsweringPage : FakeEditorPage {
    QHash<QString, QVariant> answers;
    // The base class records the call first, so count() and lastArguments() work. The answer is
    // then looked up by script text alone, whatever the arguments; a script without an entry
    // yields an invalid QVariant, which converts to 0 as a number.
    QFuture<QVariant> call(const QString &script, const QVariantMap &arguments = {}) override
    {
        FakeEditorPage::call(script, arguments);
        return QtFuture::makeReadyFuture(answers.value(script));
    }
    // current is zero-based, with -1 for no current match.
    void status(int count, int current)
    {
        answers.insert(kStatus, QVariantMap{{QStringLiteral("count"), count}, {QStringLiteral("current"), current}});
    }
};

struct Finding {
    SmallLibrary lib;
    AnsweringPage page;
    ManualClock clock;
    // The model is built from the library, page and clock, so it is declared after them and
    // destroyed before them.
    AppModel model{lib.root, &page, synchronous(), *lib.prefs, clock};
    FindBar &bar = model.findBar();

    QString status() const { return bar.statusText(); }
};
} // namespace

class TestFindBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theStatusReadsCountAndCurrentMatch_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("findText");
        QTest::addColumn<QString>("status");
        QTest::newRow("first of twelve") << 12 << 0 << "a" << "1 of 12";
        // The position shown is current + 1, so -1 reads as 0 while the count stays.
        QTest::newRow("no current match") << 12 << -1 << "a" << "0 of 12";
        QTest::newRow("no match") << 0 << -1 << "a" << "No matches";
        // Same numbers as the row above: the empty search text alone makes the status empty.
        QTest::newRow("nothing searched") << 0 << -1 << "" << "";
    }
    void theStatusReadsCountAndCurrentMatch()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(QString, findText);
        QFETCH(QString, status);
        QCOMPARE(FindBar::statusText(count, current, findText), status);
    }

    void replacedOccurrencesAreCountedInWords()
    {
        QCOMPARE(FindBar::replacedMessage(1), QStringLiteral("Replaced 1 occurrence."));
        QCOMPARE(FindBar::replacedMessage(0), QStringLiteral("Replaced 0 occurrences."));
        QCOMPARE(FindBar::replacedMessage(4), QStringLiteral("Replaced 4 occurrences."));
    }

    void findInPageSearchesForAOneLineSelection_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("searched");
        QTest::newRow("one line") << "cat" << "cat";
        QTest::newRow("several lines keep the earlier text") << "cat\ndog" << "old";
        QTest::newRow("no selection keeps the earlier text") << "" << "old";
    }
    void findInPageSearchesForAOneLineSelection()
    {
        QFETCH(QString, selection);
        QFETCH(QString, searched);
        Finding f;
        f.page.answers.insert(kFind, 3);
        f.bar.setFindText(QStringLiteral("old"));
        f.page.answers.insert(kSelection, selection);
        // Setting the text to "old" has already searched; clearing the record makes the count of 1
        // below belong to the command.
        f.page.calls.clear();
        f.model.commands().run(QStringLiteral("find.page"));
        QVERIFY(f.bar.isVisible());
        QTRY_COMPARE(f.page.count(kFind), 1);
        QCOMPARE(f.page.lastArguments(kFind).value("q").toString(), searched);
        QCOMPARE(f.bar.findText(), searched);
        // find answers with just a count, and the first match is taken as current, so 3 reads as
        // "1 of 3".
        QTRY_COMPARE(f.status(), QStringLiteral("1 of 3"));
    }

    void findAndReplaceShowsTheReplaceRowAndFindInPageKeepsIt()
    {
        Finding f;
        f.model.commands().run(QStringLiteral("find.replace"));
        QVERIFY(f.bar.showsReplace());
        f.bar.closeFind();
        f.model.commands().run(QStringLiteral("find.page"));
        QVERIFY(f.bar.isVisible());
        QVERIFY(f.bar.showsReplace());
    }

    void togglingMatchCaseSearchesAgainAtOnce()
    {
        Finding f;
        f.bar.setFindText(QStringLiteral("Cat"));
        f.bar.setCaseSensitive(true);
        // One search comes from setting the text, one from the toggle. Comparing without waiting
        // requires both to be sent before the setters return. find has no answer here, which
        // counts as no matches and leaves nothing to step to.
        QCOMPARE(f.page.count(kFind), 2);
        QCOMPARE(f.page.lastArguments(kFind).value("cs").toBool(), true);
        QTRY_COMPARE(f.status(), QStringLiteral("No matches"));
        QVERIFY(!f.bar.canStep());
    }

    void nextAndPreviousTakeTheStatusThePageReports()
    {
        Finding f;
        f.bar.setVisible(true);
        // The step script itself has no answer, so "4 of 5" must come from this status: index 3 of
        // 5 matches.
        f.page.status(5, 3);
        f.model.commands().run(QStringLiteral("find.previous"));
        QTRY_COMPARE(f.status(), QStringLiteral("4 of 5"));
        QCOMPARE(f.page.count(QStringLiteral("window.velt.findPrevious()")), 1);
    }

    void replacingOneTakesTheCountLeftAndTheCurrentMatchFromThePage()
    {
        Finding f;
        f.bar.setVisible(true);
        f.bar.setReplaceText(QStringLiteral("dog"));
        f.page.answers.insert(kReplaceCurrent, 2);
        // The counts differ to tell their sources apart: the 2 left comes from the replace call
        // and wins over 9, while index 1 from the status gives the position, hence "2 of 2".
        f.page.status(9, 1);
        f.page.postChange(QStringLiteral("The cat and the cat\n"));
        f.bar.replaceCurrent();
        QTRY_COMPARE(f.status(), QStringLiteral("2 of 2"));
        // The match the bar showed is the one of the text last heard of; the page replaces it only while it is there.
        QCOMPARE(f.page.lastArguments(kReplaceCurrent),
                 (QVariantMap{{"r", QStringLiteral("dog")}, {"v", f.page.version}}));
    }

    void replacingAllReportsTheNumberAndThenThePagesCount()
    {
        Finding f;
        // Without a search text, a count of 0 would read as an empty status instead of "No
        // matches".
        f.bar.setFindText(QStringLiteral("cat"));
        f.bar.setVisible(true);
        f.page.answers.insert(kReplaceAll, 3);
        f.page.status(0, -1);
        f.bar.replaceAll();
        QTRY_COMPARE(f.model.messages().statusMessage(), std::optional<QString>(QStringLiteral("Replaced 3 occurrences.")));
        QTRY_COMPARE(f.page.count(kStatus), 1);
        QCOMPARE(f.status(), QStringLiteral("No matches"));
    }

    void closingClearsTheHighlightingHandsBackTheFocusAndKeepsTheTexts()
    {
        Finding f;
        f.bar.showFind(true);
        f.bar.setFindText(QStringLiteral("cat"));
        f.bar.setReplaceText(QStringLiteral("dog"));
        f.bar.closeFind();
        QVERIFY(!f.bar.isVisible());
        QTRY_COMPARE(f.page.count(QStringLiteral("window.velt.focus()")), 1);
        QCOMPARE(f.page.count(QStringLiteral("window.velt.clearFind()")), 1);
        QCOMPARE(f.bar.findText(), QStringLiteral("cat"));
        QCOMPARE(f.bar.replaceText(), QStringLiteral("dog"));
        QVERIFY(f.bar.showsReplace());
    }

    void whileHiddenTypingInThePageAsksNothing()
    {
        Finding f;
        f.model.editor().openPageByID(QStringLiteral("p1"));
        f.page.calls.clear();
        f.page.postChange(QStringLiteral("Text of Monday and more\n"));
        // Lets queued work run, so that a count of zero doesn't just mean the question is still
        // pending.
        QCoreApplication::processEvents();
        QCOMPARE(f.page.count(kStatus), 0);
    }
};

QTEST_GUILESS_MAIN(TestFindBar)
#include "tst_findbar.moc"
