// The window's toolbar and shortcuts come from the command registry, and follow its enabled state.
#include "UI/MainWindow.h"
#include "Support/ModelFixture.h"

#include <QAction>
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
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
