// The sidebar's library rows as palette commands: "Show To-dos" and "Show Tags".
#include "App/Library/Selection.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SidebarItem.h"

void Selection::registerWith(AppServices &services)
{
    services.commands.add({.id = "view.todos", .title = "Show To-dos", .paletteRank = 60,
                           .run = [this] { setSidebarSelection(SidebarItem::todos()); }});
    services.commands.add({.id = "view.tags", .title = "Show Tags", .paletteRank = 70,
                           .run = [this] { setSidebarSelection(SidebarItem::tags()); }});
}
