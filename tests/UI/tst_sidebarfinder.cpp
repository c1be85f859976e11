/*
 * Drives the sidebar's filter field and results tree by keyboard and focus, with both widgets
 * bound to one SidebarFilter over a fixture library. Keys go to the field, the filter holds the
 * query and the highlight, and the tree is read back as plain strings. Each test builds its own
 * Sidebar, so no query or selection carries over.
 */
#include "App/Organize/SidebarFilter.h"
#include "UI/SidebarFilterField.h"
#include "UI/SidebarFilterResults.h"
#include "Support/ModelFixture.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest>

class TestSidebarFinder : public QObject {
    Q_OBJECT

    struct Lib : LibraryFixture {
        Lib()
        {
            const QString work = notebook("work", "Work", QStringLiteral("teal"));
            section("team", "Team meetings", work);
            section("ideas", "Ideas", work);
            const QString home = notebook("home", "Home");
            section("meet", "Meet-ups", home);
        }
    };

    struct Sidebar {
        // Declaration order matters: the filter and widgets are built from this fixture's model.
        // Destruction runs in reverse, so the window deletes its child widgets while the filter
        // and model still exist.
        ModelFixture<Lib> f;
        SidebarFilter filter{f.model.library(), f.model.operations(), f.model.selection()};
        QWidget window;
        SidebarFilterField *field = new SidebarFilterField(filter);
        SidebarFilterResults *results =
            new SidebarFilterResults(filter, f.model.library(), f.model.selection(), f.model.window());
        Sidebar()
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(field);
            layout->addWidget(results);
            window.show();
            QApplication::setActiveWindow(&window);
            field->setFocus();
        }
        // Flattens the tree in display order: a group's heading as it is, then the id of each hit,
        // indented by two spaces, as in "Work", "  team".
        QStringList rows() const
        {
            QStringList out;
            for (int g = 0; g < results->topLevelItemCount(); ++g) {
                const QTreeWidgetItem *head = results->topLevelItem(g);
                out << head->text(0);
                for (int h = 0; h < head->childCount(); ++h)
                    out << "  " + head->child(h)->data(0, Qt::UserRole + 1).toString();
            }
            return out;
        }
    };

private Q_SLOTS:
    void typingAMistakeFindsTheSectionAndReturnOpensIt()
    {
        Sidebar s;
        QTest::keyClicks(s.field, "meetng");
        QCOMPARE(s.filter.text(), QStringLiteral("meetng"));
        // The query lacks the "i" of "meetings" yet finds that title; "Meet-ups" does not match,
        // so Home has no heading.
        QCOMPARE(s.rows(), (QStringList{"Work", "  team"}));
        QTest::keyClick(s.field, Qt::Key_Down);
        QTest::keyClick(s.field, Qt::Key_Return);
        QCOMPARE(s.f.model.selection().sidebarSelection(), std::optional(SidebarItem::section("team")));
        QCOMPARE(s.filter.text(), QStringLiteral("meetng"));
        QVERIFY(s.results->currentItem());
        // Opening a hit kept the query; Escape is what clears it, empties the tree and gives up
        // the focus.
        QTest::keyClick(s.field, Qt::Key_Escape);
        QVERIFY(s.filter.text().isEmpty());
        QVERIFY(s.field->text().isEmpty());
        QVERIFY(!s.field->hasFocus());
        QCOMPARE(s.results->topLevelItemCount(), 0);
    }

    void arrowsMoveTheHighlightThroughAllGroups()
    {
        Sidebar s;
        QTest::keyClicks(s.field, "meet");
        QCOMPARE(s.rows(), (QStringList{"Work", "  team", "Home", "  meet"}));
        QTest::keyClick(s.field, Qt::Key_Down);
        QTest::keyClick(s.field, Qt::Key_Down);
        // The index counts hits from zero across groups and skips headings, so "meet" under Home
        // is 1.
        QCOMPARE(s.filter.highlighted(), 1);
        QCOMPARE(s.results->currentItem()->data(0, Qt::UserRole + 1).toString(), QStringLiteral("meet"));
        QTest::keyClick(s.field, Qt::Key_Up);
        QCOMPARE(s.results->currentItem()->data(0, Qt::UserRole + 1).toString(), QStringLiteral("team"));
    }

    void aQueryWithoutHitsNamesItself()
    {
        Sidebar s;
        QTest::keyClicks(s.field, " zebra ");
        QCOMPARE(s.results->topLevelItemCount(), 1);
        // The message quotes the query without its surrounding spaces.
        QVERIFY(s.results->topLevelItem(0)->text(0).contains(QStringLiteral("“zebra”")));
    }

    void aFocusRequestTakesTheFocus()
    {
        Sidebar s;
        // The constructor focused the field, so without this the focus check would prove nothing.
        s.field->clearFocus();
        s.filter.setFocusRequested(true);
        QVERIFY(s.field->hasFocus());
        QVERIFY(!s.filter.focusRequested());
    }

    void overlappingRangesAreHighlightedOnce()
    {
        // The two ranges from 0 merge into one mark over "Plan", the range from 20 lies past the
        // eight-character title and is dropped, and the title's own "<b>" comes out escaped.
        const QString html = SidebarFilterResults::highlightedTitle("Plan <b>", {{0, 4}, {0, 3}, {20, 30}}, "#e0b47b");
        QCOMPARE(html, QStringLiteral("<b style=\"color:#e0b47b\">Plan</b> &lt;b&gt;"));
    }
};

QTEST_MAIN(TestSidebarFinder)
#include "tst_sidebarfinder.moc"
