#pragma once

#include <QString>

class AppModel;
class RecordingController;
class ViewHost;

// The recorder's views in the main window: the record button at the format bar's end, the recording indicator
// at the start of the bottom bar, its sheets, the save panel of kept audio and the transcript window. One line
// of UIFeatures.
// Thread: main thread only. Failure: none of their own; every action is one of the recorder's requests,
// which say in the status line what they could not do.
namespace RecordingViews {

void install(ViewHost &host, AppModel &model, RecordingController &recorder);

// The title of the page being recorded into, from the library as it is now; empty when there is no such page.
QString recordedTitle(const AppModel &model, const RecordingController &recorder);
// Whether the recorder is recording into the page open in the editor.
bool recordingIntoOpenPage(const AppModel &model, const RecordingController &recorder);

} // namespace RecordingViews
