#include "UI/MenuBar.h"

#include "App/Core/CommandRegistry.h"
#include "UI/AppWindows.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace {

// One line of a menu: a command's action or a submenu, at its order.
struct Entry {
    int order;
    QAction *action;
};

void fill(QMenu *menu, QList<Entry> entries)
{
    menu->clear();
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].order / 100 != entries[i - 1].order / 100)
            menu->addSeparator();
        menu->addAction(entries[i].action);
    }
}

// The menu bar's chords reach every window of the application, whichever window the application makes, except
// those that the focused widget keeps: undoing or deleting acts on what the window with the keyboard shows, so
// in another window those chords stay its own rather than reach behind it into this one.
Qt::ShortcutContext contextOf(KeyFocus focus)
{
    switch (focus) {
    case KeyFocus::focusedWidget:
        // Only shown: it fires the item while the menu is open.
        return Qt::WidgetShortcut;
    case KeyFocus::textFirst:
        return Qt::WindowShortcut;
    case KeyFocus::standard:
    case KeyFocus::commandFirst:
        break;
    }
    return Qt::ApplicationShortcut;
}

} // namespace

MenuBar *MenuBar::install(QMainWindow *window, CommandRegistry &commands) { return new MenuBar(window, commands); }

MenuBar::MenuBar(QMainWindow *window, CommandRegistry &commands)
    : QObject(window), m_window(window), m_commands(commands)
{
    for (const char *title : {"File", "Edit", "Format", "Page", "View", "Help"})
        topMenu(QString::fromLatin1(title));
    m_quit = new QAction(QStringLiteral("Quit"), window);
    m_quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_quit, &QAction::triggered, window, &QMainWindow::close);
    connect(&commands, &CommandRegistry::commandsChanged, this, &MenuBar::layOut);
    connect(&commands, &CommandRegistry::commandChanged, this, &MenuBar::follow);
    layOut();
}

QMenu *MenuBar::topMenu(const QString &title)
{
    if (QMenu *menu = m_menus.value(title))
        return menu;
    QMenuBar *bar = m_window->menuBar();
    // Alt and a letter opens each of the window's own menus, as on every other application of the desktop;
    // menus features add later go without one rather than take a letter another may want.
    static const QHash<QString, QString> withLetters{{QStringLiteral("File"), QStringLiteral("&File")},
                                                     {QStringLiteral("Edit"), QStringLiteral("&Edit")},
                                                     {QStringLiteral("Format"), QStringLiteral("F&ormat")},
                                                     {QStringLiteral("Page"), QStringLiteral("&Page")},
                                                     {QStringLiteral("View"), QStringLiteral("&View")},
                                                     {QStringLiteral("Help"), QStringLiteral("&Help")}};
    auto *menu = new QMenu(withLetters.value(title, title), bar);
    // A menu the bar does not know yet stands before Help.
    if (QMenu *help = m_menus.value(QStringLiteral("Help")))
        bar->insertMenu(help->menuAction(), menu);
    else
        bar->addMenu(menu);
    m_menus.insert(title, menu);
    return menu;
}

QAction *MenuBar::actionFor(const QString &id)
{
    if (QAction *action = m_actions.value(id))
        return action;
    auto *action = new QAction(m_window);
    connect(action, &QAction::triggered, this, [this, id] {
        // A chord pressed in another of the application's windows acts on this one: it comes forward to show it.
        if (QApplication::activeWindow() && QApplication::activeWindow() != m_window)
            AppWindows::bringToFront(m_window);
        m_commands.run(id);
    });
    m_actions.insert(id, action);
    follow(id);
    return action;
}

void MenuBar::addSubmenu(const QString &menu, int order, QMenu *submenu)
{
    m_added << Added{menu, order, submenu};
    layOut();
}

void MenuBar::layOut()
{
    QHash<QString, QList<Entry>> menus;
    QHash<QString, QList<Entry>> submenus;
    for (const CommandRegistry::Command &command : m_commands.commands()) {
        const MenuPlace &place = command.place;
        if (place.menu.isEmpty())
            continue;
        topMenu(place.menu);
        const Entry entry{place.order, actionFor(command.id)};
        if (place.submenu.isEmpty())
            menus[place.menu] << entry;
        else
            submenus[place.menu + u'/' + place.submenu] << entry;
    }
    for (auto it = submenus.cbegin(); it != submenus.cend(); ++it) {
        const QString menuTitle = it.key().section(u'/', 0, 0);
        QMenu *&submenu = m_submenus[it.key()];
        if (!submenu)
            submenu = new QMenu(it.key().section(u'/', 1), m_menus.value(menuTitle));
        fill(submenu, *it);
        const int first = std::min_element(it->cbegin(), it->cend(), [](const Entry &a, const Entry &b) {
                              return a.order < b.order;
                          })->order;
        menus[menuTitle] << Entry{first, submenu->menuAction()};
    }
    for (const Added &added : std::as_const(m_added))
        if (added.submenu)
            menus[added.menu] << Entry{added.order, added.submenu->menuAction()};
    for (auto it = m_menus.cbegin(); it != m_menus.cend(); ++it) {
        fill(*it, menus.value(it.key()));
        if (it.key() == u"File") {
            (*it)->addSeparator();
            (*it)->addAction(m_quit);
        }
    }
    followSubmenus();
}

void MenuBar::follow(const QString &id)
{
    const CommandRegistry::Command *command = m_commands.find(id);
    QAction *action = m_actions.value(id);
    if (!command || !action)
        return;
    action->setText(command->title);
    action->setShortcut(QKeySequence::fromString(command->shortcut, QKeySequence::PortableText));
    action->setShortcutContext(contextOf(command->keyFocus));
    action->setEnabled(command->enabled);
    followSubmenus();
}

void MenuBar::followSubmenus()
{
    // A submenu whose items are all disabled reads as disabled too.
    for (QMenu *submenu : std::as_const(m_submenus)) {
        bool any = false;
        for (const QAction *action : submenu->actions())
            any = any || (!action->isSeparator() && action->isEnabled());
        submenu->menuAction()->setEnabled(any);
    }
}
