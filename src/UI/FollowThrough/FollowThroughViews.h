#pragma once

class AIFeatures;
class AppModel;
class ViewHost;

// The views of the work during and after a call: the follow-up and share-recap buttons with their sheets.
// Thread: main thread only. Failure: none.
namespace FollowThroughViews {

void install(ViewHost &host, AppModel &model, AIFeatures &ai);

} // namespace FollowThroughViews
