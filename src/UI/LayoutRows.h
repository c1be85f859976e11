#pragma once

#include <QLayout>
#include <QWidget>

// Empties a layout whose rows are rebuilt from a model. The widgets go later, since one of them may be inside
// its own click, and are hidden now, so that nothing shows or is found until they have gone.
// Thread: main thread only. Failure: none.
inline void clearRows(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Shows at once the rows just added to a shown owner's layout. A layout shows them a moment later, and until
// then the owner has no rows at all for a click, a screen reader or the keyboard's place to land on.
inline void showRowsNow(QWidget *owner, QLayout *layout)
{
    if (!owner->isVisible())
        return;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget *row = layout->itemAt(i)->widget())
            row->show();
}
