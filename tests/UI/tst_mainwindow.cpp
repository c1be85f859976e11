// The window's toolbar and shortcuts come from the command registry, and follow its enabled state; the
// window follows a change of theme.
#include "UI/MainWindow.h"
#include "App/ThemePalette.h"
#include "App/WindowState.h"
#include "UI/PageHeader.h"
#include "UI/SidebarFilterField.h"
#include "UI/SidebarFilterResults.h"
#include "App/SidebarFilter.h"
#include "App/CommandRegistry.h"
#include "Support/ModelFixture.h"

#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT

    struct Window : ModelFixture<SmallLibrary> {
        MainWindow window{model, nullptr};
        QList<QAction *> actions() const { return window.findChild<QToolBar *>()->actions(); }
    };

private Q_SLOTS:
    void theToolbarShowsTheRegisteredCommands()
    {
        Window w;
        QStringList titles;
        for (const QAction *action : w.actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"New Page", "New Section", "New Notebook"}));
        QCOMPARE(w.actions().first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));

        w.actions().first()->trigger();
        QCOMPARE(w.model.editor().openPage()->url, QDir::cleanPath(w.lib.s1 + "/Untitled.md"));
    }

    void anActionFollowsItsCommandsEnabledState()
    {
        Window w;
        QAction *newNotebook = w.actions().last();
        w.model.commands().setEnabled(QStringLiteral("notebook.new"), false);
        QVERIFY(!newNotebook->isEnabled());
        w.model.commands().setEnabled(QStringLiteral("notebook.new"), true);
        QVERIFY(newNotebook->isEnabled());
        newNotebook->trigger();
        QCOMPARE(w.model.library().snapshot().notebooks.size(), 2);
    }

    // A theme chosen while the window shows reaches the window, its sidebar and the page header's widgets,
    // those with style sheets too.
    void aChangeOfThemeRecoloursTheWindow()
    {
        Window w;
        w.window.show();
        const auto background = [&] { return w.window.palette().color(QPalette::Window); };
        const auto headerText = [&] {
            return w.window.findChild<PageHeader *>()->palette().color(QPalette::WindowText);
        };
        for (const ThemePalette &theme : {ThemePalette::lightPalettes().first(), ThemePalette::darkPalettes().first()}) {
            QApplication::setPalette(MainWindow::paletteFor(theme));
            w.model.window().setPalette(theme);
            QCOMPARE(background(), QColor::fromRgb(theme.pageList));
            QCOMPARE(headerText(), QColor::fromRgb(theme.text));
            QCOMPARE(w.window.findChild<PageHeader *>()->titleField()->palette().color(QPalette::Text),
                     QColor::fromRgb(theme.text));
        }
    }

    // A query in the section finder puts its results in the tree's place; clearing it brings the tree back,
    // and "Find Section…" asks the finder's field for the focus.
    void theSectionFinderTakesTheTreesPlaceWhileItHasAQuery()
    {
        Window w;
        w.window.show();
        auto *results = w.window.findChild<SidebarFilterResults *>();
        QVERIFY(results);
        QVERIFY(w.window.tree()->isVisible());
        QVERIFY(!results->isVisible());
        w.model.sidebarFilter().setText(QStringLiteral("meetng"));
        QVERIFY(!w.window.tree()->isVisible());
        QVERIFY(results->isVisible());
        w.model.sidebarFilter().clear();
        QVERIFY(w.window.tree()->isVisible());
        QVERIFY(!results->isVisible());
        QSignalSpy asked(&w.model.sidebarFilter(), &SidebarFilter::focusRequestedChanged);
        QVERIFY(w.model.commands().run(QStringLiteral("find.section")));
        QVERIFY(!asked.isEmpty()); // the field takes the request at once and hands it back
        QCOMPARE(w.window.focusWidget(), w.window.findChild<SidebarFilterField *>());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
