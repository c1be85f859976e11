// The commands the window's toolbar and shortcuts are built from, and where New Page and New Section put
// what they make when the user doesn't say.
#include "Support/ModelFixture.h"

#include <QSignalSpy>
#include <QtTest>

class TestCommands : public QObject {
    Q_OBJECT

    // Work: Meetings (Monday), a group Plans holding Roadmap. Home: Garden.
    struct Lib : LibraryFixture {
        QString work, meetings, plans, roadmap, home, garden, monday;
        Lib()
        {
            work = notebook("work", "Work");
            meetings = section("meetings", "Meetings", work);
            plans = group("plans", "Plans", work);
            roadmap = section("roadmap", "Roadmap", plans);
            home = notebook("home", "Home");
            garden = section("garden", "Garden", home);
            monday = page("monday", "Monday", meetings);
        }
    };
    using Model = ModelFixture<Lib>;

    static QStringList sectionsOf(const LibrarySnapshot &library, const QString &containerID)
    {
        QStringList titles;
        for (const ContainerChild &child : library.children(containerID).value_or(QList<ContainerChild>()))
            if (const SectionInfo *section = child.section())
                titles << section->title;
        titles.sort();
        return titles;
    }

private Q_SLOTS:
    void theCreateCommandsAreRegistered()
    {
        Model m;
        QStringList ids;
        for (const CommandRegistry::Command &command : m.model.commands().commands())
            if (command.onToolbar)
                ids << command.id + u'|' + command.title + u'|' + command.shortcut;
        QCOMPARE(ids, (QStringList{"page.new|New Page|Ctrl+N", "section.new|New Section|Ctrl+T",
                                   "notebook.new|New Notebook|Ctrl+Alt+N"}));
    }

    void aDisabledCommandDoesNotRunAndSaysSo()
    {
        CommandRegistry registry;
        int runs = 0;
        QSignalSpy changed(&registry, &CommandRegistry::commandChanged);
        registry.add({"x", "X", {}, true, [&] { ++runs; }});
        registry.setEnabled("x", false);
        registry.setEnabled("x", false);
        QCOMPARE(changed.count(), 2); // added, then disabled once
        QVERIFY(!registry.run("x"));
        QVERIFY(!registry.run("unknown"));
        registry.setEnabled("x", true);
        QVERIFY(registry.run("x"));
        QCOMPARE(runs, 1);
        // A command registered again replaces the first in its place.
        registry.add({"y", "Y", {}, true, {}});
        registry.add({"x", "X again", {}, true, [&] { runs += 10; }});
        QCOMPARE(registry.commands().first().title, QStringLiteral("X again"));
        QVERIFY(registry.run("x"));
        QCOMPARE(runs, 11);
    }

    void newPageGoesIntoTheSelectedSectionElseTheFirstShown()
    {
        Model m;
        QVERIFY(m.model.commands().run("page.new"));
        QCOMPARE(m.model.editor().openPage()->url, QDir::cleanPath(m.lib.meetings + "/Untitled.md"));
        m.model.selection().setSidebarSelection(SidebarItem::section("garden"));
        QVERIFY(m.model.commands().run("page.new"));
        QCOMPARE(m.model.editor().openPage()->url, QDir::cleanPath(m.lib.garden + "/Untitled.md"));
    }

    void newSectionGoesWhereTheSelectionPoints_data()
    {
        QTest::addColumn<QString>("selected"); // notebook:<id>, group:<id>, section:<id>, page:<id>, or nothing
        QTest::addColumn<QString>("container");
        QTest::newRow("nothing selected: the first notebook") << "" << "work";
        QTest::newRow("a notebook") << "notebook:home" << "home";
        QTest::newRow("a group") << "group:plans" << "plans";
        QTest::newRow("a section: beside it") << "section:roadmap" << "plans";
        QTest::newRow("a page: beside its section") << "page:monday" << "work";
    }
    void newSectionGoesWhereTheSelectionPoints()
    {
        QFETCH(QString, selected);
        QFETCH(QString, container);
        Model m;
        const QString kind = selected.section(u':', 0, 0);
        const QString id = selected.section(u':', 1);
        if (kind == u"notebook")
            m.model.selection().setSidebarSelection(SidebarItem::notebook(id));
        else if (kind == u"group")
            m.model.selection().setSidebarSelection(SidebarItem::group(id));
        else if (kind == u"section")
            m.model.selection().setSidebarSelection(SidebarItem::section(id));
        else if (kind == u"page")
            m.model.editor().openPageByID(id);
        const QStringList before = sectionsOf(m.model.library().snapshot(), container);
        QVERIFY(m.model.commands().run("section.new"));
        QStringList expected = before;
        expected << QStringLiteral("New Section");
        expected.sort();
        QCOMPARE(sectionsOf(m.model.library().snapshot(), container), expected);
        QVERIFY(!m.model.messages().errorMessage());
    }

    void withoutANotebookTheUserIsToldToMakeOne()
    {
        ModelFixture<LibraryFixture> m;
        QVERIFY(m.model.commands().run("section.new"));
        QCOMPARE(m.model.messages().statusMessage(), std::optional<QString>("Create a notebook first."));
        m.model.messages().dismissStatus();
        QVERIFY(m.model.commands().run("page.new"));
        QCOMPARE(m.model.messages().statusMessage(), std::optional<QString>("Create a notebook first."));
        QVERIFY(!m.model.messages().errorMessage());
        QVERIFY(m.model.commands().run("notebook.new"));
        QCOMPARE(m.model.library().snapshot().notebooks.size(), 1);
        QCOMPARE(m.model.library().snapshot().allSections().first().title, QStringLiteral("Quick Notes"));
    }
};

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
