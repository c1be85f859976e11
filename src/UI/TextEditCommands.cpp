/*
 * Registers four editing commands and, when one runs, routes it by where the keyboard focus is at
 * that moment. Focus at or inside the editor view becomes a signal carrying the standard key; any
 * other focused widget has the matching slot called by name. The choice is made afresh on each
 * run.
 */
#include "UI/TextEditCommands.h"

#include "App/Core/CommandRegistry.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

TextEditCommands::TextEditCommands(CommandRegistry &commands, QWidget *editorView, QObject *parent)
    : QObject(parent), m_editorView(editorView)
{
    struct Item {
        const char *id;
        const char *title;
        QKeySequence::StandardKey key;
        const char *slot;
        int order;
    };
    for (const Item &item : {Item{"edit.cut", "Cut", QKeySequence::Cut, "cut", 110},
                             Item{"edit.copy", "Copy", QKeySequence::Copy, "copy", 120},
                             Item{"edit.paste", "Paste", QKeySequence::Paste, "paste", 130},
                             Item{"edit.selectAll", "Select All", QKeySequence::SelectAll, "selectAll", 140}}) {
        // The commands outlive a window that goes before the model (as in tests): they then do nothing.
        QPointer<TextEditCommands> self(this);
        // The lambda copies the key and the slot pointer because `item` ends with the loop; the
        // pointer stays good, as it names a string literal.
        commands.add({.id = item.id, .title = item.title,
                      .shortcut = QKeySequence(item.key).toString(QKeySequence::PortableText),
                      .place = {"Edit", {}, item.order}, .keyFocus = KeyFocus::focusedWidget,
                      .run = [self, key = item.key, slot = item.slot] {
                          if (self)
                              self->edit(key, slot);
                      }});
    }
}

void TextEditCommands::edit(QKeySequence::StandardKey action, const char *slot)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    // isAncestorOf is false for the widget itself, hence the separate equality test.
    if (m_editorView && (focus == m_editorView || m_editorView->isAncestorOf(focus))) {
        Q_EMIT pageEditRequested(action);
        return;
    }
    // The combo box lacks these slots itself, so its line edit must stand in before the lookup by
    // signature, where "cut" becomes "cut()".
    if (auto *combo = qobject_cast<QComboBox *>(focus); combo && combo->isEditable())
        focus = combo->lineEdit();
    // Line edits, text edits and item views have the slots; any other widget has nothing to edit.
    if (focus->metaObject()->indexOfMethod(QByteArray(QByteArray(slot) + "()").constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}
