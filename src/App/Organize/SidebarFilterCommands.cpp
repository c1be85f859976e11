// The section finder's command: "Find Section…", last of the Edit menu's find group, and a palette row.
#include "App/Organize/SidebarFilter.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

void SidebarFilter::registerWith(AppServices &services)
{
    services.commands.add({.id = "find.section", .title = "Find Section…", .shortcut = "Ctrl+Shift+J",
                           .place = {"Edit", {}, 260}, .paletteRank = 110, .paletteTitle = "Find Section",
                           .run = [this] { setFocusRequested(true); }});
}
