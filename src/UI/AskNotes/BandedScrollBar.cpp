#include "UI/AskNotes/BandedScrollBar.h"

#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {}

void BandedScrollBar::paintEvent(QPaintEvent *event)
{
    // Hovered or pressed parts are known only to the stock paint; those moments are short and rare.
    if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        QScrollBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    // Each band is drawn whole into an image of its own and then copied: a clip would have the engine take
    // another path for the style's gradient lines, which colours them differently. Fills are split by rows, so
    // a bar lying down is one band already.
    const QRect whole = event->rect();
    const qreal ratio = devicePixelRatioF();
    for (int top = whole.top(); top <= whole.bottom(); top += bandRows) {
        const int rows = std::min(bandRows, whole.bottom() + 1 - top);
        QImage band(QSize(width(), rows) * ratio, QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(ratio);
        band.fill(Qt::transparent);
        {
            QPainter bandPainter(&band);
            bandPainter.translate(0, -top);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &bandPainter, this);
        }
        painter.drawImage(QPoint(0, top), band);
    }
}
