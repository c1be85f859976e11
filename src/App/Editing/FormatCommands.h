#pragma once

#include "App/Editing/FormatBarModel.h"

#include <QList>

struct AppServices;
class EditorBridge;

// The Format menu: each item sends one command name to the editor page, as the format bar does, and is
// enabled while a page is open. Thread: main thread only. Failure: the editor logs a failed call.
namespace FormatCommands {

// The menu in order; an item without a command is a divider.
const QList<FormatBarModel::MenuItem> &items();
// `editor` may be null (no editor: the commands send nothing).
void registerWith(AppServices &services, EditorBridge *editor);

} // namespace FormatCommands
