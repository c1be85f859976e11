#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

// Keys the window system still sends to a popup of the window (a menu, the command palette) after it closed:
// the popup held the keyboard until the window system learnt of the closing, so on a busy machine the keys
// typed right after the choice that closed it arrive there, where a hidden widget would swallow them. They
// go on to the window as if typed there, to wherever the choice put the keyboard (an editor holding typing
// while its page loads, a new page's title); a chord runs the window's command of that shortcut.
// Thread: main thread only. Failure: none of its own.
class KeysAfterClosing : public QObject {
    Q_OBJECT
public:
    // Watches the application's keys for as long as `window` lives.
    static void install(QWidget &window);

    // Runs the command of `window` whose shortcut `key` is; false when it is none.
    static bool runShortcut(QWidget &window, const QKeyEvent *key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KeysAfterClosing(QWidget &window);

    QWidget &m_window;
};
