#pragma once

#include <QObject>
#include <QString>

struct AppServices;
class EditorBridge;
class EditorSession;
class Messages;

// Find and replace in the open page: what the bar shows and asks, and the count and current match the editor
// page reports (refreshed after every search, move, replacement, load and edit while it shows). Every editor
// call answers later; each answer is applied when it lands and none is cancelled, so a failed call reads as
// no match.
// Thread: main thread only. Failure: none of its own; a failed call reads as no match.
class FindBar : public QObject {
    Q_OBJECT
public:
    FindBar(EditorSession &session, Messages &messages, EditorBridge *editor, QObject *parent = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    bool showsReplace() const { return m_showsReplace; }
    void setShowsReplace(bool shows);
    const QString &findText() const { return m_findText; }
    // Searches again at once, as every keystroke does.
    void setFindText(const QString &text);
    const QString &replaceText() const { return m_replaceText; }
    void setReplaceText(const QString &text);
    bool caseSensitive() const { return m_caseSensitive; }
    // Searches again with the new setting.
    void setCaseSensitive(bool caseSensitive);
    int count() const { return m_count; }
    // -1: no current match.
    int current() const { return m_current; }

    // "3 of 12", "No matches", or nothing while the find text is empty.
    static QString statusText(int count, int current, const QString &findText);
    QString statusText() const { return statusText(m_count, m_current, m_findText); }
    // Moving and replacing need a match.
    bool canStep() const { return m_count != 0; }
    static QString replacedMessage(int replaced);

    // Opens the bar (with the replace row when asked; an earlier replace row stays) and searches for a
    // one-line selection, else the earlier text.
    void showFind(bool replace);
    void runFind();
    void findNext();
    void findPrevious();
    void replaceCurrent();
    void replaceAll();
    // Hides the bar, clears the page's highlighting and gives the page the focus; the texts stay.
    void closeFind();
    // Asks the editor for the count and current match while the bar shows.
    void refreshStatus();

Q_SIGNALS:
    void visibleChanged();
    void showsReplaceChanged();
    void findTextChanged();
    void replaceTextChanged();
    void caseSensitiveChanged();
    // The count or the current match.
    void statusChanged();

private:
    void setStatus(int count, int current);
    void step(bool forward);

    Messages &m_messages;
    EditorBridge *m_editor;
    bool m_visible = false;
    bool m_showsReplace = false;
    QString m_findText;
    QString m_replaceText;
    bool m_caseSensitive = false;
    int m_count = 0;
    int m_current = -1;
};
