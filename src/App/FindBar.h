#pragma once

#include <QObject>

class EditorBridge;
class EditorSession;

// The find bar's headless state: whether it shows, and the count and current match the editor page
// reports while it does (refreshed after every load and every edit). Main thread only.
class FindBar : public QObject {
    Q_OBJECT
public:
    FindBar(EditorSession &session, EditorBridge *editor, QObject *parent = nullptr);

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    int count() const { return m_count; }
    // -1: no current match.
    int current() const { return m_current; }
    // Asks the editor for the count and current match while the bar shows.
    void refreshStatus();

Q_SIGNALS:
    void visibleChanged();
    // The count or the current match.
    void statusChanged();

private:
    EditorBridge *m_editor;
    bool m_visible = false;
    int m_count = 0;
    int m_current = -1;
};
