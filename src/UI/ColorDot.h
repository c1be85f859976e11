#pragma once

#include "App/Core/ThemePalette.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

// A filled circle of a folder's colour, the mark notebooks and colour choices show in lists and menus.
// Thread: main thread only (it paints a pixmap). Failure: none.
inline QIcon colorDot(RGBColor color, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(color));
    painter.drawEllipse(pixmap.rect());
    return QIcon(pixmap);
}
