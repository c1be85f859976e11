#include "UI/AI/StatusDot.h"

#include "AI/Service/PanelStatus.h"

#include <QPainter>

namespace {
QColor colourOf(PanelStatus::DotColour colour)
{
    switch (colour) {
    case PanelStatus::DotColour::red:
        return QColor(0xE5, 0x48, 0x4D);
    case PanelStatus::DotColour::orange:
        return QColor(0xF5, 0x9E, 0x0B);
    case PanelStatus::DotColour::green:
        return QColor(0x30, 0xA4, 0x6C);
    case PanelStatus::DotColour::gray:
        break;
    }
    return QColor(0x8B, 0x8D, 0x98);
}
} // namespace

StatusDot::StatusDot(QWidget *parent) : QWidget(parent), m_colour(colourOf(PanelStatus::DotColour::gray))
{
    setObjectName(QStringLiteral("statusDot"));
    setFixedSize(8, 8);
}

void StatusDot::setStatus(const ClaudeCLI::Status &status, const QString &name)
{
    const PanelStatus::Dot dot = PanelStatus::dot(status, name);
    m_colour = colourOf(dot.colour);
    setToolTip(dot.help);
    setAccessibleDescription(dot.help);
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(rect());
}
