#include "App/Core/WindowState.h"

#include "App/Core/Observed.h"
#include "Platform/Prefs.h"

namespace {
const QString kShowPanel = QStringLiteral("showClaudePanel");
}

WindowState::WindowState(Prefs &prefs, QObject *parent) : QObject(parent), m_prefs(prefs)
{
    m_showClaudePanel = m_prefs.boolean(kShowPanel).value_or(true);
}

void WindowState::setShowClaudePanel(bool show)
{
    m_prefs.set(kShowPanel, show);
    if (assignChanged(m_showClaudePanel, show))
        Q_EMIT showClaudePanelChanged();
}

void WindowState::showAdvice()
{
    setShowClaudePanel(true);
    m_prefs.set(QStringLiteral("claudePanelTab"), QStringLiteral("advice"));
}

void WindowState::setPalette(const ThemePalette &palette)
{
    if (assignChanged(m_palette, palette))
        Q_EMIT paletteChanged();
}

void WindowState::setFocusTitleRequested(bool requested)
{
    if (assignChanged(m_focusTitleRequested, requested))
        Q_EMIT focusTitleRequestedChanged();
}

void WindowState::setFreshPageID(const std::optional<QString> &id)
{
    if (assignChanged(m_freshPageID, id))
        Q_EMIT exampleLinkChanged();
}

void WindowState::setExampleLinkHidden(bool hidden)
{
    if (assignChanged(m_exampleLinkHidden, hidden))
        Q_EMIT exampleLinkChanged();
}
