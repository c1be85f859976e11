#pragma once

#include "App/Organize/PageContextMenuModel.h"

#include <QMenu>

// The page menu of a row, drawn from the entries its headless model gives when it opens.
// Thread: main thread only. Failure: none of its own (an entry's operation reports its own failures).
class PageContextMenu : public QMenu {
    Q_OBJECT
public:
    PageContextMenu(const QList<PageMenuEntry> &entries, QWidget *parent = nullptr);

    // The action with this title, in this menu or its submenus.
    QAction *action(const QString &title) const;

    // Adds the entries to a menu; the folder menu's "Move To" is drawn by it too.
    static void fill(QMenu *menu, const QList<PageMenuEntry> &entries);
};
