#pragma once

#include "App/Core/ThemePalette.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

// What the meeting cards laid over the window share: the theme's colours, text tinted, a rounded card and its
// shadow. Thread: main thread only. Failure: none.
namespace MeetingCards {

inline QColor colour(RGBColor rgb) { return QColor::fromRgb(QRgb(rgb)); }

inline void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

// A soft shadow `below` pixels under the card.
inline void castShadow(QWidget *card, int below)
{
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, below);
    card->setGraphicsEffect(shadow);
}

// The card's rounded face, painted from its paint event.
inline void paintCard(QWidget *card, const QColor &fill)
{
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card->rect()), 12, 12);
    p.fillPath(shape, fill);
}

} // namespace MeetingCards
