/*
 * Builds the page menu as a tree of plain entries, each carrying the closure that runs it. entries
 * looks the page up in the current snapshot and assembles the top level, with the colour, move and
 * export lists coming from their own methods. The closures call the library operations, the page
 * list or the command registry when chosen, so building the menu changes nothing. They work on
 * copied IDs and paths, not on references into the snapshot.
 */
#include "App/Organize/PageContextMenuModel.h"

#include "App/Core/CommandRegistry.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Organize/PageListModel.h"
#include "App/Library/Selection.h"
#include "App/Core/SortList.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/Sorting.h"

namespace {
// The kind is left at its default, which is action.
PageMenuEntry action(const QString &title, std::function<void()> run, bool enabled = true)
{
    PageMenuEntry entry;
    entry.title = title;
    entry.run = std::move(run);
    entry.enabled = enabled;
    return entry;
}

PageMenuEntry ofKind(PageMenuEntry::Kind kind, const QString &title = QString())
{
    PageMenuEntry entry;
    entry.kind = kind;
    entry.title = title;
    return entry;
}

PageMenuEntry divider() { return ofKind(PageMenuEntry::Kind::divider); }

PageMenuEntry submenu(const QString &title, QList<PageMenuEntry> children)
{
    PageMenuEntry entry = ofKind(PageMenuEntry::Kind::submenu, title);
    entry.children = std::move(children);
    return entry;
}

// Made as a submenu first so that the places sit in children like any other, where find also
// reaches them.
PageMenuEntry chooser(const QString &title, QList<PageMenuEntry> children)
{
    PageMenuEntry entry = submenu(title, std::move(children));
    entry.kind = PageMenuEntry::Kind::chooser;
    return entry;
}

// Compared with the submenu name the export commands were registered under, so it must match that
// text exactly. The page menu shows its own title, "Export", instead.
const QString kExportMenu = QStringLiteral("Export Page");
} // namespace

// An entry's children are searched before its next sibling, so a title that occurs twice gives the
// one met first from the top. The pointer leads into the given list and is valid only while that
// list lives unchanged.
const PageMenuEntry *PageMenuEntry::find(const QList<PageMenuEntry> &entries, const QString &title)
{
    for (const PageMenuEntry &entry : entries) {
        // Dividers have an empty title and would otherwise answer a search for one. Group titles
        // can match as well as actions.
        if (entry.kind != Kind::divider && entry.title == title)
            return &entry;
        if (const PageMenuEntry *inner = find(entry.children, title))
            return inner;
    }
    return nullptr;
}

PageContextMenuModel::PageContextMenuModel(LibrarySession &library, LibraryOperations &operations, PageListModel &list,
                                           CommandRegistry &commands,
                                           std::function<void(const QString &file)> showInFolder)
    : m_library(library), m_operations(operations), m_list(list), m_commands(commands),
      m_showInFolder(std::move(showInFolder))
{
}

const QStringList &PageContextMenuModel::colorNames()
{
    // The order here is the order of the Color submenu.
    static const QStringList names{"red",  "orange", "yellow", "green", "mint",  "teal",
                                   "blue", "indigo", "purple", "pink",  "brown", "gray"};
    return names;
}

QList<PageMenuEntry> PageContextMenuModel::entries(const QString &pageID) const
{
    const auto found = m_library.snapshot().pagesByID.constFind(pageID);
    if (found == m_library.snapshot().pagesByID.constEnd())
        return {};
    const PageInfo page = *found;
    // The closures capture these pointers by value rather than this model, so an entry can run
    // after the model is gone, provided the operations and the list still exist.
    LibraryOperations *operations = &m_operations;
    PageListModel *list = &m_list;
    const QString id = page.id;

    // Built ahead of the list because the destructive flag has to be set after action returns.
    PageMenuEntry trash = action(QStringLiteral("Move to Trash"), [operations, id] { operations->deletePage(id); });
    trash.destructive = true;
    const auto show = m_showInFolder;
    const QString file = page.url;
    // Promote is enabled only for a page that has a parent. Pinning captures the state the title
    // was made from, so choosing "Unpin" unpins even if the page was changed while the menu was
    // open.
    return {
        action(QStringLiteral("New Subpage"), [operations, id] { operations->createSubpage(id); }),
        action(QStringLiteral("Make Subpage"), [operations, id] { operations->indentPage(id); }),
        action(QStringLiteral("Promote Subpage"), [operations, id] { operations->outdentPage(id); },
               page.parentID.has_value()),
        divider(),
        action(QStringLiteral("Rename…"), [list, id] { list->setRenamingID(id); }),
        action(page.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"),
               [operations, id, pinned = page.pinned] { operations->setPinnedPage(id, !pinned); }),
        submenu(QStringLiteral("Color"), colorEntries(id)),
        chooser(QStringLiteral("Move To"), moveEntries(id, page.sectionID)),
        divider(),
        action(QStringLiteral("Show in Folder"), [show, file] {
            // The callback may be empty, and calling an empty std::function throws; the entry then
            // does nothing.
            if (show)
                show(file);
        }),
        submenu(QStringLiteral("Export"), exportEntries()),
        divider(),
        trash,
    };
}

QList<PageMenuEntry> PageContextMenuModel::colorEntries(const QString &pageID) const
{
    LibraryOperations *operations = &m_operations;
    QList<PageMenuEntry> entries;
    for (const QString &name : colorNames()) {
        // Only the title is capitalised: "red" is shown as "Red", while the operation and
        // colorName get "red".
        PageMenuEntry entry = action(name.left(1).toUpper() + name.mid(1),
                                     [operations, pageID, name] { operations->setColorPage(pageID, name); });
        entry.colorName = name;
        entries << entry;
    }
    // Passing no colour is how the page's colour is cleared; this entry has no colorName.
    entries << divider()
            << action(QStringLiteral("None"), [operations, pageID] { operations->setColorPage(pageID, std::nullopt); });
    return entries;
}

QList<PageMenuEntry> PageContextMenuModel::moveEntries(const QString &pageID, const QString &sectionID) const
{
    const LibrarySnapshot &library = m_library.snapshot();
    LibraryOperations *operations = &m_operations;
    QList<PageMenuEntry> entries;
    // Notebooks follow the sort mode of the notebook list.
    for (const NotebookInfo &notebook :
         Sorting::sorted(library.notebooks, m_operations.sortMode(SortList::notebooks()))) {
        // The title is added before the sections are looked at, so a notebook without any still
        // gets one. The section the page is already in is listed but disabled.
        entries << ofKind(PageMenuEntry::Kind::groupTitle, notebook.title);
        // In the sidebar's order, so that a section is found where the user last saw it.
        for (const SectionInfo &section : Selection::sidebarSections(notebook))
            entries << action(library.path(section.id),
                              [operations, pageID, target = section.id] { operations->movePage(pageID, target); },
                              section.id != sectionID);
    }
    return entries;
}

QList<PageMenuEntry> PageContextMenuModel::exportEntries() const
{
    // The export commands are registered once with their formats; until export exists they say so.
    CommandRegistry *commands = &m_commands;
    QList<PageMenuEntry> entries;
    // Entries keep the registry's order. The command's id is captured, not the command, so it is
    // looked up when the entry runs. If no command names this submenu, the list is empty.
    for (const CommandRegistry::Command &command : m_commands.commands())
        if (command.place.submenu == kExportMenu)
            entries << action(command.title, [commands, id = command.id] { commands->run(id); });
    return entries;
}
