/*
 * Turns four standard keys into web page actions; only Paste first lets the view try the clipboard
 * as a picture.
 */
#include "Editor/PageEdits.h"

#include "Editor/EditorWebView.h"

namespace PageEdits {

void run(EditorWebView &view, QKeySequence::StandardKey action)
{
    switch (action) {
    case QKeySequence::Cut:
        view.triggerPageAction(QWebEnginePage::Cut);
        break;
    case QKeySequence::Copy:
        view.triggerPageAction(QWebEnginePage::Copy);
        break;
    case QKeySequence::Paste:
        // False also covers a view without a controller, so the engine's ordinary paste still runs
        // then.
        if (!view.pasteImageIfPresent())
            view.triggerPageAction(QWebEnginePage::Paste);
        break;
    case QKeySequence::SelectAll:
        view.triggerPageAction(QWebEnginePage::SelectAll);
        break;
    default:
        break;
    }
}

} // namespace PageEdits
