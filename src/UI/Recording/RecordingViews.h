#pragma once

class AppModel;
class RecordingController;
class ViewHost;

// The recorder's views in the main window's places: its sheets, the save panel of kept audio and the transcript
// window. One line of UIFeatures.
// Thread: main thread only. Failure: none.
namespace RecordingViews {

void install(ViewHost &host, AppModel &model, RecordingController &recorder);

} // namespace RecordingViews
