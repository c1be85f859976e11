/*
 * Keeps the find bar's visibility and match numbers, and signals only real changes. A load or an
 * edit in the session leads to refreshStatus, which asks the editor page and takes its answer
 * later.
 */
#include "App/FindBar.h"

#include "App/EditorSession.h"
#include "Editor/Core/EditorBridge.h"

#include <QFuture>

FindBar::FindBar(EditorSession &session, EditorBridge *editor, QObject *parent) : QObject(parent), m_editor(editor)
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

void FindBar::refreshStatus()
{
    if (!m_visible || !m_editor)
        return;
    // With `this` as context, the answer is dropped if the bar is gone by then.
    m_editor->findStatus().then(this, [this](const EditorBridge::FindStatus &status) {
        if (status.count == m_count && status.current == m_current)
            return;
        m_count = status.count;
        m_current = status.current;
        Q_EMIT statusChanged();
    });
}
