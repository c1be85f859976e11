#include "UI/MenuBar.h"

#include "App/Core/CommandRegistry.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace MenuBar {

QHash<QString, QAction *> install(QMainWindow *window, CommandRegistry &commands)
{
    QHash<QString, QAction *> actions;
    QHash<QString, QMenu *> menus;
    QMenuBar *bar = window->menuBar();
    for (const char *title : {"File", "Edit", "Format", "Page", "View", "Help"})
        menus.insert(QString::fromLatin1(title), bar->addMenu(QString::fromLatin1(title)));

    QHash<QString, QMenu *> submenus;
    for (const CommandRegistry::Command &command : commands.commands()) {
        QMenu *menu = menus.value(command.menu);
        if (!menu)
            continue;
        if (!command.submenu.isEmpty()) {
            const QString key = command.menu + u'/' + command.submenu;
            QMenu *submenu = submenus.value(key);
            if (!submenu) {
                submenu = menu->addMenu(command.submenu);
                submenus.insert(key, submenu);
            }
            menu = submenu;
        }
        if (command.separatorBefore && !menu->isEmpty())
            menu->addSeparator();
        const QString id = command.id;
        CommandRegistry *registry = &commands;
        QAction *action = menu->addAction(command.title, window, [registry, id] { registry->run(id); });
        if (!command.shortcut.isEmpty())
            action->setShortcut(QKeySequence::fromString(command.shortcut, QKeySequence::PortableText));
        action->setEnabled(command.enabled);
        actions.insert(id, action);
    }
    // A submenu whose items are all disabled reads as disabled too.
    auto followSubmenus = [submenus] {
        for (QMenu *submenu : submenus) {
            bool any = false;
            for (const QAction *action : submenu->actions())
                any = any || (!action->isSeparator() && action->isEnabled());
            submenu->menuAction()->setEnabled(any);
        }
    };
    followSubmenus();
    QObject::connect(&commands, &CommandRegistry::commandChanged, window,
                     [registry = &commands, actions, followSubmenus](const QString &id) {
                         const CommandRegistry::Command *command = registry->find(id);
                         QAction *action = actions.value(id);
                         if (!command || !action)
                             return;
                         action->setText(command->title);
                         action->setEnabled(command->enabled);
                         followSubmenus();
                     });

    QMenu *file = menus.value(QStringLiteral("File"));
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("Quit"), window, &QMainWindow::close);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    return actions;
}

} // namespace MenuBar
