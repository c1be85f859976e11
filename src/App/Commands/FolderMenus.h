#pragma once

#include "App/Core/SortList.h"
#include "Storage/FolderKind.h"
#include "Storage/SortMode.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the sidebar's folder menu and the sort menus offer. Pure functions of their arguments; the widgets
// build their menus from these each time they open, so nothing here goes stale.
// Thread: any (pure functions). Failure: none.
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
