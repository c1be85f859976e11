#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CommandRegistry;
class LibraryOperations;
class LibrarySession;
class PageListModel;

// One entry of a menu: an action, a divider, a submenu, the title of a group inside a submenu, or a chooser
// (a submenu of places that opens as a filterable list once it is too long for the screen).
struct PageMenuEntry {
    enum class Kind { action, divider, submenu, groupTitle, chooser };
    Kind kind = Kind::action;
    QString title;
    bool enabled = true;
    bool destructive = false;
    std::optional<QString> colorName; // the colour an entry of "Color" stands for
    QList<PageMenuEntry> children;
    std::function<void()> run;

    // The entry with this title among these entries and their submenus, depth first.
    static const PageMenuEntry *find(const QList<PageMenuEntry> &entries, const QString &title);
};

// What the page menu of a row offers and what each entry runs, built afresh from the current library each
// time the menu opens; it keeps nothing.
// Thread: main thread only. Failure: none of its own; the operations report their own failures.
class PageContextMenuModel {
public:
    // `showInFolder` shows a file selected in the file manager; the window installs the desktop's.
    PageContextMenuModel(LibrarySession &library, LibraryOperations &operations, PageListModel &list,
                         CommandRegistry &commands, std::function<void(const QString &file)> showInFolder);

    // The colours of "Color", as written into a page; shown capitalised.
    static const QStringList &colorNames();

    // Nothing for a page the library doesn't hold.
    QList<PageMenuEntry> entries(const QString &pageID) const;

private:
    QList<PageMenuEntry> colorEntries(const QString &pageID) const;
    QList<PageMenuEntry> moveEntries(const QString &pageID, const QString &sectionID) const;
    QList<PageMenuEntry> exportEntries() const;

    LibrarySession &m_library;
    LibraryOperations &m_operations;
    PageListModel &m_list;
    CommandRegistry &m_commands;
    std::function<void(const QString &)> m_showInFolder;
};
