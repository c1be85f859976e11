#pragma once

class AppModel;
class ViewHost;

namespace SettingsViews {
// The Settings window's part of the window layer: its General, Appearance and Search panes, and the window
// itself, made from every pane the features added, over the main window.
// Thread: main thread only. Failure: none.
void install(ViewHost &host, AppModel &model);
} // namespace SettingsViews
