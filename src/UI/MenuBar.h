#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class CommandRegistry;
class QAction;
class QMainWindow;
class QMenu;

// The window's menu bar, built from the command registry: File, Edit, Format, Page, View and Help, each
// item at its command's place (menu, submenu, order; a divider where the hundreds of the orders change),
// with its shortcut, following its command's title and enabled state. Menus the window's views bring (the
// templates) stand among the items by an order of their own. File ends with Quit (Ctrl+Q), which closes the
// window, so that the open page is saved first. Quit and the commands' chords work from every window of the
// application (a chord from another window brings this one forward), except those the focused widget keeps
// (undo, delete, copy), which stay each window's own. A command registered later, or moved, lays the menus out
// again; an action stays the same object for the life of the window, so the toolbar can share it.
// Thread: main thread only. Failure: none; a command in a menu nobody knows gets a menu before Help.
class MenuBar : public QObject {
    Q_OBJECT
public:
    static MenuBar *install(QMainWindow *window, CommandRegistry &commands);

    // The action of a command that stands in a menu; null for one in no menu.
    QAction *action(const QString &id) const { return m_actions.value(id); }
    // A menu of the window's own, at `order` among the items of the menu bar's menu `menu`.
    void addSubmenu(const QString &menu, int order, QMenu *submenu);

private:
    MenuBar(QMainWindow *window, CommandRegistry &commands);
    QMenu *topMenu(const QString &title);
    QAction *actionFor(const QString &id);
    void layOut();
    void follow(const QString &id);
    void followSubmenus();

    QMainWindow *m_window;
    CommandRegistry &m_commands;
    QHash<QString, QMenu *> m_menus;
    QHash<QString, QMenu *> m_submenus; // "File/Export Page"
    QHash<QString, QAction *> m_actions;
    struct Added {
        QString menu;
        int order;
        QPointer<QMenu> submenu;
    };
    QList<Added> m_added;
    QAction *m_quit = nullptr;
};
