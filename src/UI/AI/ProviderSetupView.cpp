#include "UI/AI/ProviderSetupView.h"

#include "AI/Service/ClaudeService.h"
#include "AI/Service/PanelStatus.h"
#include "Platform/BuildFlavor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProviderSetupView::ProviderSetupView(ClaudeService &claude, std::function<void()> openConnectAI, QWidget *parent)
    : QScrollArea(parent), m_claude(claude)
{
    setObjectName(QStringLiteral("providerSetupView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    auto *card = new QWidget;
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    m_checkingRow = new QWidget(card);
    auto *checkingLine = new QHBoxLayout(m_checkingRow);
    checkingLine->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_checkingRow);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    m_checking = new QLabel(m_checkingRow);
    checkingLine->addWidget(spinner);
    checkingLine->addWidget(m_checking, 1);
    stack->addWidget(m_checkingRow);

    m_headline = new QLabel(card);
    QFont headline = m_headline->font();
    headline.setBold(true);
    m_headline->setFont(headline);
    m_message = new QLabel(card);
    m_message->setObjectName(QStringLiteral("providerSetupMessage"));
    m_hint = new QLabel(card);
    m_hint->setEnabled(false);
    for (QLabel *label : {m_checking, m_headline, m_message, m_hint}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    stack->addWidget(m_headline);
    stack->addWidget(m_message);
    stack->addWidget(m_hint);

    auto *buttons = new QHBoxLayout;
    m_connect = new QPushButton(QStringLiteral("Connect Another AI…"), card);
    m_connect->setObjectName(QStringLiteral("connectAnotherAI"));
    m_checkAgain = new QPushButton(QStringLiteral("Check Again"), card);
    for (QPushButton *button : {m_connect, m_checkAgain}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addStretch(1);
    setWidget(card);
    setTabOrder(m_connect, m_checkAgain);

    connect(m_connect, &QPushButton::clicked, this, [openConnectAI = std::move(openConnectAI)] {
        if (openConnectAI)
            openConnectAI();
    });
    connect(m_checkAgain, &QPushButton::clicked, &m_claude, &ClaudeService::checkStatus);
    connect(&m_claude, &ClaudeService::statusChanged, this, &ProviderSetupView::refresh);
    connect(&m_claude, &ClaudeService::providerChanged, this, &ProviderSetupView::refresh);
    refresh();
}

void ProviderSetupView::refresh()
{
    const PanelStatus::Setup shown = PanelStatus::setup(m_claude.status(), m_claude.providerName(),
                                                        m_claude.statusMessage(), BuildFlavor::appStore());
    m_checkingRow->setVisible(shown.checking);
    m_checking->setText(shown.checkingText);
    for (QLabel *label : {m_headline, m_message})
        label->setVisible(!shown.checking);
    m_hint->setVisible(!shown.checking && !shown.hint.isEmpty());
    m_headline->setText(shown.headline);
    m_message->setText(shown.message);
    m_hint->setText(shown.hint);
}
