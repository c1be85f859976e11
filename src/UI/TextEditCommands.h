#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>

class CommandRegistry;
class QWidget;

// The Edit menu's pasteboard group: Cut, Copy, Paste and Select All act on whatever has the keyboard focus,
// a text field of the window or the editor page. Their chords stay the focused widget's own, as they always
// were; the items run when chosen from the menu. This layer never links the web engine, so the page's part
// is asked for through pageEditRequested, which the launch connects to the web view's own edit actions.
// Thread: main thread only. Failure: none; with nothing that edits text focused, the items do nothing.
class TextEditCommands : public QObject {
    Q_OBJECT
public:
    // `editorView` is the editor page's web view; every widget inside it counts as the page.
    TextEditCommands(CommandRegistry &commands, QWidget *editorView, QObject *parent = nullptr);

Q_SIGNALS:
    // The editor page has the keyboard: it should cut, copy, paste or select all (QKeySequence::Cut, …).
    void pageEditRequested(QKeySequence::StandardKey action);

private:
    void edit(QKeySequence::StandardKey action, const char *slot);

    QPointer<QWidget> m_editorView;
};
