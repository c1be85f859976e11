/*
 * Stores callbacks by menu kind and, when a menu is extended, runs the matching ones in the order
 * they were added.
 */
#include "UI/MenuExtensions.h"

#include <QMenu>
#include <QWidget>

void MenuExtensions::add(Menu menu, Items items) { m_items << std::pair{menu, std::move(items)}; }

void MenuExtensions::extend(const QWidget *from, Menu menu, QMenu *target, const QString &id)
{
    const QWidget *window = from ? from->window() : nullptr;
    // Only a direct child of the window is found; one parented deeper adds nothing.
    const auto *extensions = window ? window->findChild<MenuExtensions *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!extensions)
        return;
    bool first = true;
    for (const auto &[kind, items] : extensions->m_items) {
        if (kind != menu)
            continue;
        // One divider at most, and none in an empty menu.
        if (first && !target->isEmpty())
            target->addSeparator();
        first = false;
        items(target, id);
    }
}
