#pragma once

#include <QWidget>

#include <functional>

class AIFeatures;
class AppModel;
class ClaudeSearch;
class ViewHost;

// Ask Notes' faces: the AI panel's "Ask Notes" tab (made through the panel's factory), the search header's
// "Ask Notes" button, which asks the search text there, and the notes summary sheet.
// Thread: main only. Failure: none of their own.
namespace AskNotesViews {

// The views that go in the window's places and sheets.
void install(ViewHost &host, AppModel &model, AIFeatures &ai);
// What the AI panel makes its "Ask Notes" tab with.
std::function<QWidget *(QWidget *parent)> libraryTab(AppModel &model, ClaudeSearch &search);
// The search header's button; shown while the AI is ready and the search text is not blank.
QWidget *searchButton(AppModel &model, ClaudeSearch &search);

} // namespace AskNotesViews
