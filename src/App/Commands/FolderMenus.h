#pragma once

#include "App/Core/SortList.h"
#include "App/Organize/PageContextMenuModel.h"
#include "Storage/FolderKind.h"
#include "Storage/SortMode.h"

#include <QList>
#include <QString>
#include <QStringList>

class LibraryOperations;

// What the sidebar's folder menu and the sort menus offer. Pure functions of their arguments; the widgets
// build their menus from these each time they open, so nothing here goes stale.
// Thread: any for the pure functions; moveEntries reads the library, so main thread only. Failure: none.
namespace FolderMenus {

enum class Action {
    separator,
    newPage,
    newSection,
    newGroup,
    rename,
    colorMenu,
    pin,
    sortPages,
    sortSections,
    moveTo,
    showInFolder,
    moveToTrash,
};

struct Item {
    Action action;
    QString title;
    bool operator==(const Item &) const = default;
};

// The folder menu of a notebook, section group or section, top to bottom. `exists` is whether the
// snapshot still has the folder (only such a folder can be shown in the file manager).
QList<Item> folderItems(FolderKind kind, bool pinned, bool exists);
// "Move To" of a section or group: every notebook and section group it may move into, in the sidebar's order,
// each named by its path; the place it is in now shows but can't be chosen. Each runs the move.
QList<PageMenuEntry> moveEntries(LibraryOperations &operations, const QString &folderID);
// The colour names offered, in menu order, as stored.
const QStringList &colorNames();
// "red" → "Red".
QString colorTitle(const QString &name);

// The modes a list can be sorted by, in menu order: pages and notebooks have no "Recently Active".
QList<SortMode> sortModes(const SortList &list);
// "Sort: Title A–Z".
QString sortToolTip(SortMode current);
// Saving the shown order as manual means nothing while it already is.
inline bool canSaveAsManual(SortMode current) { return current != SortMode::manual; }

} // namespace FolderMenus
