#include "UI/TitleBar.h"

#include <QApplication>
#include <QFontMetrics>

namespace TitleBar {

int widthFor(const QString &title)
{
    // Desktops draw the title a little larger than the application's text, in bold.
    QFont bold = QApplication::font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    // The icon, three buttons and the padding between them.
    constexpr int besideTheTitle = 150;
    return QFontMetrics(bold).horizontalAdvance(title) + besideTheTitle;
}

} // namespace TitleBar
