#pragma once

#include <QObject>
#include <QPointer>

class LibraryUndo;
class QWidget;

// Tells the library undo what has the keyboard focus (the editor page, another text field, or neither), so
// Undo and Redo act on the text being typed and the Edit menu says plain "Undo" meanwhile.
// Thread: main thread only. Failure: none; a widget it does not know counts as no text focus.
class TextFocusTracker : public QObject {
    Q_OBJECT
public:
    // `editorView` is the editor page's web view; every widget inside it counts as the editor.
    TextFocusTracker(LibraryUndo &undo, QWidget *editorView, QObject *parent = nullptr);
    ~TextFocusTracker() override;

    static bool isTextInput(const QWidget *widget);

private:
    LibraryUndo &m_undo;
    QPointer<QWidget> m_editorView;
};
