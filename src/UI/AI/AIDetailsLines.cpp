#include "UI/AI/AIDetailsLines.h"

#include "AI/Backends/ModelChoice.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "App/Core/WindowState.h"
#include "UI/AI/OllamaUpgradeView.h"
#include "UI/Assistant/PanelPeers.h"

#include <QLabel>
#include <QVBoxLayout>

AIDetailsLines::AIDetailsLines(const AIStatusPeers &peers, const AIConnection &connection, QWidget *parent)
    : QWidget(parent), m_peers(peers), m_connection(connection)
{
    setObjectName(QStringLiteral("aiDetailsLines"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_models = PanelStyle::label(QString(), PanelStyle::caption(), QColor(), this);
    m_models->setObjectName(QStringLiteral("aiModelLine"));
    column->addWidget(m_models);
    m_plan = PanelStyle::label(QString(), PanelStyle::caption(), QColor(), this);
    m_plan->setObjectName(QStringLiteral("aiPlanNote"));
    column->addWidget(m_plan);
    if (connection.kind() == AIConnection::Case::ollama && peers.upgrade) {
        m_upgrade = new OllamaUpgradeView(*peers.upgrade, peers.window, this);
        column->addWidget(m_upgrade);
        connect(peers.upgrade, &OllamaUpgrade::stateChanged, this, &AIDetailsLines::refresh);
    }
    connect(&peers.claude, &ClaudeService::statusChanged, this, &AIDetailsLines::refresh);
    connect(&peers.claude, &ClaudeService::settingsVersionChanged, this, &AIDetailsLines::refresh);
    connect(&peers.window, &WindowState::paletteChanged, this, &AIDetailsLines::refresh);
    refresh();
}

bool AIDetailsLines::isEmpty() const
{
    return m_models->isHidden() && m_plan->isHidden() && (!m_upgrade || m_upgrade->isHidden());
}

void AIDetailsLines::refresh()
{
    const ModelChoice choice(m_peers.prefs);
    const QColor secondary = PanelStyle::colour(m_peers.window.palette().secondary);
    const std::pair<QLabel *, std::optional<QString>> lines[] = {{m_models, choice.line(m_connection)},
                                                                  {m_plan, choice.planNote(m_connection)}};
    for (const auto &[label, text] : lines) {
        label->setText(text.value_or(QString()));
        label->setVisible(text.has_value() && !text->isEmpty());
        PanelStyle::recolour(label, secondary);
    }
}
