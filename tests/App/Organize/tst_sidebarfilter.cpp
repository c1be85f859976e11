/*
 * Drives the sidebar's section filter against a small library and checks the hits, their grouping,
 * the keyboard highlight and what opening a hit does to the selection. Each test builds its own
 * Finder, sets a query with setText(), reads results() or hits(), and may then call move() and
 * openHighlighted(). The filter shares the library, operations and selection objects of the
 * fixture's model, so effects of opening are read from the model's selection and library changes
 * reach the filter through the model.
 */
#include "App/Organize/SidebarFilter.h"
#include "Support/ModelFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Two notebooks in manual order: "Work" with "Team meetings", group "Outer" › group "Inner" › "Planning",
// then "Client notes"; "Home" with "Recipes"; and an empty "Archive".
struct FinderLibrary : LibraryFixture {
    // Kept as a member, unlike the other parent ids, because a test adds a section to this
    // notebook later.
    QString home;
    FinderLibrary()
    {
        // Creation order matters: the tests expect hits in this order, with "Planning" between
        // "Team meetings" and "Client notes" although it lies two groups deep.
        const QString work = notebook("work", "Work");
        section("team", "Team meetings", work);
        const QString outer = group("outer", "Outer", work);
        const QString inner = group("inner", "Inner", outer);
        const QString planning = section("planning", "Planning", inner);
        page("p1", "Kick-off", planning);
        section("client", "Client notes", work);
        home = notebook("home", "Home");
        section("recipes", "Recipes", home);
        notebook("archive", "Archive");
    }
};

struct Finder : ModelFixture<FinderLibrary> {
    // The model lives in the base class, so it is constructed before the filter that takes its
    // parts and destroyed after it.
    SidebarFilter filter{model.library(), model.operations(), model.selection()};

    // Flattens the hits to ids in the filter's own order, so a comparison checks order as well as
    // membership.
    QStringList hitIDs() const
    {
        QStringList ids;
        for (const SidebarFilter::Hit &hit : filter.hits())
            ids << hit.section.id;
        return ids;
    }
};
} // namespace

class TestSidebarFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aMistypedWordFindsItsSectionAndReturnOpensIt()
    {
        Finder f;
        f.filter.setText("meetng");
        QVERIFY(f.filter.isActive());
        QCOMPARE(f.hitIDs(), QStringList{"team"});
        const SidebarFilter::Hit hit = f.filter.hits().first();
        QCOMPARE(hit.title.mid(hit.ranges[0].start, hit.ranges[0].end - hit.ranges[0].start), QStringLiteral("meeting"));
        QSignalSpy revealed(&f.filter, &SidebarFilter::sectionRevealed);
        // With a single hit there is nowhere to move, so the highlight stays on it and the next
        // call still opens "team".
        f.filter.move(1);
        f.filter.openHighlighted();
        QCOMPARE(f.model.selection().sidebarSelection(), std::optional(SidebarItem::section("team")));
        QCOMPARE(revealed.count(), 1);
        // The query stays, so the results stay in place.
        QCOMPARE(f.filter.text(), QStringLiteral("meetng"));
        f.filter.clear();
        QVERIFY(!f.filter.isActive());
        QVERIFY(f.filter.results().isEmpty());
    }

    void hitsKeepSidebarOrderAndGroupByNotebook()
    {
        Finder f;
        f.filter.setText("n");
        // "Client notes" has "n" at a word start, the other two have it inside a word, yet it
        // stays last: score decides nothing about order here. "Home" has no hit and so gets no
        // group.
        QCOMPARE(f.hitIDs(), (QStringList{"team", "planning", "client"}));
        const QList<SidebarFilter::Group> &groups = f.filter.results();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].notebook.id, QStringLiteral("work"));
        // The path names the enclosing groups from the outermost in, without the notebook, so it
        // is empty for a section directly under one.
        QCOMPARE(groups[0].hits[0].path, QString());
        QCOMPARE(groups[0].hits[1].path, QStringLiteral("Outer › Inner"));
        // A better match later in the tree does not move ahead.
        f.filter.setText("e");
        QCOMPARE(f.hitIDs(), (QStringList{"team", "client", "recipes"}));
        QCOMPARE(f.filter.results().size(), 2);
    }

    void blankQueriesAreInactive_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("tab and line break") << "\t\n";
    }
    void blankQueriesAreInactive()
    {
        QFETCH(QString, query);
        Finder f;
        f.filter.setText(query);
        QVERIFY(!f.filter.isActive());
        QVERIFY(f.filter.results().isEmpty());
        f.filter.move(1);
        // With no hits the highlight rests at 0 instead of -1, so index 0 does not by itself mean
        // that there is something to open.
        QCOMPARE(f.filter.highlighted(), 0);
        f.filter.openHighlighted();
        QVERIFY(f.model.selection().sidebarSelection() != std::optional(SidebarItem::section("team")));
    }

    void theHighlightStaysWithinTheHitsAndResetsOnEdits()
    {
        Finder f;
        f.filter.setText("e");
        f.filter.move(-1);
        QCOMPARE(f.filter.highlighted(), 0);
        // "e" has three hits, so the valid indices are 0 to 2 and a step of 5 stops at 2.
        f.filter.move(5);
        QCOMPARE(f.filter.highlighted(), 2);
        // Created after the moves above, so the single signal counted below is the reset from 2 to
        // 0 caused by the new text.
        QSignalSpy spy(&f.filter, &SidebarFilter::highlightedChanged);
        f.filter.setText("e"); // the same text: nothing moves
        QCOMPARE(f.filter.highlighted(), 2);
        f.filter.setText("re");
        QCOMPARE(f.filter.highlighted(), 0);
        QCOMPARE(spy.count(), 1);
        // Fewer hits without an edit leave the highlight past the end: Return does nothing, a key brings it back.
        const auto before = f.model.selection().sidebarSelection();
        // setHighlighted() takes the index as given, unlike move(). Were 7 pulled back to the one
        // remaining hit, "Recipes", opening would change the selection saved above.
        f.filter.setHighlighted(7);
        f.filter.openHighlighted();
        QCOMPARE(f.model.selection().sidebarSelection(), before);
        f.filter.move(1);
        QCOMPARE(f.filter.highlighted(), int(f.filter.hits().size()) - 1);
    }

    void openingRevealsTheSectionInsideItsGroups()
    {
        Finder f;
        f.filter.setText("plan");
        // No move() is needed first: a new query puts the highlight on the first hit, here
        // "Planning".
        f.filter.openHighlighted();
        QCOMPARE(f.model.selection().sidebarSelection(), std::optional(SidebarItem::section("planning")));
        const QSet<QString> expanded = f.model.selection().expandedIDs();
        // Notebook and both groups must be expanded, since one collapsed ancestor would hide the
        // selected section; the unrelated notebook stays as it was.
        QVERIFY(expanded.contains("work"));
        QVERIFY(expanded.contains("outer"));
        QVERIFY(expanded.contains("inner"));
        QVERIFY(!expanded.contains("home"));
    }

    void cachesFollowTheLibraryVersion()
    {
        Finder f;
        f.filter.setText("meet");
        // Holds the address of the returned list, not a copy, so the comparison below is about
        // identity rather than equal contents.
        const QList<SidebarFilter::Group> *first = &f.filter.results();
        f.filter.setText("  meet "); // only white space differs: the same groups
        QCOMPARE(&f.filter.results(), first);
        QCOMPARE(f.hitIDs(), QStringList{"team"});
        f.lib.section("meet2", "Meeting notes", f.lib.home);
        // The query is not set again, so the new hit has to come from the reload. It follows
        // "team" because "Home" comes after "Work".
        f.model.library().reload();
        QCOMPARE(f.hitIDs(), (QStringList{"team", "meet2"}));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The .moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSidebarFilter)
#include "tst_sidebarfilter.moc"
