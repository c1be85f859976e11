// The wizard's window and File ▸ Bring Your Notes… (Ctrl+Shift+I), which opens it.
#include "App/Import/BringNotesController.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SceneRegistry.h"

void BringNotesController::registerWith(AppServices &services)
{
    services.scenes.add({QStringLiteral("bring-notes"), QStringLiteral("Bring Your Notes"), {880, 640}, {780, 560}});
    // The File menu's import group, before the export submenus.
    services.commands.add({.id = QStringLiteral("file.import"), .title = QStringLiteral("Bring Your Notes\u2026"),
                           .shortcut = QStringLiteral("Ctrl+Shift+I"), .place = {QStringLiteral("File"), {}, 300},
                           .paletteRank = 310, .run = [this] { Q_EMIT windowRequested(); }});
}
