#pragma once

#include <QKeySequence>

class EditorWebView;

// The Edit menu's Cut, Copy, Paste and Select All on the editor page, through the web view's own edit
// actions; a picture on the clipboard pastes as the open page's attachment, as Ctrl+V does in the page.
// Thread: main thread only. Failure: none; another standard key does nothing.
namespace PageEdits {

void run(EditorWebView &view, QKeySequence::StandardKey action);

} // namespace PageEdits
