/*
 * Hands the recorder's widgets, sheets and transcript window to the host, and answers for them
 * which page is being recorded. Both answers are worked out afresh from the model and the recorder
 * on each call; nothing is kept here.
 */
#include "UI/Recording/RecordingViews.h"

#include "AI/Recording/RecordingController.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/RecordingIndicator.h"
#include "UI/Recording/RecordingSheets.h"
#include "UI/Recording/TranscriptWindow.h"
#include "UI/ViewHost.h"

namespace RecordingViews {

void install(ViewHost &host, AppModel &model, RecordingController &recorder)
{
    host.install(ViewHost::Place::formatBarEnd, new RecordButton(model, recorder));
    host.install(ViewHost::Place::bottomBarStart, new RecordingIndicator(model, recorder));
    RecordingSheets::install(host, model, recorder);
    TranscriptWindow::install(host, recorder, model.window());
}

QString recordedTitle(const AppModel &model, const RecordingController &recorder)
{
    const std::optional<QString> &pageID = recorder.pageID();
    if (!pageID)
        return {};
    const LibrarySnapshot &snapshot = model.library().snapshot();
    // The recorder's page may be missing from the snapshot; the title is then empty, as it is
    // without a page.
    return snapshot.pagesByID.contains(*pageID) ? snapshot.pagesByID.value(*pageID).title : QString();
}

bool recordingIntoOpenPage(const AppModel &model, const RecordingController &recorder)
{
    const std::optional<OpenPage> &open = model.editor().openPage();
    // Matching ids are not enough: in any phase but recording the answer is false.
    return open && recorder.phase() == RecordingController::Phase::recording && recorder.pageID() == open->id;
}

} // namespace RecordingViews
