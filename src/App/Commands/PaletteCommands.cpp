// The palette's own command: "Command Palette…" in the View menu. Its chord reaches it from the editor page,
// whose web engine would otherwise take Ctrl+K as "delete to the end of the line".
#include "App/Commands/PaletteModel.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

void PaletteModel::registerWith(AppServices &services)
{
    services.commands.add({.id = "view.palette", .title = "Command Palette…", .shortcut = "Ctrl+K",
                           .place = {"View", {}, 20}, .keyFocus = KeyFocus::commandFirst,
                           .run = [this] { setShown(!isShown()); }});
}
