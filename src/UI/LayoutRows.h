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
