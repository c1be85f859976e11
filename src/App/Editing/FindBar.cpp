/*
 * Turns the bar's inputs into asynchronous calls on the editor page and keeps the last reported
 * count and current match. The setters store a value and announce it, and those that affect the
 * search go on to runFind. Answers about matches end in setStatus, which signals only real
 * changes. Loads and edits in the session come in through refreshStatus. Without an editor the bar
 * still keeps its texts and flags but asks nothing.
 */
#include "App/Editing/FindBar.h"

#include "App/Editing/EditorSession.h"
#include "App/Core/Messages.h"
#include "Editor/Core/EditorBridge.h"

#include <QFuture>

FindBar::FindBar(EditorSession &session, Messages &messages, EditorBridge *editor, QObject *parent)
    : QObject(parent), m_messages(messages), m_editor(editor)
{
    connect(&session, &EditorSession::contentLoaded, this, &FindBar::refreshStatus);
    connect(&session, &EditorSession::bodyEdited, this, &FindBar::refreshStatus);
}

void FindBar::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT visibleChanged();
}

void FindBar::setShowsReplace(bool shows)
{
    if (m_showsReplace == shows)
        return;
    m_showsReplace = shows;
    Q_EMIT showsReplaceChanged();
}

void FindBar::setFindText(const QString &text)
{
    if (m_findText == text)
        return;
    m_findText = text;
    Q_EMIT findTextChanged();
    runFind();
}

void FindBar::setReplaceText(const QString &text)
{
    if (m_replaceText == text)
        return;
    m_replaceText = text;
    Q_EMIT replaceTextChanged();
}

void FindBar::setCaseSensitive(bool caseSensitive)
{
    if (m_caseSensitive == caseSensitive)
        return;
    m_caseSensitive = caseSensitive;
    Q_EMIT caseSensitiveChanged();
    runFind();
}

// `current` counts from 0, so a count of 12 with current 2 reads "3 of 12". With no matches the
// find text decides between silence and "No matches".
QString FindBar::statusText(int count, int current, const QString &findText)
{
    if (count != 0)
        return QStringLiteral("%1 of %2").arg(current + 1).arg(count);
    return findText.isEmpty() ? QString() : QStringLiteral("No matches");
}

QString FindBar::replacedMessage(int replaced)
{
    return replaced == 1 ? QStringLiteral("Replaced 1 occurrence.")
                         : QStringLiteral("Replaced %1 occurrences.").arg(replaced);
}

void FindBar::showFind(bool replace)
{
    setVisible(true);
    if (replace)
        setShowsReplace(true);
    if (!m_editor)
        return;
    m_editor->selectionText().then(this, [this](const QString &selection) {
        if (!selection.isEmpty() && !selection.contains(u'\n') && selection != m_findText) {
            // Stored directly rather than through setFindText, which would start a search of its
            // own before the runFind below started another.
            m_findText = selection;
            Q_EMIT findTextChanged();
        }
        runFind();
    });
}

void FindBar::runFind()
{
    if (!m_editor)
        return;
    // A new search begins at the first match: 5 hits give current 0, shown as "1 of 5", and no
    // hits give -1.
    m_editor->find(m_findText, m_caseSensitive).then(this, [this](int count) { setStatus(count, count > 0 ? 0 : -1); });
}

void FindBar::findNext() { step(true); }
void FindBar::findPrevious() { step(false); }

void FindBar::step(bool forward)
{
    if (!m_editor)
        return;
    (forward ? m_editor->findNext() : m_editor->findPrevious()).then(this, [this](int) {
        // The number the move answers with is dropped. Count and position come from a second
        // question, asked only once the move is done.
        m_editor->findStatus().then(this, [this](const EditorBridge::FindStatus &status) {
            setStatus(status.count, status.current);
        });
    });
}

void FindBar::replaceCurrent()
{
    if (!m_editor)
        return;
    // The answer tells how many matches are left but not which one is current, so the old position
    // stands until the second answer brings the new one.
    m_editor->replaceCurrent(m_replaceText).then(this, [this](int left) {
        setStatus(left, m_current);
        m_editor->findStatus().then(this, [this](const EditorBridge::FindStatus &status) {
            setStatus(m_count, status.current);
        });
    });
}

void FindBar::replaceAll()
{
    if (!m_editor)
        return;
    m_editor->replaceAll(m_replaceText).then(this, [this](int replaced) {
        m_messages.setStatusMessage(replacedMessage(replaced));
        // Asked again rather than set to zero: replacing "a" with "aa" leaves text that still
        // matches.
        refreshStatus();
    });
}

void FindBar::closeFind()
{
    setVisible(false);
    if (!m_editor)
        return;
    // The focus moves only after the page has answered the clearing.
    m_editor->clearFind().then(this, [this] { m_editor->focus(); });
}

void FindBar::refreshStatus()
{
    if (!m_visible || !m_editor)
        return;
    m_editor->findStatus().then(this, [this](const EditorBridge::FindStatus &status) {
        setStatus(status.count, status.current);
    });
}

void FindBar::setStatus(int count, int current)
{
    if (count == m_count && current == m_current)
        return;
    m_count = count;
    m_current = current;
    Q_EMIT statusChanged();
}
