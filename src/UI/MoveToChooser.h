#pragma once

#include "App/Organize/MoveChooser.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QMenu;

// "Move To" once its places are too many for a menu: a field that narrows the places as the section finder
// does and a list that fits the screen. Up and Down move the highlight, Return or a click moves there, Escape
// closes without moving. It deletes itself when closed.
// Thread: main thread only. Failure: none of its own; the chosen move reports its own failures.
class MoveToChooser : public QDialog {
    Q_OBJECT
public:
    MoveToChooser(const QString &title, const QList<PageMenuEntry> &entries, QWidget *parent = nullptr);

    // Adds "Move To" to a menu: a submenu while its entries fit the screen the menu opens on, else an item
    // that opens the chooser (over the menu's parent, after the menu has closed).
    static void addTo(QMenu *menu, const PageMenuEntry &entry, void (*fill)(QMenu *, const QList<PageMenuEntry> &));
    // Whether `rows` menu rows of `rowHeight` (and the widest `rowWidth`) fit a screen of `available` size.
    static bool fitsInMenu(int rows, int rowHeight, int rowWidth, const QSize &available);

    QLineEdit *field() const { return m_field; }
    QListWidget *list() const { return m_list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void showHighlight();
    void chooseHighlighted();

    MoveChooser m_chooser;
    QLineEdit *m_field;
    QListWidget *m_list;
};
