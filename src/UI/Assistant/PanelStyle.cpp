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
    recolourLinkButton(button, palette);
    return button;
}

QPushButton *addToNoteButton(const QString &item, const ThemePalette &palette, QWidget *parent)
{
    QPushButton *button = linkButton(QStringLiteral("+ Add"), palette, parent);
    button->setAccessibleName(QStringLiteral("Add to the note: ") + item);
    return button;
}

void recolourLinkButton(QPushButton *button, const ThemePalette &palette)
{
    button->setStyleSheet(textButtonSheet(colour(palette.accent), colour(palette.accent)) +
                          QStringLiteral("QPushButton:disabled { color: %1; }").arg(ThemePalette::cssHex(palette.secondary)));
}

QString textButtonSheet(const QColor &text, const QColor &focus)
{
    // In place of the style's ring: that ring follows the words' own box and was drawn over their first and
    // last letters.
    return QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 4px; padding: 0 2px;"
                          " color: %1; text-align: left; outline: none; }"
                          "QPushButton:focus { border-color: %2; }")
        .arg(text.name(), focus.name());
}

void recolour(QWidget *widget, const QColor &colour)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    widget->setPalette(colours);
}

QPushButton *accentButton(const QString &title, const ThemePalette &palette, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    recolourAccentButton(button, palette);
    return button;
}

void recolourAccentButton(QPushButton *button, const ThemePalette &palette)
{
    // The focus frame takes the place of a frame in the fill's colour: one that appeared only with the focus ate
    // into the room the label was measured for, and cut its last letters. It is the only mark of the focus: the
    // style's ring, drawn in the fill's colour on the label's edges, ate the first and last letters too.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %1;"
                                         " border-radius: 5px; padding: 2px 12px; outline: none; }"
                                         "QPushButton:focus { border-color: %2; }"
                                         "QPushButton:disabled { background: %3; border-color: %3; }")
                              .arg(ThemePalette::cssHex(palette.accent), ThemePalette::cssHex(palette.onAccent),
                                   ThemePalette::cssHex(palette.secondary)));
}

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent, Qt::TextFormat format)
{
    auto *made = new QLabel(text, parent);
    shapeLabel(made, font, colour, format);
    return made;
}

void shapeLabel(QLabel *label, const QFont &font, const QColor &colour, Qt::TextFormat format)
{
    label->setTextFormat(format);
    label->setWordWrap(true);
    label->setFont(font);
    if (colour.isValid())
        recolour(label, colour);
}

QFont weighted(QFont font, qreal scale, bool semibold)
{
    font.setPointSizeF(font.pointSizeF() * scale);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace PanelStyle
