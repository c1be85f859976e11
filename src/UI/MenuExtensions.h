#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

// What features add to the window's context menus: the page menu of a row in the page list and the menu of
// a notebook, section group or section in the sidebar. Each addition is asked for its items every time such
// a menu opens, with the id of the item the menu is for, and appends them at the menu's end.
// Thread: main thread only. Failure: none; a menu opened outside a window that has these adds nothing.
class MenuExtensions : public QObject {
    Q_OBJECT
public:
    enum class Menu { page, folder };
    using Items = std::function<void(QMenu *menu, const QString &id)>;

    using QObject::QObject;

    void add(Menu menu, Items items);
    // Appends to `target` what the features added to the `menu` of the window that `from` is in.
    static void extend(const QWidget *from, Menu menu, QMenu *target, const QString &id);

private:
    QList<std::pair<Menu, Items>> m_items;
};
