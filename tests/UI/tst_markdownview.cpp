/*
 * Checks how a Markdown text becomes a column of widgets: runs of text as wrapped labels holding
 * HTML, tables as a grid of labels. The tests read the widgets back through the layouts, so they
 * depend on the order of the items and on the exact tags in a label's text.
 */
#include "UI/MarkdownView.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

class TestMarkdownView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stacksTextAndTables();
    void tableGridHasHeaderAndRows();
    void emptyTextShowsNothing();
};

void TestMarkdownView::stacksTextAndTables()
{
    MarkdownView view;
    QSignalSpy changed(&view, &MarkdownView::textChanged);
    view.setText(QStringLiteral("Intro **now**\n| a | b |\n|---|---:|\n| 1 | 2 |\nOutro"));
    // Setting the text the view already has must not signal again, so one change is counted for
    // two calls.
    view.setText(view.text());
    QCOMPARE(changed.count(), 1);

    const auto *layout = view.layout();
    QCOMPARE(layout->count(), 3);
    auto *intro = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
    QVERIFY(intro);
    QVERIFY(intro->text().contains(QLatin1String("<b>now</b>")));
    QVERIFY(intro->wordWrap());
    QVERIFY(qobject_cast<MarkdownTableView *>(layout->itemAt(1)->widget()));
    QVERIFY(qobject_cast<QLabel *>(layout->itemAt(2)->widget()));
    QCOMPARE(layout->spacing(), 8);

    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(!view.grab().isNull());
}

void TestMarkdownView::tableGridHasHeaderAndRows()
{
    MarkdownTableView table({"a", "b"}, {{"1", "`2`"}, {"3", ""}},
                            {MarkdownBlocks::Alignment::leading, MarkdownBlocks::Alignment::trailing});
    auto *grid = qobject_cast<QGridLayout *>(table.layout());
    QVERIFY(grid);
    // The header and two body rows make three.
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->columnCount(), 2);
    QCOMPARE(grid->spacing(), 0);
    auto *header = qobject_cast<QLabel *>(grid->itemAtPosition(0, 0)->widget());
    QVERIFY(header->font().bold());
    // Row 0 is the header, so this is the first body row's cell written as `2`, in the column
    // aligned trailing.
    auto *trailing = qobject_cast<QLabel *>(grid->itemAtPosition(1, 1)->widget());
    QVERIFY(trailing->alignment() & Qt::AlignTrailing);
    QVERIFY(trailing->text().contains(QLatin1String("<code>2</code>")));
}

void TestMarkdownView::emptyTextShowsNothing()
{
    MarkdownView view;
    view.setText(QStringLiteral("text"));
    view.setText(QString());
    // Counted with no event loop in between: the old label must leave the layout during the call.
    QCOMPARE(view.layout()->count(), 0);
}

QTEST_MAIN(TestMarkdownView)
#include "tst_markdownview.moc"
