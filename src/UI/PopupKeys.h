#pragma once

class QWidget;

// Outside a dialog Qt's push buttons leave Return to their window, so a popup's buttons answered Space but not
// the Return a keyboard user presses on them. This makes Return (and Enter) press whichever push or tool button
// of the popup has the keyboard; every other key, and Return anywhere else, goes on as before.
// Thread: main thread only. Failure: none.
namespace PopupKeys {

// Lasts as long as the popup: the watcher is the popup's child.
void pressFocusedButtonOnReturn(QWidget *popup);

} // namespace PopupKeys
