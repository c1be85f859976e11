#include "UI/AI/AIBadges.h"

#include "App/Core/WindowState.h"
#include "UI/Assistant/PanelPeers.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
bool isGemini(const std::optional<QString> &providerID) { return providerID == QStringLiteral("gemini"); }
QFont badgeFont() { return PanelStyle::weighted(PanelStyle::font(0.75), 1.0, true); }
} // namespace

KeyNeededBadge::KeyNeededBadge(WindowState &window, const std::optional<QString> &providerID, bool connected,
                               QWidget *parent)
    : QWidget(parent), m_window(window)
{
    setObjectName(QStringLiteral("keyNeededBadge"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_capsule = new QLabel(title(providerID), this);
    m_capsule->setObjectName(QStringLiteral("keyNeededCapsule"));
    m_capsule->setFont(badgeFont());
    row->addWidget(m_capsule, 0, Qt::AlignVCenter);
    if (const std::optional<QString> line = walkThrough(providerID, connected)) {
        m_line = new QLabel(*line, this);
        m_line->setObjectName(QStringLiteral("keyNeededWalkThrough"));
        m_line->setFont(PanelStyle::font(0.75));
        row->addWidget(m_line, 0, Qt::AlignVCenter);
    }
    setToolTip(help(providerID, connected));
    connect(&window, &WindowState::paletteChanged, this, &KeyNeededBadge::applyPalette);
    applyPalette();
}

QString KeyNeededBadge::title(const std::optional<QString> &providerID)
{
    return isGemini(providerID) ? QStringLiteral("Free API key") : QStringLiteral("API key needed");
}

std::optional<QString> KeyNeededBadge::walkThrough(const std::optional<QString> &providerID, bool connected)
{
    if (isGemini(providerID) && !connected)
        return QStringLiteral("Velt walks you through getting it.");
    return std::nullopt;
}

QString KeyNeededBadge::help(const std::optional<QString> &providerID, bool connected)
{
    return walkThrough(providerID, connected)
        .value_or(QStringLiteral("Connects with an API key you create on the AI's website"));
}

void KeyNeededBadge::applyPalette()
{
    const QColor secondary = PanelStyle::colour(m_window.palette().secondary);
    m_capsule->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 8px;"
                                            " padding: 1px 5px; background: transparent; }")
                                 .arg(secondary.name(), PanelStyle::cssRgba(secondary, 0.5)));
    if (m_line)
        PanelStyle::recolour(m_line, secondary);
}

AIBadges::AIBadges(WindowState &window, const AIConnection &connection, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aiBadges"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (connection.isKey()) {
        m_key = new KeyNeededBadge(window, connection.presetID(), true, this);
        row->addWidget(m_key, 0, Qt::AlignVCenter);
    }
}
