/*
 * Flows items from left to right and wraps them into rows. One routine, arrange, does both the
 * measuring and the placing, so the height reported for a width agrees with the rows that are then
 * laid out.
 */
#include "UI/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(int spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, and takeAt(0) returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items << item;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize FlowLayout::sizeHint() const
{
    // With no width offered the layout asks for a row of 400.
    return {400, heightForWidth(400)};
}

QSize FlowLayout::minimumSize() const
{
    QSize widest;
    for (const QLayoutItem *item : m_items)
        widest = widest.expandedTo(item->minimumSize());
    return widest;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool place) const
{
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // The first item of a row never wraps, so one wider than the rectangle does not leave an
        // empty row above it.
        const QSize size = item->sizeHint();
        // The gap after the previous item counts: an item wraps when it would not fit together with it.
        if (x > rect.x() && x + size.width() > rect.x() + rect.width()) {
            x = rect.x();
            y += rowHeight + m_spacing;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + m_spacing;
    }
    // Three items of 40 by 20 in a width of 100 with spacing 2: the third would end at 124, so it
    // starts a row at y 22 and the height is 42.
    return y + rowHeight - rect.y();
}
