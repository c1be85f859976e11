/*
 * Tests when the places to move to stay a submenu and when they open a searchable chooser instead,
 * then drives the chooser by keyboard. One fixture builds the entries and records the title of
 * each one that runs, which tells the tests what was chosen. The chooser is made on the heap and
 * must delete itself after Return or Escape, so the tests follow it through a guarded pointer.
 */
#include "UI/MoveToChooser.h"
#include "UI/PageContextMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QtTest>

namespace {
// `count` sections in notebooks of fifty, as "Move To" lists them; the first can't be chosen.
struct Places {
    // Filled by the entries as they run. Their lambdas hold `this`, so the fixture must outlive
    // them, and entries of a copy would still write here.
    QStringList chosen;
    QList<PageMenuEntry> entries;
    explicit Places(int count)
    {
        for (int i = 0; i < count; ++i) {
            // A heading comes before places 1, 51, 101 and so on: 400 places get 8 headings, which
            // makes 408 rows.
            if (i % 50 == 0) {
                PageMenuEntry heading;
                heading.kind = PageMenuEntry::Kind::groupTitle;
                heading.title = QStringLiteral("Notebook %1").arg(i / 50 + 1);
                entries << heading;
            }
            PageMenuEntry place;
            // Topics are numbered on across the notebooks: i = 320 gives "Notebook 7 › Topic 321".
            place.title = QStringLiteral("Notebook %1 › Topic %2").arg(i / 50 + 1).arg(i + 1, 3, 10, QChar(u'0'));
            place.enabled = i != 0;
            place.run = [this, title = place.title] { chosen << title; };
            entries << place;
        }
    }
    PageMenuEntry moveTo() const
    {
        PageMenuEntry entry;
        entry.kind = PageMenuEntry::Kind::chooser;
        entry.title = QStringLiteral("Move To");
        entry.children = entries;
        return entry;
    }
};
} // namespace

class TestMoveToChooser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFewPlacesStayASubmenuAndManyOpenTheChooser_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("submenu");
        QTest::newRow("three") << 3 << true;
        QTest::newRow("four hundred") << 400 << false;
    }
    void aFewPlacesStayASubmenuAndManyOpenTheChooser()
    {
        QFETCH(int, count);
        QFETCH(bool, submenu);
        Places places(count);
        QWidget owner;
        PageContextMenu menu({places.moveTo()}, &owner);
        const QList<QAction *> actions = menu.actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->menu() != nullptr, submenu);
        QCOMPARE(actions.first()->text(), submenu ? QStringLiteral("Move To") : QStringLiteral("Move To…"));
    }

    void menuRowsFitTheScreenOnlyWhileTheyFitBothWays_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("fits");
        QTest::newRow("a few short rows") << 10 << 200 << true;
        // At 24 a row, 40 rows need 960 of the 900 there are, while 10 rows need 240.
        QTest::newRow("a screenful") << 40 << 200 << false;
        // 900 is less than the screen's 1400 and must still be refused: a menu may not take the
        // whole width.
        QTest::newRow("a few very long rows") << 10 << 900 << false;
    }
    void menuRowsFitTheScreenOnlyWhileTheyFitBothWays()
    {
        QFETCH(int, rows);
        QFETCH(int, width);
        QFETCH(bool, fits);
        QCOMPARE(MoveToChooser::fitsInMenu(rows, 24, width, QSize(1400, 900)), fits);
    }

    void typingNarrowsThePlacesAndReturnMovesToTheHighlightedOne()
    {
        Places places(400);
        auto *chooser = new MoveToChooser(QStringLiteral("Move To"), places.entries);
        QPointer<MoveToChooser> alive(chooser);
        chooser->show();
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        const QSize screen = chooser->screen()->availableGeometry().size();
        QVERIFY(chooser->height() <= screen.height() && chooser->width() <= screen.width());
        QCOMPARE(chooser->list()->count(), 408);

        // Two letters are swapped on purpose: the search must forgive the slip and still leave a
        // single place of the 400.
        QTest::keyClicks(chooser->field(), "tpoic 321");
        QCOMPARE(chooser->list()->count(), 2); // its notebook's heading and the place
        QTest::keyClick(chooser->field(), Qt::Key_Return);
        QCOMPARE(places.chosen, QStringList{"Notebook 7 › Topic 321"});
        QTRY_VERIFY(!alive);
    }

    void downMovesPastThePlaceTheItemIsInAndEscapeMovesNothing()
    {
        Places places(400);
        auto *chooser = new MoveToChooser(QStringLiteral("Move To"), places.entries);
        QPointer<MoveToChooser> alive(chooser);
        chooser->show();
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        // Topic 001 is disabled, so the highlight has to start on Topic 002 for one Down to reach
        // Topic 003.
        QTest::keyClick(chooser->field(), Qt::Key_Down);
        QCOMPARE(chooser->list()->currentItem()->text().trimmed(), QStringLiteral("Notebook 1 › Topic 003"));
        QTest::keyClick(chooser->field(), Qt::Key_Escape);
        QVERIFY(places.chosen.isEmpty());
        QTRY_VERIFY(!alive);
    }
};

QTEST_MAIN(TestMoveToChooser)
#include "tst_movetochooser.moc"
