/*
 * Filters the whole application's events for shortcut overrides bound for the editor view or a
 * widget inside it, and keeps one chord from being claimed there.
 */
#include "UI/EditorShortcutKeeper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

EditorShortcutKeeper::EditorShortcutKeeper(QWidget *editorView, QObject *parent)
    : QObject(parent), m_editorView(editorView)
{
    qApp->installEventFilter(this);
}

EditorShortcutKeeper::~EditorShortcutKeeper()
{
    qApp->removeEventFilter(this);
}

bool EditorShortcutKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride || !m_editorView)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !(widget == m_editorView || m_editorView->isAncestorOf(widget)))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The command palette's chord: the page's "delete to the end of the line" must not take it.
    if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_K)) {
        // Ignored and stopped here, the override never reaches the view, so Qt goes on to match
        // Ctrl+K as a shortcut; Ctrl+Shift+K differs and passes.
        event->ignore();
        return true;
    }
    return false;
}
