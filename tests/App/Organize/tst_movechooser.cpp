/*
 * Tests the searchable list of places behind "Move To". Places supplies menu entries whose
 * callbacks note the chosen title, and MoveChooser turns them into rows of headings and places. A
 * query set with setText decides which rows remain and where the highlight lands; move and
 * setHighlighted shift it, and choose runs the highlighted entry. A highlight of -1 means there is
 * nothing to choose.
 */
#include "App/Organize/MoveChooser.h"

#include <QtTest>

namespace {
// Two notebooks' places as "Move To" lists them; "Work › Meetings" is where the item is now.
struct Places {
    QStringList chosen;
    QList<PageMenuEntry> entries;
    // With no query these become rows 0 to 6: headings at 0 and 4, the disabled current place at
    // 1, and places that can be chosen at 2, 3, 5 and 6. The tests below rely on these positions.
    Places()
    {
        heading("Work");
        place("Work › Meetings", false);
        place("Work › Ideas");
        place("Work › Projects › Alpha");
        heading("Home");
        place("Home › Chores");
        place("Home › Garden");
    }
    void heading(const QString &title)
    {
        PageMenuEntry entry;
        entry.kind = PageMenuEntry::Kind::groupTitle;
        entry.title = title;
        entries << entry;
    }
    void place(const QString &title, bool enabled = true)
    {
        PageMenuEntry entry;
        entry.title = title;
        entry.enabled = enabled;
        // Captures this object, so Places must stay alive and in place as long as its entries can
        // run. The entries of a copy would still write into the original's list.
        entry.run = [this, title] { chosen << title; };
        entries << entry;
    }
};

// Headings get a "# " prefix, so a heading and a place with the same title cannot be confused in a
// comparison.
QStringList shown(const MoveChooser &chooser)
{
    QStringList rows;
    for (const MoveChooser::Row &row : chooser.rows())
        rows << (row.heading ? QStringLiteral("# ") : QString()) + row.title;
    return rows;
}
} // namespace

class TestMoveChooser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aQueryNarrowsThePlacesUnderTheirHeadings_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("highlighted");
        // A query of spaces alone counts as no query, and all rows are shown. The highlight passes
        // the disabled “Work › Meetings”.
        QTest::newRow("blank") << "  "
                               << QStringList{"# Work", "Work › Meetings", "Work › Ideas", "Work › Projects › Alpha",
                                              "# Home", "Home › Chores", "Home › Garden"}
                               << "Work › Ideas";
        QTest::newRow("a section") << "gard" << QStringList{"# Home", "Home › Garden"} << "Home › Garden";
        QTest::newRow("notebook and section in any order")
            << "alpha work" << QStringList{"# Work", "Work › Projects › Alpha"} << "Work › Projects › Alpha";
        // Two swapped letters still match. The Work heading disappears because none of its places
        // remain.
        QTest::newRow("a typing mistake") << "chroes" << QStringList{"# Home", "Home › Chores"} << "Home › Chores";
        QTest::newRow("accents and case") << "IDÉAS" << QStringList{"# Work", "Work › Ideas"} << "Work › Ideas";
        QTest::newRow("nothing") << "zebra" << QStringList{} << "";
    }
    void aQueryNarrowsThePlacesUnderTheirHeadings()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        QFETCH(QString, highlighted);
        Places places;
        MoveChooser chooser(places.entries);
        chooser.setText(query);
        QCOMPARE(shown(chooser), rows);
        // A highlight of -1 is turned into an empty title before it could be used as an index.
        QCOMPARE(chooser.highlighted() < 0 ? QString() : chooser.rows()[chooser.highlighted()].title, highlighted);
    }

    void theHighlightSkipsHeadingsAndTheCurrentPlaceAndStopsAtTheEnds()
    {
        Places places;
        MoveChooser chooser(places.entries);
        // The place the item is in can't be chosen, so the first highlight is the one after it.
        QCOMPARE(chooser.rows()[chooser.highlighted()].title, QStringLiteral("Work › Ideas"));
        // Steps count only places that can be chosen: from Ideas at row 2 to Alpha at 3, then over
        // the Home heading at 4 to Chores at 5.
        chooser.move(2);
        QCOMPARE(chooser.rows()[chooser.highlighted()].title, QStringLiteral("Home › Chores"));
        // Moving too far stops at the last place and does not wrap round. The move back by ten
        // likewise stops at row 2, not at the heading or the current place above it.
        chooser.move(10);
        QCOMPARE(chooser.rows()[chooser.highlighted()].title, QStringLiteral("Home › Garden"));
        chooser.move(-10);
        QCOMPARE(chooser.rows()[chooser.highlighted()].title, QStringLiteral("Work › Ideas"));
        chooser.setHighlighted(0); // a heading
        chooser.setHighlighted(1); // the current place
        QCOMPARE(chooser.rows()[chooser.highlighted()].title, QStringLiteral("Work › Ideas"));
    }

    void chooseRunsTheHighlightedPlaceOnlyWhenThereIsOne()
    {
        Places places;
        MoveChooser chooser(places.entries);
        chooser.setText("garden");
        QVERIFY(chooser.choose());
        QCOMPARE(places.chosen, QStringList{"Home › Garden"});

        chooser.setText("meetings"); // only the current place matches
        // The row is still listed, but a disabled place never becomes the highlight, so choose has
        // nothing to run.
        QCOMPARE(chooser.highlighted(), -1);
        QVERIFY(!chooser.choose());
        chooser.setText("zebra");
        QVERIFY(!chooser.choose());
        // Still only the first choice: the two failed calls ran no callback.
        QCOMPARE(places.chosen, QStringList{"Home › Garden"});
    }

    void matchedRangesPointIntoTheShownTitle()
    {
        Places places;
        MoveChooser chooser(places.entries);
        chooser.setText("chores");
        // Row 0 is the Home heading, so the matching place is row 1.
        const MoveChooser::Row &row = chooser.rows()[1];
        QCOMPARE(row.ranges.size(), 1);
        // The end is exclusive. In “Home › Chores” the match runs from 7 to 13, so mid(7, 6) gives
        // "Chores" with the title's own capital, although the query was in lower case.
        QCOMPARE(row.title.mid(row.ranges[0].start, row.ranges[0].end - row.ranges[0].start), QStringLiteral("Chores"));
    }
};

QTEST_GUILESS_MAIN(TestMoveChooser)
#include "tst_movechooser.moc"
