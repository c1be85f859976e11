/*
 * Draws each symbol from strokes and fills laid out on a 16 by 16 grid, which paint() maps onto
 * the caller's box, so the coordinates in the branches are grid units and not pixels. SymbolView
 * keeps a name and a colour, and its paint event hands both to paint() with the widget's own
 * rectangle. The painter's state is saved before the mapping and restored after the drawing, so a
 * new branch must not return early.
 */
#include "UI/Recording/RecordingSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace RecordingSymbols {

namespace {

// A microphone on a 16-unit square: capsule, cradle and stand.
void microphone(QPainter &p, const QColor &colour, bool filled)
{
    p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
    p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8.5), 2.5, 2.5);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: from
    // 180 on through another 180 is the lower half. The arc's lowest point is y = 4 + 9 = 13,
    // where the stand begins.
    p.drawArc(QRectF(3.5, 4, 9, 9), 180 * 16, 180 * 16);
    p.drawLine(QPointF(8, 13), QPointF(8, 15));
}

} // namespace

void paint(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Pen widths scale too: in a 32 px box a 1.4 stroke comes out 2.8 px wide.
    painter.scale(box.width() / 16.0, box.height() / 16.0);
    QPainter &p = painter;
    if (symbol == u"record.circle") {
        p.setPen(QPen(colour, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    } else if (symbol == u"stop.circle.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(5.25, 5.25, 5.5, 5.5), 1, 1);
    } else if (symbol == u"mic.fill") {
        microphone(p, colour, true);
    } else if (symbol == u"mic.slash") {
        microphone(p, colour, false);
        p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 2), QPointF(14, 14));
    } else if (symbol == u"speaker.wave.2.fill") {
        QPainterPath cone;
        cone.moveTo(1.5, 6);
        cone.lineTo(4.5, 6);
        cone.lineTo(8, 2.5);
        cone.lineTo(8, 13.5);
        cone.lineTo(4.5, 10);
        cone.lineTo(1.5, 10);
        cone.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(cone);
        p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // From -60 to +60 degrees the arc bulges to the right, away from the cone.
        p.drawArc(QRectF(6, 5, 6, 6), -60 * 16, 120 * 16);
        p.drawArc(QRectF(5, 2.5, 10, 11), -60 * 16, 120 * 16);
    } else if (symbol == u"waveform") {
        p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        const qreal heights[] = {3, 8, 12, 6, 10, 4};
        for (int i = 0; i < 6; ++i) {
            // Six bars centred on y = 8, from x = 2 to 2 + 5 * 2.4 = 14.
            const qreal x = 2 + i * 2.4;
            p.drawLine(QPointF(x, 8 - heights[i] / 2), QPointF(x, 8 + heights[i] / 2));
        }
    } else if (symbol == u"xmark") {
        p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(4, 4, 8, 8));
    }
    painter.restore();
}

} // namespace RecordingSymbols

SymbolView::SymbolView(const QString &symbol, int size, QWidget *parent) : QWidget(parent), m_symbol(symbol)
{
    setFixedSize(size, size);
}

void SymbolView::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The fallback is looked up at each paint, so a view without its own colour follows a changed
    // palette.
    const QColor colour = m_colour.isValid() ? m_colour : palette().color(QPalette::PlaceholderText);
    RecordingSymbols::paint(painter, m_symbol, QRectF(rect()), colour);
}
