/*
 * Builds the contents of the sidebar's folder and sort menus as plain lists, so widgets only have
 * to show them and act on the choice. Most functions work from their arguments alone.
 * `moveEntries` also reads the library snapshot and sort modes through `LibraryOperations`, and
 * its entries keep a reference to that object, which must outlive them.
 */
#include "App/Commands/FolderMenus.h"

#include "App/Library/LibrarySession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Operations/SortCommands.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/Sorting.h"

namespace FolderMenus {

// Notebooks and groups hold sections and groups, while a section holds pages, so `container` picks
// both the creation items and the sort item.
QList<Item> folderItems(FolderKind kind, bool pinned, bool exists)
{
    const bool container = kind != FolderKind::section;
    QList<Item> items;
    if (container) {
        items << Item{Action::newSection, QStringLiteral("New Section")}
              << Item{Action::newGroup, QStringLiteral("New Section Group")};
    } else {
        items << Item{Action::newPage, QStringLiteral("New Page")};
    }
    items << Item{Action::separator, {}} << Item{Action::rename, QStringLiteral("Rename…")}
          << Item{Action::colorMenu, QStringLiteral("Color")}
          << Item{Action::pin, pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top")};
    items << (container ? Item{Action::sortSections, QStringLiteral("Sort Sections")}
                        : Item{Action::sortPages, QStringLiteral("Sort Pages")});
    // Notebooks are the roots that `moveEntries` starts from, so they get no "Move To".
    if (kind != FolderKind::notebook)
        items << Item{Action::moveTo, QStringLiteral("Move To")};
    items << Item{Action::separator, {}};
    if (exists)
        items << Item{Action::showInFolder, QStringLiteral("Show in Folder")};
    items << Item{Action::separator, {}} << Item{Action::moveToTrash, QStringLiteral("Move to Trash")};
    return items;
}

QList<PageMenuEntry> moveEntries(LibraryOperations &operations, const QString &folderID)
{
    const LibrarySnapshot &library = operations.library().snapshot();
    const QString current = library.containerOf.value(folderID);
    QList<PageMenuEntry> entries;
    const auto add = [&](const QString &containerID) {
        PageMenuEntry entry;
        entry.title = library.path(containerID);
        entry.enabled = containerID != current;
        // The ids are captured by value because the entry runs after this function has returned;
        // only `operations` is held by reference.
        entry.run = [&operations, folderID, containerID] { operations.moveFolder(folderID, containerID); };
        entries << entry;
    };
    // A `std::function` lets the lambda call itself by name. The walk is depth first: each group
    // is followed by its own groups before its next sibling. Sections have no `group()` and are
    // passed over. Skipping the moved folder also skips its subtree, so moving group A that holds
    // B offers neither.
    const std::function<void(const QString &)> walk = [&](const QString &containerID) {
        for (const ContainerChild &child : Sorting::sorted(library.children(containerID).value_or(QList<ContainerChild>()),
                                                           operations.sortMode(SortList::container(containerID))))
            // The folder itself and what it holds are no place to move it to.
            if (const GroupInfo *group = child.group(); group && group->id != folderID) {
                add(group->id);
                walk(group->id);
            }
    };
    for (const NotebookInfo &notebook : Sorting::sorted(library.notebooks, operations.sortMode(SortList::notebooks()))) {
        add(notebook.id);
        walk(notebook.id);
    }
    return entries;
}

const QStringList &colorNames()
{
    static const QStringList names = {"red",    "orange", "yellow", "green", "mint",  "teal",
                                      "blue",   "indigo", "purple", "pink",  "brown", "gray"};
    return names;
}

QString colorTitle(const QString &name) { return name.left(1).toUpper() + name.mid(1); }

QList<SortMode> sortModes(const SortList &list)
{
    QList<SortMode> modes = allSortModes();
    // Only a container's list keeps `recent`; the other modes stay in the order `allSortModes`
    // gives.
    if (!std::holds_alternative<SortList::Container>(list.value))
        modes.removeAll(SortMode::recent);
    return modes;
}

QString sortToolTip(SortMode current) { return QStringLiteral("Sort: ") + SortCommands::modeTitle(current); }

} // namespace FolderMenus
