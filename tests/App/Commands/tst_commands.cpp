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
        registry.add({.id = "x", .title = "X", .run = [&] { ++runs; }});
        registry.setEnabled("x", false);
        registry.setEnabled("x", false);
        QCOMPARE(changed.count(), 2); // added, then disabled once
        QVERIFY(!registry.run("x"));
        QVERIFY(!registry.run("unknown"));
        registry.setEnabled("x", true);
        QVERIFY(registry.run("x"));
        QCOMPARE(runs, 1);
        // A command registered again replaces the first in its place.
        registry.add({.id = "y", .title = "Y"});
        registry.add({.id = "x", .title = "X again", .run = [&] { runs += 10; }});
        QCOMPARE(registry.commands().first().title, QStringLiteral("X again"));
        QVERIFY(registry.run("x"));
        QCOMPARE(runs, 11);
    }

    // A feature that lands registers its id for real: the menus, the palette and the keys keep what the plan
    // promised, and running it no longer says it is missing.
    void aPlannedCommandReplacedInPlaceKeepsItsTitleShortcutAndPlace()
    {
        Messages messages;
        CommandRegistry registry;
        registry.add({.id = "page.new", .title = "New Page"});
        registry.plan({.id = "file.import", .title = "Bring Your Notes…", .shortcut = "Ctrl+Shift+I",
                       .place = {"File", {}, 300}, .paletteRank = 310},
                      "Importing notes", messages);
        registry.add({.id = "page.trash", .title = "Move Page to Trash"});
        QVERIFY(registry.run("file.import"));
        QCOMPARE(messages.statusMessage(), std::optional<QString>("Importing notes isn't available in this version yet."));
        QVERIFY(registry.find("file.import")->planned);

        QSignalSpy laidOut(&registry, &CommandRegistry::commandsChanged);
        int imports = 0;
        registry.add({.id = "file.import", .run = [&] { ++imports; }});
        const CommandRegistry::Command &real = registry.commands().at(1);
        QCOMPARE(real.id, QStringLiteral("file.import"));
        QCOMPARE(real.title, QStringLiteral("Bring Your Notes…"));
        QCOMPARE(real.shortcut, QStringLiteral("Ctrl+Shift+I"));
        QCOMPARE(real.place, (MenuPlace{"File", {}, 300}));
        QCOMPARE(real.paletteRank, 310);
        QVERIFY(!real.planned);
        QCOMPARE(laidOut.count(), 0); // nothing moved
        messages.dismissStatus();
        QVERIFY(registry.run("file.import"));
        QCOMPARE(imports, 1);
        QVERIFY(!messages.statusMessage());
        // A plan that comes after its feature leaves the real command alone.
        registry.plan({.id = "file.import", .title = "Import"}, "Importing notes", messages);
        QCOMPARE(registry.find("file.import")->title, QStringLiteral("Bring Your Notes…"));
        QVERIFY(registry.run("file.import"));
        QCOMPARE(imports, 2);
    }

    void enableRulesFollowTheContextTheShellHandsIn()
    {
        CommandRegistry registry;
        registry.add({.id = "page.pin", .title = "Pin", .enabledWhen = Enabled::withSelectedPage});
        registry.add({.id = "format.bold", .title = "Bold", .enabledWhen = Enabled::withOpenPage});
        registry.add({.id = "page.new", .title = "New Page"});
        QVERIFY(!registry.find("page.pin")->enabled);
        QVERIFY(!registry.run("page.pin"));
        QSignalSpy changed(&registry, &CommandRegistry::commandChanged);
        registry.setContext({.selectedPage = true});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("page.pin"));
        QVERIFY(registry.find("page.pin")->enabled);
        QVERIFY(!registry.find("format.bold")->enabled);
        registry.setContext({.openPage = true});
        QVERIFY(!registry.find("page.pin")->enabled);
        QVERIFY(registry.find("format.bold")->enabled);
        QVERIFY(registry.find("page.new")->enabled);
    }

    // What the model's selection and open page say reaches the rules: the sort and export rows wait for
    // what they act on.
    void theModelsCommandsAreEnabledByWhatTheyActOn_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QList<bool>>("enabled"); // nothing, an empty section, a page open
        const QList<bool> always{true, true, true};
        QTest::newRow("new page") << "page.new" << always;
        QTest::newRow("new subpage") << "page.newSubpage" << QList<bool>{false, false, true};
        QTest::newRow("trash") << "page.trash" << QList<bool>{false, false, true};
        QTest::newRow("export page") << "export.page.pdf" << QList<bool>{false, false, true};
        QTest::newRow("export section") << "export.section.zip" << QList<bool>{false, true, true};
        QTest::newRow("export notebook") << "export.notebook.html" << QList<bool>{false, true, true};
        QTest::newRow("sort pages") << "sort.pages.az" << QList<bool>{false, true, true};
        QTest::newRow("sort sections") << "sort.sections.recent" << QList<bool>{false, true, true};
        QTest::newRow("sort notebooks") << "sort.notebooks.manual" << always;
        QTest::newRow("bold") << "format.bold" << QList<bool>{false, false, true};
        QTest::newRow("AI pass") << "ai.runPass" << QList<bool>{false, false, true};
        QTest::newRow("import") << "file.import" << always;
        QTest::newRow("undo") << "edit.undo" << always;
    }
    void theModelsCommandsAreEnabledByWhatTheyActOn()
    {
        QFETCH(QString, id);
        QFETCH(QList<bool>, enabled);
        Model m;
        QList<bool> actual;
        m.model.selection().setSidebarSelection(std::nullopt);
        actual << m.model.commands().find(id)->enabled;
        // An empty section: no page comes with it.
        m.model.selection().setSidebarSelection(SidebarItem::section("roadmap"));
        actual << m.model.commands().find(id)->enabled;
        m.model.editor().openPageByID("monday");
        actual << m.model.commands().find(id)->enabled;
        QCOMPARE(actual, enabled);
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
