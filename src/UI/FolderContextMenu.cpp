/*
 * Turns the list of entries from FolderMenus into menu actions for one folder. The constructor
 * reads the folder's kind, pinned state and location once, and the actions work with those values
 * when they are chosen later. The lambdas copy the id but hold references to the operations, the
 * tree and the rename object, so these must outlive the menu.
 */
#include "UI/FolderContextMenu.h"

#include "App/Commands/FolderMenus.h"
#include "App/Operations/FolderRename.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/NamedColors.h"
#include "App/Organize/SidebarTreeModel.h"
#include "Storage/Sorting.h"
#include "UI/ColorDot.h"
#include "UI/MoveToChooser.h"
#include "UI/PageContextMenu.h"
#include "UI/SortMenu.h"

#include <QDesktopServices>
#include <QUrl>

FolderContextMenu::FolderContextMenu(const QString &id, LibraryOperations &operations, SidebarTreeModel &tree,
                                     FolderRename &rename, QWidget *parent)
    : QMenu(parent)
{
    using FolderMenus::Action;
    const auto place = operations.folder(id);
    // The tree's answer comes first, then the library's; when neither knows the folder it counts
    // as a section. The same value later picks the delete call.
    const FolderKind kind = tree.kindOf(id).value_or(place ? place->kind : FolderKind::section);
    // An invalid index gives an empty variant, which reads as not pinned.
    const bool pinned = tree.indexOf(id).data(SidebarTreeModel::PinnedRole).toBool();
    for (const FolderMenus::Item &item : FolderMenus::folderItems(kind, pinned, place.has_value())) {
        switch (item.action) {
        case Action::separator:
            addSeparator();
            break;
        case Action::newPage:
            addAction(item.title, this, [&operations, id] {
                operations.createPage(id, QStringLiteral("Untitled"), QString(), std::nullopt, {}, std::nullopt, true);
            });
            break;
        case Action::newSection:
            addAction(item.title, this, [&tree, id] { tree.createSectionIn(id); });
            break;
        case Action::newGroup:
            addAction(item.title, this, [&tree, id] { tree.createGroupIn(id); });
            break;
        case Action::rename:
            addAction(item.title, this, [&rename, id] { rename.begin(id); });
            break;
        case Action::colorMenu: {
            QMenu *colors = addMenu(item.title);
            // A name that has no colour value gets a mid-grey dot but can still be chosen, since
            // the action passes on the name and not the colour.
            for (const QString &name : FolderMenus::colorNames())
                colors->addAction(colorDot(NamedColors::color(name).value_or(0x808080), 12), FolderMenus::colorTitle(name), this,
                                  [&operations, id, name] { operations.setColorFolder(id, name); });
            colors->addSeparator();
            // An empty optional takes the colour away, as opposed to setting one.
            colors->addAction(QStringLiteral("None"), this, [&operations, id] { operations.setColorFolder(id, std::nullopt); });
            break;
        }
        case Action::pin:
            // Sends the opposite of the state read when the menu was built, so a folder shown as
            // pinned is unpinned.
            addAction(item.title, this, [&operations, id, pinned] { operations.setPinnedFolder(id, !pinned); });
            break;
        case Action::sortPages:
            addMenu(new SortMenu(SortList::pages(id), item.title, operations, this));
            break;
        case Action::sortSections:
            addMenu(new SortMenu(SortList::container(id), item.title, operations, this));
            break;
        // The destinations are worked out while the menu is being built, and PageContextMenu::fill
        // is passed along with them as the function for filling in entries.
        case Action::moveTo: {
            PageMenuEntry places;
            places.kind = PageMenuEntry::Kind::chooser;
            places.title = item.title;
            places.children = FolderMenus::moveEntries(operations, id);
            MoveToChooser::addTo(this, places, &PageContextMenu::fill);
            break;
        }
        case Action::showInFolder:
            // place is dereferenced during construction, not on the click, so this entry may be
            // listed only when folderItems was told that the folder has a place. The action keeps
            // its own copy of the path.
            addAction(item.title, this, [url = place->url] { QDesktopServices::openUrl(QUrl::fromLocalFile(url)); });
            break;
        case Action::moveToTrash:
            // Each kind has its own delete operation, so a new FolderKind needs a case here too.
            addAction(item.title, this, [&operations, id, kind] {
                switch (kind) {
                case FolderKind::notebook:
                    operations.deleteNotebook(id);
                    break;
                case FolderKind::group:
                    operations.deleteGroup(id);
                    break;
                case FolderKind::section:
                    operations.deleteSection(id);
                    break;
                }
            });
            break;
        }
    }
}
