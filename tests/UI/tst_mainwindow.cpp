// The window's toolbar and shortcuts come from the command registry, and follow its enabled state; the
// window follows a change of theme.
#include "UI/MainWindow.h"
#include "App/ThemePalette.h"
#include "App/WindowState.h"
#include "UI/PageHeader.h"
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
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
