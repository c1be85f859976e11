#include "UI/Recording/RecordingViews.h"

#include "App/Shell/AppModel.h"
#include "UI/Recording/RecordingSheets.h"
#include "UI/Recording/TranscriptWindow.h"

namespace RecordingViews {

void install(ViewHost &host, AppModel &model, RecordingController &recorder)
{
    RecordingSheets::install(host, model, recorder);
    TranscriptWindow::install(host, recorder, model.window());
}

} // namespace RecordingViews
