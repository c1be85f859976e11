#pragma once

#include <QEvent>
#include <QVariantList>
#include <QPointer>
#include <QWebEngineView>

#include <deque>
#include <memory>
#include <optional>

class EditorController;
class QMenu;
class QMimeData;

// The editor's web view. Beside the web engine's own behaviour it copies dropped files into the open
// page's attachments, pastes a picture with Ctrl+V when the clipboard holds no text, keeps Alt chords from
// typing into the page, and offers research and "Edit Link…" in the context menu. While held, it keeps the
// keys and input-method text that reach the page, and gives them to it in order once let go.
class EditorWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit EditorWebView(QWidget *parent = nullptr);

    QPointer<EditorController> controller;

    // Local files carried by a drag; empty when it carries none.
    static QStringList droppedFiles(const QMimeData *mime);
    // Ctrl+V and nothing else (no Shift, Alt, Meta or keypad).
    static bool isImagePasteKey(int key, Qt::KeyboardModifiers modifiers);
    // A chord of Alt (without Ctrl or Meta) that no shortcut took and that would type its character.
    static bool isStrayAltChord(Qt::KeyboardModifiers modifiers, const QString &text);
    // The clipboard's picture as PNG when the clipboard holds no text, HTML or rich text.
    static std::optional<QByteArray> pastedImagePNG(const QMimeData *mime);

    // Takes a picture from the clipboard; false leaves the paste to the page.
    bool pasteImageIfPresent();
    // Adds research and link editing to a context menu the web engine prepared.
    void decorateContextMenu(QMenu *menu, bool onLink);

    // While held, typing waits in the view instead of reaching a page that can't take it yet; letting go
    // gives it, in the order it came, to what has the keyboard then (the page, or a new page's title). At most kMostHeld events wait: past that, those go on at once.
    void holdTyping(bool hold);
    bool holdsTyping() const { return m_holdingTyping; }
    // Puts keys the page kept from itself (as the page names them: [key, modifiers] with shift 1, ctrl 2,
    // alt 4, meta 8) before whatever is held; they were typed first. Only while held.
    void holdFirst(const QVariantList &pageKeys);
    static constexpr std::size_t kMostHeld = 4096;

private:
    // Whether the event was kept for later.
    bool keepWhileHeld(QObject *watched, QEvent *event);
    void replayHeld();
    void giveOn(QEvent *event);
    bool m_holdingTyping = false;
    bool m_replaying = false;
    std::deque<std::unique_ptr<QEvent>> m_held;
    // Holds the page's caret still while the application's flash time is 0, and lets it blink again after.
    void followCaretBlink();
    bool m_caretResting = false;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
