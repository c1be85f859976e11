#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SceneRegistry.h"
#include "App/Shell/Settings/SettingsScene.h"

void SettingsScene::registerWith(AppServices &services)
{
    // One size whichever tab shows, within the screen: a pane taller than it scrolls.
    services.scenes.add({sceneID, QStringLiteral("Settings"), {600, 620}, {}});
    // Last in the palette, where someone looking for it types its name. The page keeps no use for the chord,
    // so it reaches the command from the editor too.
    services.commands.add({.id = "app.settings", .title = "Settings…", .shortcut = "Ctrl+,",
                           .place = {"Edit", {}, 900}, .paletteRank = 410, .keyFocus = KeyFocus::commandFirst,
                           .run = [&scenes = services.scenes] { scenes.open(sceneID); }});
}
