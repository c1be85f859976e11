#pragma once

struct AppServices;
class CommandRegistry;
class Messages;
class SceneRegistry;
class SheetHost;

// The commands, sheets and windows of the features not built yet (import, export, the AI pass and clean
// version, recording, editor layers, follow-up drafts, the shortcuts sheet, the tour, getting started,
// feedback and crash reports), registered with the titles, shortcuts, places and rules they will have, so
// the menus, the palette and the sheet host show them now. A feature that lands registers the same ids for
// real; that replaces these in their places at run time, and nothing here needs editing.
// Thread: main thread only. Failure: none.
namespace PlannedFeatures {

void registerWith(AppServices &services);
void registerCommands(CommandRegistry &commands, Messages &messages);
void registerSheets(SheetHost &sheets);
void registerScenes(SceneRegistry &scenes);

} // namespace PlannedFeatures
