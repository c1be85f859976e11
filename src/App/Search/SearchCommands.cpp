// The search's command: "Search All Notes…" in the Edit menu's find group and the palette.
#include "App/Search/SearchController.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

void SearchController::registerWith(AppServices &services)
{
    services.commands.add({.id = "find.allNotes", .title = "Search All Notes…", .shortcut = "Ctrl+Shift+F",
                           .place = {"Edit", {}, 250}, .paletteRank = 100, .paletteTitle = "Search All Notes",
                           .run = [this] { setFocusRequested(true); }});
}
