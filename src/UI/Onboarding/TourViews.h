#pragma once

class AIFeatures;
class AppModel;
class ViewHost;

// The guided tour and the keyboard shortcuts sheet: their sheet views and the commands that show them
// (View ▸ Keyboard Shortcuts, View and Help ▸ Guided Tour).
// Thread: main thread only. Failure: none of its own.
namespace TourViews {
void install(ViewHost &host, AppModel &model, AIFeatures &ai);
} // namespace TourViews
