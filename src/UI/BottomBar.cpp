#include "UI/BottomBar.h"

#include <QHBoxLayout>
#include <QPainter>

BottomBar::BottomBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bottomBar"));
    setFixedHeight(32);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 0, 12, 0);
    m_layout->setSpacing(10);
    m_layout->addStretch(1);
}

void BottomBar::addAtStart(QWidget *view)
{
    m_layout->insertWidget(m_startCount++, view);
}

void BottomBar::addAtEnd(QWidget *view) { m_layout->addWidget(view); }

void BottomBar::paintEvent(QPaintEvent *)
{
    // Painted from the palette in force, so a change of theme needs nothing but a repaint.
    QPainter painter(this);
    painter.fillRect(rect(), palette().alternateBase());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}
