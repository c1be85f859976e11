// The find bar's commands: the first four of the Edit menu's find group, two of them palette rows.
#include "App/Editing/FindBar.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

// The commands capture `this`, so the bar has to live as long as they can be run.
void FindBar::registerWith(AppServices &services)
{
    CommandRegistry &commands = services.commands;
    // The four places 210 to 240 stay within one hundred, which keeps them in one group: the menu
    // bar reads a new hundred as a divider.
    commands.add({.id = "find.page", .title = "Find in Page…", .shortcut = "Ctrl+F", .place = {"Edit", {}, 210},
                  .paletteRank = 80, .paletteTitle = "Find in Page", .run = [this] { showFind(false); }});
    commands.add({.id = "find.replace", .title = "Find and Replace…", .shortcut = "Ctrl+Alt+F",
                  .place = {"Edit", {}, 220}, .paletteRank = 90, .paletteTitle = "Find and Replace",
                  .run = [this] { showFind(true); }});
    // Runs even when nothing matches, as findNext itself checks only for an editor.
    commands.add({.id = "find.next", .title = "Find Next", .shortcut = "Ctrl+G", .place = {"Edit", {}, 230},
                  .run = [this] { findNext(); }});
    commands.add({.id = "find.previous", .title = "Find Previous", .shortcut = "Ctrl+Shift+G",
                  .place = {"Edit", {}, 240}, .run = [this] { findPrevious(); }});
}
