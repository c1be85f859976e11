// The page actions' command: "Research This" in the Page menu's open-page group.
#include "App/Operations/PageActions.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

void PageActions::registerWith(AppServices &services)
{
    services.commands.add({.id = "page.research", .title = "Research This", .shortcut = "Alt+Shift+R",
                           .place = {"Page", {}, 430}, .enabledWhen = Enabled::withOpenPage,
                           .run = [this] { researchSelection(std::nullopt); }});
}
