#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The web engine claims some of the window's chords for its own text editing while the page has the keyboard
// (Ctrl+K deletes to the end of the line there, as on many Linux desktops), so the command never runs and the
// page loses text the user never meant to delete. This lets those chords through to the window's commands.
// Main thread only; it fails nothing.
class EditorShortcutKeeper : public QObject {
    Q_OBJECT
public:
    EditorShortcutKeeper(QWidget *editorView, QObject *parent = nullptr);
    ~EditorShortcutKeeper() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_editorView;
};
