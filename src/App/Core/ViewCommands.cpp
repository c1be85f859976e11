// The View menu's commands of the window state and the appearance: the AI panel's item and the two theme
// switches, all of them palette rows too.
#include "App/Core/AppServices.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/WindowState.h"

void WindowState::registerWith(AppServices &services)
{
    services.commands.add({.id = "view.aiPanel", .title = "Show AI Panel", .shortcut = "Alt+Shift+C",
                           .place = {"View", {}, 10}, .paletteRank = 120, .titleNow = [this] {
                               return showClaudePanel() ? QStringLiteral("Hide AI Panel") : QStringLiteral("Show AI Panel");
                           },
                           .run = [this] { setShowClaudePanel(!showClaudePanel()); }});
    services.commands.refreshOn(QStringLiteral("view.aiPanel"), this, &WindowState::showClaudePanelChanged);
}

void AppearanceSettings::registerWith(AppServices &services)
{
    services.commands.add({.id = "view.switchTheme", .title = "Switch Theme", .place = {"View", {}, 210},
                           .paletteRank = 160, .run = [this] { switchTheme(systemIsDark()); }});
    services.commands.add({.id = "view.lightDark", .title = "Switch Light / Dark", .place = {"View", {}, 220},
                           .paletteRank = 170, .run = [this] { switchLightDark(); }});
}
