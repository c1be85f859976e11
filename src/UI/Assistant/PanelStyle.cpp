#include "UI/Assistant/PanelPeers.h"

#include <QApplication>

namespace PanelStyle {

QFont font(qreal scale, bool bold)
{
    QFont f = QApplication::font();
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * scale);
    else
        f.setPixelSize(qMax(8, qRound(f.pixelSize() * scale)));
    f.setBold(bold);
    return f;
}

QPushButton *linkButton(const QString &title, const ThemePalette &palette, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(caption());
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; text-align: left; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(ThemePalette::cssHex(palette.accent), ThemePalette::cssHex(palette.secondary)));
    return button;
}

} // namespace PanelStyle
