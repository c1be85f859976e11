/*
 * Shows a widget at once, telling a deliberate hide from a widget merely not shown yet by Qt's
 * explicit show/hide flag.
 */
#include "UI/ShowNow.h"

#include <QWidget>

namespace ShowNow {

void part(QWidget *part)
{
    if (!(part->isHidden() && part->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        part->show();
}

} // namespace ShowNow
