#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

// Keys the window system still sends to a popup of the window (a menu, the command palette) after it closed:
// the popup held the keyboard until the window system learnt of the closing, so on a busy machine the keys
// typed right after the choice that closed it arrive there, where a hidden widget would swallow them. They
// go on to the window as if typed there, to wherever the choice put the keyboard (an editor holding typing
// while its page loads, a new page's title); a chord runs the window's command of that shortcut. The same
// holds for a window of its own that closes itself on a choice opening a page ("Bring Your Notes" on Start
// fresh), once it is named to passOnFrom(); any other hidden window keeps its keys.
// Thread: main thread only. Failure: none of its own.
class KeysAfterClosing : public QObject {
    Q_OBJECT
public:
    // Watches the application's keys for as long as `window` lives.
    static void install(QWidget &window);

    // Runs the command of `window` whose shortcut `key` is; false when it is none.
    static bool runShortcut(QWidget &window, const QKeyEvent *key);

    // Keys that reach `closing` while it is hidden go on to `window` too; nothing when `window` has none
    // installed.
    static void passOnFrom(QWidget &window, QWidget &closing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KeysAfterClosing(QWidget &window);

    // The window whose own `hidden` is: a popup's owner, m_window for one named to passOnFrom(), else none.
    QWidget *ownerOf(QWidget *hidden) const;

    QWidget &m_window;
    QList<QPointer<QWidget>> m_closingWindows;
};
