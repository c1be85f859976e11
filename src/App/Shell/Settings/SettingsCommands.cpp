#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SceneRegistry.h"
#include "App/Shell/Settings/SettingsScene.h"

void SettingsScene::registerWith(AppServices &services)
{
    // The window sizes itself to its pane once made; this is where it starts.
    services.scenes.add({sceneID, QStringLiteral("Settings"), {600, 480}, {}});
    // Not in the palette: its fixed list of commands stays as it is. The page keeps no use for the chord, so
    // it reaches the command from the editor too.
    services.commands.add({.id = "app.settings", .title = "Settings…", .shortcut = "Ctrl+,",
                           .place = {"Edit", {}, 900}, .keyFocus = KeyFocus::commandFirst,
                           .run = [&scenes = services.scenes] { scenes.open(sceneID); }});
}
