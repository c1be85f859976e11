/*
 * Links the application's keyboard focus to the library undo in both directions. The undo object
 * asks through a callback what kind of widget has the focus, and is told whenever the focus moves.
 * In return its signal for a text field is carried out on the widget focused at that moment.
 * Nothing about the focus is cached here.
 */
#include "UI/TextFocusTracker.h"

#include "App/Editing/LibraryUndo.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

TextFocusTracker::TextFocusTracker(LibraryUndo &undo, QWidget *editorView, QObject *parent)
    : QObject(parent), m_undo(undo), m_editorView(editorView)
{
    m_undo.textFocus = [this] {
        const QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return LibraryUndo::TextFocus::none;
        // Tested before isTextInput, so a line edit inside the editor view still counts as the
        // editor.
        if (m_editorView && (focus == m_editorView || m_editorView->isAncestorOf(focus)))
            return LibraryUndo::TextFocus::editor;
        return isTextInput(focus) ? LibraryUndo::TextFocus::textField : LibraryUndo::TextFocus::none;
    };
    connect(qApp, &QApplication::focusChanged, this, [this] { m_undo.textFocusMoved(); });
    // The menu's Undo and Redo reach the focused field here; its own keys never leave the field.
    connect(&m_undo, &LibraryUndo::textFieldEditRequested, this, [](const QString &action) {
        // Any action other than "redo:" is taken as undo.
        const bool redo = action == QLatin1String("redo:");
        QWidget *focus = QApplication::focusWidget();
        if (auto *combo = qobject_cast<QComboBox *>(focus); combo && combo->isEditable())
            focus = combo->lineEdit();
        if (auto *line = qobject_cast<QLineEdit *>(focus))
            redo ? line->redo() : line->undo();
        else if (auto *text = qobject_cast<QTextEdit *>(focus))
            redo ? text->redo() : text->undo();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
            redo ? plain->redo() : plain->undo();
    });
    // Reports the starting state, since focusChanged speaks only of later moves.
    m_undo.textFocusMoved();
}

TextFocusTracker::~TextFocusTracker()
{
    // The callback captures `this` and would dangle after destruction. The undo object must
    // therefore outlive the tracker.
    m_undo.textFocus = nullptr;
}

// Read-only fields, combo boxes that are not editable and null all give false.
bool TextFocusTracker::isTextInput(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox *>(widget) != nullptr;
}
