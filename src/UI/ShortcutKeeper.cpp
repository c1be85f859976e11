/*
 * Settles who gets a chord by filtering Qt's `ShortcutOverride` events for the whole application.
 * Qt sends that event to the focused widget before it matches shortcuts: accepted, the chord
 * arrives as an ordinary key press; left unaccepted, shortcut matching goes on. The chord table is
 * rebuilt from the command registry only when a key needs it after a change.
 */
#include "UI/ShortcutKeeper.h"

#include "App/Core/CommandRegistry.h"
#include "UI/TextFocusTracker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

ShortcutKeeper::ShortcutKeeper(CommandRegistry &commands, QWidget *editorView, QObject *parent)
    : QObject(parent), m_commands(commands), m_editorView(editorView)
{
    // Learnt again at the next key after a change: a change of selection alone tells many commands.
    connect(&commands, &CommandRegistry::commandsChanged, this, [this] { m_learnt = false; });
    connect(&commands, &CommandRegistry::commandChanged, this, [this] { m_learnt = false; });
    qApp->installEventFilter(this);
}

ShortcutKeeper::~ShortcutKeeper()
{
    qApp->removeEventFilter(this);
}

void ShortcutKeeper::learnChords()
{
    m_learnt = true;
    m_commandFirst.clear();
    for (const CommandRegistry::Command &command : m_commands.commands()) {
        if (command.keyFocus == KeyFocus::standard || command.shortcut.isEmpty())
            continue;
        const QKeySequence keys = QKeySequence::fromString(command.shortcut, QKeySequence::PortableText);
        // Only the first chord of a sequence is kept, and if two commands share one, the later in
        // the list decides.
        if (!keys.isEmpty())
            m_commandFirst.insert(keys[0].toCombined(), command.keyFocus == KeyFocus::commandFirst);
    }
}

bool ShortcutKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    // The web engine may give focus to a child of the editor view, so descendants count as the
    // page. The guarded pointer turns null once the view is destroyed.
    const bool inPage = m_editorView && (widget == m_editorView || m_editorView->isAncestorOf(widget));
    if (!inPage && !TextFocusTracker::isTextInput(widget))
        return false;
    if (!m_learnt)
        learnChords();
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto held = m_commandFirst.constFind(key->keyCombination().toCombined());
    if (held == m_commandFirst.constEnd())
        return false;
    if (*held) {
        // Only the page claims such chords; a text field of the window's keeps its own line editing.
        if (!inPage)
            return false;
        // Returning true keeps the event from the page, which could accept it; ignored, it leaves
        // the chord to the window's shortcut.
        event->ignore();
        return true;
    }
    event->accept();
    return true;
}
