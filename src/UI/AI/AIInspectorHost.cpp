#include "UI/AI/AIInspectorHost.h"

#include "AI/Service/ClaudeService.h"
#include "AI/Service/NotebookAIMenu.h"
#include "AI/Service/PanelStatus.h"
#include "App/Core/WindowState.h"
#include "UI/AI/AIConsentCard.h"
#include "UI/AI/ProviderSetupView.h"
#include "UI/AI/StatusDot.h"
#include "UI/ViewHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AIInspectorHost::AIInspectorHost(ClaudeService &claude, WindowState &window, Prefs &prefs,
                                 std::function<void()> openConnectAI, QWidget *parent)
    : QWidget(parent), m_claude(claude), m_window(window), m_prefs(prefs)
{
    setObjectName(QStringLiteral("aiInspectorHost"));
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(12, 8, 12, 8);
    m_stack->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    m_dot = new StatusDot(this);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("aiInspectorName"));
    header->addWidget(m_dot, 0, Qt::AlignVCenter);
    header->addWidget(m_name, 1);
    m_stack->addLayout(header);

    m_pause = new QLabel(this);
    m_pause->setObjectName(QStringLiteral("aiPauseLine"));
    m_pause->setWordWrap(true);
    QPalette orange = m_pause->palette();
    orange.setColor(QPalette::WindowText, QColor(0xF5, 0x9E, 0x0B));
    m_pause->setPalette(orange);
    m_stack->addWidget(m_pause);

    m_setup = new ProviderSetupView(claude, std::move(openConnectAI), this);
    m_stack->addWidget(m_setup, 1);
    m_stack->addStretch(0);

    for (auto signal : {&ClaudeService::statusChanged, &ClaudeService::providerChanged, &ClaudeService::pauseChanged,
                        &ClaudeService::limitNoticeChanged, &ClaudeService::settingsVersionChanged})
        connect(&claude, signal, this, &AIInspectorHost::refresh);
    m_pauseCheck.setInterval(std::chrono::seconds(15));
    connect(&m_pauseCheck, &QTimer::timeout, this, &AIInspectorHost::refresh);
    connect(&claude.consentPrompt(), &AIConsentPrompt::pendingChanged, this, &AIInspectorHost::showQuestion);
    connect(&window, &WindowState::paletteChanged, this, &AIInspectorHost::showQuestion);
    refresh();
    showQuestion();
}

void AIInspectorHost::install(ViewHost &host, ClaudeService &claude, WindowState &window, Prefs &prefs)
{
    host.install(ViewHost::Place::inspector,
                 new AIInspectorHost(claude, window, prefs, [&host] { host.openWindow(QStringLiteral("connect-ai")); }));
}

void AIInspectorHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The start's check may not have run yet (or its answer was dropped): whoever looks gets one.
    if (std::holds_alternative<ClaudeCLI::Checking>(m_claude.status()))
        m_claude.checkStatus();
}

void AIInspectorHost::refresh()
{
    const QString name = m_claude.providerName();
    m_dot->setStatus(m_claude.status(), name);
    m_name->setText(name);
    const std::optional<QString> paused = pauseLine(m_claude);
    m_pause->setText(paused.value_or(QString()));
    m_pause->setVisible(paused.has_value());
    if (paused && !m_pauseCheck.isActive())
        m_pauseCheck.start();
    else if (!paused)
        m_pauseCheck.stop();
    const PanelStatus::Shown shown =
        PanelStatus::shown(m_claude.status(), m_claude.consentPrompt().pending().has_value());
    m_setup->setVisible(shown.setup);
}

void AIInspectorHost::showQuestion()
{
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    const std::optional<ConsentParty> pending = m_claude.consentPrompt().pending();
    if (pending) {
        m_card = new AIConsentCard(m_claude.consentPrompt(), *pending, m_prefs, m_window.palette(), this);
        // Under the name and the pause line, above the setup card.
        m_stack->insertWidget(2, m_card);
        // The question is what the user must answer: the column comes into view.
        m_window.setShowClaudePanel(true);
    }
    refresh();
}
