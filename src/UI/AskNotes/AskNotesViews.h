#pragma once

class AIFeatures;
class AppModel;
class ViewHost;

// The views of asking the library and summing chosen notes up: the notes summary sheet.
// Thread: main thread only. Failure: none.
namespace AskNotesViews {

void install(ViewHost &host, AppModel &model, AIFeatures &ai);

} // namespace AskNotesViews
