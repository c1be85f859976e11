#pragma once

class AIFeatures;
class AppModel;
class ViewHost;

// The composition root of the window's views: every feature's UI part is made here and installed through
// the host, one call each (its views in the window's places, its menus, its sheets' and windows' views).
// A new feature with a UI adds its line here; an AI feature's views come from the AI root's feature.
// Thread: main thread only. Failure: none.
namespace UIFeatures {

void install(ViewHost &host, AppModel &model, AIFeatures &ai);

} // namespace UIFeatures
