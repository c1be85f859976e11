#include "UI/BottomBar.h"

#include "App/SheetHost.h"

#include <QHBoxLayout>
#include <QPushButton>

BottomBar::BottomBar(SheetHost &sheets, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bottomBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#bottomBar { background: palette(alternate-base); border-top: 1px solid palette(mid); }"));
    setFixedHeight(32);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);
    m_recording = new QWidget(this);
    layout->addWidget(m_recording);
    layout->addStretch(1);
    m_feedback = new QPushButton(QStringLiteral("Feedback"), this);
    m_feedback->setObjectName(QStringLiteral("feedbackButton"));
    m_feedback->setToolTip(QStringLiteral("Tell us how Velt is going"));
    m_feedback->setFocusPolicy(Qt::NoFocus);
    m_feedback->setCursor(Qt::PointingHandCursor);
    // Dark text on an amber capsule, a little lighter while pressed.
    m_feedback->setStyleSheet(QStringLiteral(
        "#feedbackButton { color: rgba(0,0,0,217); background: rgb(250,179,31); border: none; border-radius: 11px;"
        " padding: 3px 12px; font-weight: 600; }"
        "#feedbackButton:pressed { background: rgba(250,179,31,191); }"));
    layout->addWidget(m_feedback);
    connect(m_feedback, &QPushButton::clicked, &sheets, [&sheets] { sheets.setActiveSheet(AppSheet::feedback); });
}
