/*
 * Builds the menu from scratch out of the list's current sort mode, and hands a choice straight to
 * the library operations. No mode is kept here, so the check marks are right only as of the last
 * fill.
 */
#include "UI/SortMenu.h"

#include "App/Commands/FolderMenus.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Operations/SortCommands.h"

SortMenu::SortMenu(const SortList &list, const QString &title, LibraryOperations &operations, QWidget *parent)
    : QMenu(title, parent), m_list(list), m_operations(operations)
{
    connect(this, &QMenu::aboutToShow, this, &SortMenu::fill);
    fill();
}

void SortMenu::fill()
{
    clear();
    const SortMode current = m_operations.sortMode(m_list);
    setToolTip(FolderMenus::sortToolTip(current));
    // The modes offered depend on the list. Each action captures its own copy of the mode, since
    // the loop variable is gone by the time it triggers.
    for (const SortMode mode : FolderMenus::sortModes(m_list)) {
        QAction *action = addAction(SortCommands::modeTitle(mode));
        action->setCheckable(true);
        action->setChecked(mode == current);
        connect(action, &QAction::triggered, this, [this, mode] { m_operations.setSortMode(mode, m_list); });
    }
    addSeparator();
    QAction *save = addAction(QStringLiteral("Save Current Sort as Manual Order"));
    save->setEnabled(FolderMenus::canSaveAsManual(current));
    connect(save, &QAction::triggered, this, [this] { m_operations.saveCurrentSortAsManual(m_list); });
}
