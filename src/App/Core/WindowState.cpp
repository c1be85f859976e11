/*
 * Holds the window's state and emits a signal only when assignChanged() returns true, so listeners
 * can set values back without looping. The panel's visibility and tab go through the preferences;
 * the other fields start from their defaults with each new object.
 */
#include "App/Core/WindowState.h"

#include "App/Core/Observed.h"
#include "Platform/Setting.h"

namespace {
const Setting<bool> kShowPanel{"showClaudePanel", true};
const Setting<QString> kPanelTab{"claudePanelTab", QString()};
}

WindowState::WindowState(Prefs &prefs, QObject *parent) : QObject(parent), m_prefs(prefs)
{
    m_showClaudePanel = kShowPanel.read(m_prefs);
}

void WindowState::setShowClaudePanel(bool show)
{
    // Written before the comparison, so the preference is stored even when the value in memory
    // already matches.
    kShowPanel.write(m_prefs, show);
    if (assignChanged(m_showClaudePanel, show))
        Q_EMIT showClaudePanelChanged();
}

void WindowState::showAdvice()
{
    setShowClaudePanel(true);
    // No member mirrors the tab and no signal here tells of it; the preference is its only record.
    kPanelTab.write(m_prefs, QStringLiteral("advice"));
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

void WindowState::setTemplateOfferPageID(const std::optional<QString> &id)
{
    if (assignChanged(m_templateOfferPageID, id))
        Q_EMIT templateOfferPageIDChanged();
}
