#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class CommandRegistry;
class QWidget;

// Whose a chord is while text has the keyboard, as each command's key focus states it. A command that puts
// text first (Delete, Ctrl+Z, Ctrl+C) leaves its chord to a focused text field or the editor page. One that
// puts itself first (Ctrl+K) gets its chord even from the editor page, whose web engine would otherwise claim
// some of the window's chords for its own editing (Ctrl+K deletes to the end of the line there, as on many
// Linux desktops) and lose text the user never meant to delete. Everything else is as Qt decides.
// Thread: main thread only. Failure: none; a chord no command holds is left alone.
class ShortcutKeeper : public QObject {
    Q_OBJECT
public:
    ShortcutKeeper(CommandRegistry &commands, QWidget *editorView, QObject *parent = nullptr);
    ~ShortcutKeeper() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void learnChords();

    CommandRegistry &m_commands;
    QPointer<QWidget> m_editorView;
    // The chords of commands whose key focus is not the standard one, by their combined key code.
    QHash<int, bool> m_commandFirst;
    bool m_learnt = false;
};
