#include "UI/AI/AIConsentCard.h"

#include "App/Core/ThemePalette.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AIConsentCard::AIConsentCard(AIConsentPrompt &prompt, const ConsentParty &party, const Prefs &prefs,
                             const ThemePalette &palette, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("aiConsentCard"));
    setStyleSheet(QStringLiteral("#aiConsentCard { background: %1; border-radius: 10px; }")
                      .arg(QColor::fromRgb(palette.card).name()));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    if (const QIcon hand = QIcon::fromTheme(QStringLiteral("security-high")); !hand.isNull()) {
        auto *icon = new QLabel(this);
        icon->setPixmap(hand.pixmap(16, 16));
        heading->addWidget(icon, 0, Qt::AlignTop);
    }
    auto *title = new QLabel(AIConsent::title(party, prefs), this);
    title->setObjectName(QStringLiteral("aiConsentTitle"));
    title->setWordWrap(true);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    QPalette accent = title->palette();
    accent.setColor(QPalette::WindowText, QColor::fromRgb(palette.accent));
    title->setPalette(accent);
    // At most two lines, as a heading.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    heading->addWidget(title, 1);
    stack->addLayout(heading);

    auto *message = new QLabel(AIConsent::message(party, prefs));
    message->setObjectName(QStringLiteral("aiConsentMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(message);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMaximumHeight(150);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    message->setAutoFillBackground(false);
    stack->addWidget(scroll);

    auto *row = new QHBoxLayout;
    m_notNow = new QPushButton(QStringLiteral("Not Now"), this);
    m_allow = new QPushButton(QStringLiteral("Allow"), this);
    m_allow->setObjectName(QStringLiteral("aiConsentAllow"));
    m_allow->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; padding: 4px 14px; }")
                               .arg(QColor::fromRgb(palette.accent).name(), QColor::fromRgb(palette.onAccent).name()));
    for (QPushButton *button : {m_notNow, m_allow}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    row->addWidget(m_notNow);
    row->addStretch(1);
    row->addWidget(m_allow);
    stack->addLayout(row);
    setTabOrder(m_notNow, m_allow);

    connect(m_notNow, &QPushButton::clicked, &prompt, &AIConsentPrompt::notNow);
    connect(m_allow, &QPushButton::clicked, &prompt, &AIConsentPrompt::allow);
}
