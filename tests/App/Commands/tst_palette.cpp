// The command palette's matcher, its commands and its ranked rows, and the sort chords of the menu bar that
// share the same commands.
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Commands/FuzzyMatch.h"
#include "App/Core/Messages.h"
#include "App/Commands/PaletteModel.h"
#include "App/Library/Selection.h"
#include "App/Operations/SortCommands.h"
#include "App/Core/SidebarItem.h"
#include "App/Core/WindowState.h"
#include "Support/ModelFixture.h"
#include "Platform/WorkPool.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

using Score = std::optional<qint64>;

class TestPalette : public QObject {
    Q_OBJECT

    // Work: Meetings (Monday, New ideas), Ideas (empty). Home: Garden (Roses). No title holds an n before a p,
    // nor an s before a t, so the commands' ranking shows through.
    struct Lib : LibraryFixture {
        QString work, meetings, ideas, home, garden;
        Lib()
        {
            work = notebook("work", "Work");
            meetings = section("meetings", "Meetings", work);
            ideas = section("ideas", "Ideas", work);
            home = notebook("home", "Home");
            garden = section("garden", "Garden", home);
            dated("monday", "Monday", meetings, "2024-03-01T10:00:30Z");
            dated("newideas", "New ideas", meetings, "2024-03-01T10:00:10Z");
            dated("roses", "Roses", garden, "2024-05-01T08:00:00Z");
        }
        void dated(const QString &id, const QString &title, const QString &section, const char *modified)
        {
            LibraryStore::NewPage p;
            p.id = id;
            p.title = title;
            p.body = QStringLiteral("Text\n");
            p.modified = QDateTime::fromString(QString::fromLatin1(modified), Qt::ISODate);
            store->createPage(p, section);
        }
    };
    using Model = ModelFixture<Lib>;

    static QStringList titles(const QList<PaletteItem> &items, int count = -1)
    {
        QStringList result;
        for (const PaletteItem &item : items)
            if (count < 0 || result.size() < count)
                result << item.title;
        return result;
    }

private Q_SLOTS:
    void theMatcherScoresRunsWordStartsAndHumps_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Score>("score");
        QTest::newRow("word starts") << "np" << "New Page" << Score(2092);
        QTest::newRow("a run") << "new" << "New Page" << Score(2892);
        QTest::newRow("a camel hump") << "p" << "newPage" << Score(893);
        QTest::newRow("greedy: t inside Switch") << "st" << "Switch Theme" << Score(1288);
        QTest::newRow("greedy: T after a space") << "st" << "Show To-dos" << Score(2089);
        QTest::newRow("inner spaces dropped") << "n p" << "New Page" << Score(2092);
        QTest::newRow("no match") << "xyz" << "New Page" << Score();
        QTest::newRow("only spaces") << "   " << "New Page" << Score(0);
        QTest::newRow("longer than the text") << "pages" << "Page" << Score();
        QTest::newRow("penalty stops at 99") << "a" << QString(150, u'a') << Score(1200 - 99);
        QTest::newRow("composed equals decomposed") << QString::fromUtf8("e\u0301") << QString::fromUtf8("\u00e9t\u00e9")
                                                   << Score(1200 - 3);
        QTest::newRow("accents not folded") << "e" << QString::fromUtf8("\u00e9t\u00e9") << Score();
        QTest::newRow("upper-case query") << "NP" << "new page" << Score(2092);
        // Lower-casing İ gives two code points; position 3 must still read the cased x's neighbour.
        QTest::newRow("lower-casing that grows the text") << "x" << QString::fromUtf8("\u0130\u0130\u0130x")
                                                          << Score(100 - 4);
        QTest::newRow("dotted capital I is one character") << QString::fromUtf8("\u0130s")
                                                           << QString::fromUtf8("\u0130stanbul") << Score(1900 - 8);
        QTest::newRow("a hump after a Greek small letter") << QString::fromUtf8("\u03c3") << QString::fromUtf8("\u03b1\u03a3")
                                                           << Score(1100 - 2);
    }
    void theMatcherScoresRunsWordStartsAndHumps()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        QFETCH(Score, score);
        QCOMPARE(FuzzyMatch::score(query, text), score);
    }

    void theCommandListHoldsItsRowsInOrderWithLinuxShortcuts()
    {
        Model m;
        const QList<PaletteItem> commands = m.model.palette().paletteCommands();
        QStringList rows;
        for (const PaletteItem &item : commands) {
            QCOMPARE(item.id, QStringLiteral("cmd:") + item.title);
            QCOMPARE(item.kind, PaletteItem::Kind::command);
            QCOMPARE(item.subtitle, QStringLiteral("Command"));
            rows << (item.shortcut.isEmpty() ? item.title : item.title + " " + item.shortcut);
        }
        const QStringList expected = {
            "New Page Ctrl+N", "New Subpage Ctrl+Shift+N", "New Section Ctrl+T", "New Section Group",
            "New Notebook Ctrl+Alt+N", "New Page from Template: Daily Journal", "New Page from Template: Meeting Notes",
            "New Page from Template: Project Spec", "New Page from Template: Research", "New Page from Template: Sales Call",
            "New Page from Template: Sales Meeting", "Show To-dos", "Show Tags", "Find in Page Ctrl+F",
            "Find and Replace Ctrl+Alt+F", "Search All Notes Ctrl+Shift+F", "Find Section Ctrl+Shift+J",
            "Hide AI Panel Alt+Shift+C", "AI: Run a Pass Now Ctrl+Alt+P", "Draft Follow-up Email", "Send Feedback…",
            "Switch Theme", "Switch Light / Dark", "Show Raw Layer", "Show Side by Side", "Show Clean Layer",
            "Accept Clean Version", "Make Subpage Ctrl+Alt+]", "Promote Subpage Ctrl+Alt+[",
            "Pin or Unpin Page Ctrl+Alt+Shift+P", "Sort Pages: Manual Order Ctrl+0", "Sort Pages: Title A–Z Ctrl+1",
            "Sort Pages: Title Z–A Ctrl+2", "Sort Pages: Date Created Ctrl+3", "Sort Pages: Date Modified Ctrl+4",
            "Save Current Sort as Manual Order Ctrl+Alt+S", "Bring Your Notes… Ctrl+Shift+I",
            "Start Recording Ctrl+Alt+R", "Export Page as Markdown…", "Export Page as HTML…",
            "Export Page as PDF…", "Export Page as Word (DOCX)…", "Export Page as Everything (ZIP)…",
            "Rebuild Search Index", "Keyboard Shortcuts Ctrl+/", "Show the Guided Tour", "Settings… Ctrl+,"};
        QCOMPARE(rows, expected);
        // The panel's row follows the panel, and so does its id.
        m.model.window().setShowClaudePanel(false);
        QCOMPARE(m.model.palette().paletteCommands().at(17).id, QStringLiteral("cmd:Show AI Panel"));
    }

    void everyShortcutIsTakenOnceAndNoneByTheDesktop()
    {
        Model m;
        QHash<QString, QString> taken;
        for (const CommandRegistry::Command &command : m.model.commands().commands()) {
            if (command.shortcut.isEmpty())
                continue;
            QVERIFY2(!taken.contains(command.shortcut),
                     qPrintable(command.shortcut + ": " + taken.value(command.shortcut) + ", " + command.id));
            taken.insert(command.shortcut, command.id);
            // No Super key, and nothing the desktops hold: Ctrl+Alt with arrows, Delete, T, L, D, Backspace.
            QVERIFY(!command.shortcut.contains("Meta"));
            for (const char *global : {"Ctrl+Alt+T", "Ctrl+Alt+L", "Ctrl+Alt+D", "Ctrl+Alt+Del", "Ctrl+Alt+Backspace",
                                       "Ctrl+Alt+Shift+R", "Ctrl+Alt+Esc", "Ctrl+Alt+Left", "Ctrl+Alt+Right",
                                       "Ctrl+Alt+Up", "Ctrl+Alt+Down", "Ctrl+Backspace"})
                QVERIFY2(command.shortcut != QLatin1String(global), qPrintable(command.id));
        }
    }

    void theSortChordsKeepEachModesDigit_data()
    {
        QTest::addColumn<SortCommands::Target>("target");
        QTest::addColumn<QStringList>("shortcuts");
        QTest::newRow("pages") << SortCommands::Target::pages
                               << QStringList{"Ctrl+0", "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4"};
        QTest::newRow("sections") << SortCommands::Target::sections
                                  << QStringList{"Ctrl+Shift+0", "Ctrl+Shift+1", "Ctrl+Shift+2", "Ctrl+Shift+3",
                                                 "Ctrl+Shift+4", "Ctrl+Shift+5"};
        QTest::newRow("notebooks") << SortCommands::Target::notebooks
                                   << QStringList{"Ctrl+Alt+Shift+0", "Ctrl+Alt+Shift+1", "Ctrl+Alt+Shift+2",
                                                  "Ctrl+Alt+Shift+3", "Ctrl+Alt+Shift+4"};
    }
    void theSortChordsKeepEachModesDigit()
    {
        QFETCH(SortCommands::Target, target);
        QFETCH(QStringList, shortcuts);
        QStringList actual;
        for (SortMode mode : SortCommands::modes(target))
            actual << SortCommands::shortcut(target, mode);
        QCOMPARE(actual, shortcuts);
    }

    void theRegistryFollowsTheSelection()
    {
        Model m;
        CommandRegistry &commands = m.model.commands();
        // An empty section: no page comes with it.
        m.model.selection().setSidebarSelection(SidebarItem::section("ideas"));
        QVERIFY(commands.find("sort.pages.manual")->enabled);
        QVERIFY(commands.find("sort.sections.manual")->enabled); // the section's notebook
        QVERIFY(!commands.find("page.pin")->enabled);
        m.model.selection().setSidebarSelection(std::nullopt);
        QVERIFY(!commands.find("sort.pages.manual")->enabled);
        QVERIFY(!commands.run("sort.pages.manual"));
    }

    void aCommandOfALaterFeatureSaysItIsNotAvailableYet()
    {
        Model m;
        QVERIFY(m.model.commands().run("view.tour"));
        QCOMPARE(m.model.messages().statusMessage(),
                 std::optional<QString>("The guided tour isn't available in this version yet."));
        m.model.messages().setStatusMessage(std::nullopt);
        QList<PaletteItem> rows = m.model.palette().paletteResults("zzqq", 40);
        QCOMPARE(titles(rows), QStringList{"Search notes for “zzqq”"});
        QCOMPARE(rows.first().id, QStringLiteral("search:zzqq"));
        rows.first().run();
        QVERIFY(m.model.messages().statusMessage().has_value());
    }

    void rowsAreRankedAcrossPagesSectionsNotebooksAndCommands_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("first");
        QTest::newRow("a page above the command") << "new" << QStringList{"New ideas", "New Page", "New Subpage"};
        QTest::newRow("st: ties keep the list order") << "st"
                                                      << QStringList{"Show Tags", "Show To-dos", "Show the Guided Tour",
                                                                     "Start Recording", "Settings…"};
        QTest::newRow("np: New Page first") << "np" << QStringList{"New Page"};
        QTest::newRow("the Settings window by its name") << "settings" << QStringList{"Settings…"};
        QTest::newRow("trimmed, sections and notebooks") << "  gar\t" << QStringList{"Garden"};
        QTest::newRow("notebook") << "home" << QStringList{"Home"};
        QTest::newRow("a misspelt section through the section matcher") << "meetnigs" << QStringList{"Meetings"};
    }
    void rowsAreRankedAcrossPagesSectionsNotebooksAndCommands()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, first);
        Model m;
        const QList<PaletteItem> rows = m.model.palette().paletteResults(query, 40);
        QCOMPARE(titles(rows, int(first.size())), first);
        QCOMPARE(rows.last().kind, PaletteItem::Kind::search);
        QCOMPARE(rows.last().title, "Search notes for “" + query.trimmed() + "”");
    }

    void queryRowsFollowTheSearchRowAndAreNeverCut()
    {
        Model m;
        m.model.commands().addQueryRows([](const QString &query) {
            return QList<PaletteItem>{{QStringLiteral("ask:") + query, PaletteItem::Kind::search, "Ask “" + query + "”"}};
        });
        const QList<PaletteItem> rows = m.model.palette().paletteResults(" e\t", 2);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(2).id, QStringLiteral("search:e"));
        QCOMPARE(rows.at(3).id, QStringLiteral("ask:e"));
        QCOMPARE(titles(m.model.palette().paletteResults(" ", 40)).contains("Ask “”"), false);
    }

    void anEmptyQueryListsTheRecentPagesOnly()
    {
        Model m;
        // Monday and New ideas were modified in the same minute: they keep the library's order.
        const QStringList recent = titles(m.model.palette().paletteResults(" ", 40));
        QCOMPARE(recent, (QStringList{"Roses", "Monday", "New ideas"}));
        QCOMPARE(titles(m.model.palette().paletteResults("", 1)), QStringList{"Roses"});
        // The limit cuts the ranked rows but never the search row.
        QCOMPARE(m.model.palette().paletteResults("e", 2).size(), 3);
    }

    void theRowsDescribeWhatTheyOpen()
    {
        Model m;
        const QList<PaletteItem> rows = m.model.palette().paletteResults("meetings", 40);
        QCOMPARE(rows.first().id, QStringLiteral("section:meetings"));
        QCOMPARE(rows.first().subtitle, QStringLiteral("Section in Work · 2 pages"));
        QCOMPARE(PaletteModel::sectionSubtitle("Work", 1), QStringLiteral("Section in Work · 1 page"));
        QCOMPARE(PaletteModel::sectionSubtitle("", 0), QStringLiteral("Section in  · 0 pages"));
        rows.first().run();
        QCOMPARE(m.model.selection().sidebarSelection(), std::optional(SidebarItem::section("meetings")));

        const QList<PaletteItem> roses = m.model.palette().paletteResults("roses", 40);
        QCOMPARE(roses.first().id, QStringLiteral("page:roses"));
        QCOMPARE(roses.first().subtitle, QStringLiteral("Home › Garden"));
        roses.first().run();
        QCOMPARE(m.model.editor().openPage()->id, QStringLiteral("roses"));
        QCOMPARE(m.model.selection().sidebarSelection(), std::optional(SidebarItem::section("garden")));

        const QList<PaletteItem> home = m.model.palette().paletteResults("home", 40);
        home.first().run();
        QVERIFY(m.model.selection().expandedIDs().contains("home"));
        QCOMPARE(m.model.selection().sidebarSelection(), std::optional(SidebarItem::notebook("home")));
    }

    void aNewTitleIsFoundAfterTheLibraryChanges()
    {
        Model m;
        QVERIFY(m.model.palette().paletteResults("zebra", 40).first().kind == PaletteItem::Kind::search);
        m.lib.dated("zebra", "Zebra crossing", m.lib.garden, "2024-06-01T08:00:00Z");
        m.model.library().reload();
        QCOMPARE(m.model.palette().paletteResults("zebra", 40).first().id, QStringLiteral("page:zebra"));
    }

    void titlesArePreparedOffTheMainThreadUnlessAKeystrokeComesFirst()
    {
        Model m;
        m.lib.dated("zebra", "Zebra crossing", m.lib.garden, "2024-06-01T08:00:00Z");
        m.model.library().reload();
        QFuture<bool> taken = m.model.palette().prepareInBackground();
        QTRY_VERIFY(taken.isFinished());
        QVERIFY(taken.result());
        QCOMPARE(m.model.palette().paletteResults("zebra", 40).first().id, QStringLiteral("page:zebra"));
        QVERIFY(!m.model.palette().prepareInBackground().result()); // nothing new to prepare

        m.lib.dated("yak", "Yak shaving", m.lib.garden, "2024-06-02T08:00:00Z");
        m.model.library().reload();
        // The pool is held busy so that the keystroke surely comes before the background preparation.
        QThreadPool *pool = &workPool();
        // The holders end before the semaphores go: one still queued behind other work would otherwise wait
        // on a semaphore that is gone, and the pool's end would wait for it for ever.
        QSemaphore held, ended;
        const int holders = pool->maxThreadCount();
        for (int i = 0; i < holders; ++i)
            pool->start([&held, &ended] {
                held.acquire();
                ended.release();
            });
        QFuture<bool> late = m.model.palette().prepareInBackground();
        QCOMPARE(m.model.palette().paletteResults("yak", 40).first().id, QStringLiteral("page:yak"));
        held.release(holders);
        QTRY_VERIFY(late.isFinished());
        QVERIFY(!late.result());
        QCOMPARE(m.model.palette().paletteResults("yak", 40).first().id, QStringLiteral("page:yak"));
        ended.acquire(holders);
    }

    void npAndRunCreatesAnUntitledPage()
    {
        Model m;
        const QList<PaletteItem> rows = m.model.palette().paletteResults("np", 40);
        QCOMPARE(rows.first().title, QStringLiteral("New Page"));
        rows.first().run();
        QVERIFY(m.model.editor().openPage().has_value());
        QCOMPARE(m.model.library().snapshot().pagesByID.value(m.model.editor().openPage()->id).title,
                 QStringLiteral("Untitled"));
    }
};

QTEST_GUILESS_MAIN(TestPalette)
#include "tst_palette.moc"
