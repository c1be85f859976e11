#include "Editor/EditorWebView.h"

#include "Editor/EditorController.h"
#include "Editor/Core/ResearchKind.h"

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QStyleHints>
#include <QWebEngineContextMenuRequest>

EditorWebView::EditorWebView(QWidget *parent) : QWebEngineView(parent)
{
    setAcceptDrops(true);
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
            &EditorWebView::followCaretBlink);
}

void EditorWebView::followCaretBlink()
{
    // The engine takes the caret's pace once, when it makes the page, so a caret told to hold still would go on
    // blinking: the page is told it lost the focus instead, which stops its caret and so its redrawing, and
    // gets it back when the caret may blink again, before the input that woke it arrives.
    QWidget *surface = focusProxy();
    const bool resting = QGuiApplication::styleHints()->cursorFlashTime() <= 0;
    if (!surface || resting == m_caretResting)
        return;
    // The page is told only what its surface still has: the focus may have gone elsewhere meanwhile.
    const bool focused = surface == surface->window()->focusWidget();
    if (resting && !focused)
        return;
    m_caretResting = resting;
    if (!focused)
        return;
    QFocusEvent focus(resting ? QEvent::FocusOut : QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(surface, &focus);
}

QStringList EditorWebView::droppedFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

bool EditorWebView::isImagePasteKey(int key, Qt::KeyboardModifiers modifiers)
{
    return key == Qt::Key_V && modifiers == Qt::ControlModifier;
}

bool EditorWebView::isStrayAltChord(Qt::KeyboardModifiers modifiers, const QString &text)
{
    // AltGr, which types characters on many layouts, reaches Qt without the Alt modifier on X11 and Wayland.
    return modifiers.testFlag(Qt::AltModifier) && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
           !text.isEmpty() && text.at(0).isPrint();
}

std::optional<QByteArray> EditorWebView::pastedImagePNG(const QMimeData *mime)
{
    if (!mime)
        return std::nullopt;
    // Text wins: the page's own paste handles it, even when a picture rides along.
    if (mime->hasText() || mime->hasHtml() || mime->hasFormat(QStringLiteral("text/rtf"))
        || mime->hasFormat(QStringLiteral("application/rtf")) || mime->hasFormat(QStringLiteral("text/richtext")))
        return std::nullopt;
    const QByteArray png = mime->data(QStringLiteral("image/png"));
    if (!png.isEmpty())
        return png;

    QImage image;
    const QStringList formats = mime->formats();
    for (const QString &format : formats) {
        if (format.startsWith(QLatin1String("image/")) && image.loadFromData(mime->data(format)))
            break;
    }
    if (image.isNull() && mime->hasImage())
        image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || out.isEmpty())
        return std::nullopt;
    return out;
}

bool EditorWebView::pasteImageIfPresent()
{
    if (!controller)
        return false;
    const auto png = pastedImagePNG(QGuiApplication::clipboard()->mimeData());
    if (!png)
        return false;
    return controller->handlePastedImage(*png, QStringLiteral("png"));
}

bool EditorWebView::event(QEvent *event)
{
    // Keys go to the engine's child widget, not to the view; watch that child for Ctrl+V and Alt chords.
    if (event->type() == QEvent::ChildPolished) {
        auto *child = static_cast<QChildEvent *>(event)->child();
        if (child && child->isWidgetType())
            child->installEventFilter(this);
    }
    return QWebEngineView::event(event);
}

void EditorWebView::holdTyping(bool hold)
{
    if (hold == m_holdingTyping)
        return;
    m_holdingTyping = hold;
    if (!hold)
        replayHeld();
}

bool EditorWebView::keepWhileHeld(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!m_holdingTyping || m_replaying || watched != focusProxy()
        || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::InputMethod))
        return false;
    // A page stuck for that long gets what waited longest, so that the wait stays bounded and nothing
    // typed is dropped.
    if (m_held.size() >= kMostHeld) {
        std::unique_ptr<QEvent> oldest = std::move(m_held.front());
        m_held.pop_front();
        giveOn(oldest.get());
    }
    m_held.push_back(std::unique_ptr<QEvent>(event->clone()));
    event->accept();
    return true;
}

namespace {

// A key as the page names it, pressed and let go as the keyboard would have sent it here; nothing for a
// name with no key behind it.
std::vector<std::unique_ptr<QEvent>> keyEventsFor(const QString &name, int modifierBits)
{
    Qt::KeyboardModifiers modifiers;
    if (modifierBits & 1)
        modifiers |= Qt::ShiftModifier;
    if (modifierBits & 2)
        modifiers |= Qt::ControlModifier;
    if (modifierBits & 4)
        modifiers |= Qt::AltModifier;
    if (modifierBits & 8)
        modifiers |= Qt::MetaModifier;
    static const QHash<QString, std::pair<int, QString>> named = {
        {QStringLiteral("Enter"), {Qt::Key_Return, QStringLiteral("\r")}},
        {QStringLiteral("Backspace"), {Qt::Key_Backspace, QStringLiteral("\b")}},
        {QStringLiteral("Tab"), {Qt::Key_Tab, QStringLiteral("\t")}},
        {QStringLiteral("Delete"), {Qt::Key_Delete, QString(QChar(0x7f))}},
        {QStringLiteral("Escape"), {Qt::Key_Escape, QString(QChar(0x1b))}},
        {QStringLiteral("ArrowLeft"), {Qt::Key_Left, {}}},
        {QStringLiteral("ArrowRight"), {Qt::Key_Right, {}}},
        {QStringLiteral("ArrowUp"), {Qt::Key_Up, {}}},
        {QStringLiteral("ArrowDown"), {Qt::Key_Down, {}}},
        {QStringLiteral("Home"), {Qt::Key_Home, {}}},
        {QStringLiteral("End"), {Qt::Key_End, {}}},
        {QStringLiteral("PageUp"), {Qt::Key_PageUp, {}}},
        {QStringLiteral("PageDown"), {Qt::Key_PageDown, {}}},
    };
    int key = 0;
    QString text;
    if (const auto it = named.constFind(name); it != named.cend()) {
        key = it->first;
        text = it->second;
        if (key == Qt::Key_Tab && modifiers.testFlag(Qt::ShiftModifier))
            key = Qt::Key_Backtab;
    } else if (const QList<uint> points = name.toUcs4(); points.size() == 1) {
        // Qt names a character's key by its capital, as the keyboard does.
        key = int(QChar::toUpper(points.front()));
        text = name;
    }
    std::vector<std::unique_ptr<QEvent>> events;
    if (key == 0)
        return events;
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, key, modifiers, text));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyRelease, key, modifiers, text));
    return events;
}

} // namespace

void EditorWebView::holdFirst(const QVariantList &pageKeys)
{
    if (!m_holdingTyping)
        return;
    std::vector<std::unique_ptr<QEvent>> events;
    for (const QVariant &entry : pageKeys) {
        const QVariantList pair = entry.toList();
        if (pair.size() != 2)
            continue;
        for (auto &event : keyEventsFor(pair.at(0).toString(), pair.at(1).toInt()))
            events.push_back(std::move(event));
    }
    m_held.insert(m_held.begin(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
}

void EditorWebView::replayHeld()
{
    // Stops when a key given on holds again (Return in the title moves the keyboard into the page): the
    // rest waits for the page as typing does.
    while (!m_held.empty() && !m_holdingTyping) {
        std::unique_ptr<QEvent> event = std::move(m_held.front());
        m_held.pop_front();
        giveOn(event.get());
    }
}

void EditorWebView::giveOn(QEvent *event)
{
    // Through this filter again, so that Alt chords and picture pastes are judged as when typed.
    const QScopedValueRollback<bool> replaying(m_replaying, true);
    // Typing goes where the keyboard is now: the page, or the title field a new page gave it to. The
    // engine's widget is remade after its process ended, so the one there is now.
    QWidget *target = window()->focusWidget();
    if (!target)
        target = focusProxy();
    if (target)
        QCoreApplication::sendEvent(target, event);
}

bool EditorWebView::eventFilter(QObject *watched, QEvent *event)
{
    if (keepWhileHeld(watched, event))
        return true;
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return QWebEngineView::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // The engine types the letter of an Alt chord no menu or command took, so a menu key pressed out of habit
    // would land in the note. Only the press is held back: shortcuts are matched before it and still run.
    if (type == QEvent::KeyPress && isStrayAltChord(key->modifiers(), key->text()))
        return true;
    if (!isImagePasteKey(key->key(), key->modifiers()) || !controller)
        return QWebEngineView::eventFilter(watched, event);
    // The engine answers the shortcut's announcement by noting a paste that it sends along with the next
    // key press it sees. When the picture is ours, the engine must not hear of it: a press it never sees
    // would leave that paste waiting, and the next key, whatever it is, would paste again instead of typing.
    if (type == QEvent::ShortcutOverride) {
        if (!pastedImagePNG(QGuiApplication::clipboard()->mimeData()))
            return QWebEngineView::eventFilter(watched, event);
        event->accept();
        return true;
    }
    return pasteImageIfPresent() || QWebEngineView::eventFilter(watched, event);
}

void EditorWebView::decorateContextMenu(QMenu *menu, bool onLink)
{
    if (!menu || !controller || !controller->offersResearch())
        return;
    QPointer<EditorController> target = controller;
    auto research = [target](std::optional<ResearchKind> kind) {
        if (target)
            Q_EMIT target->researchRequested(kind);
    };

    const QList<QAction *> existing = menu->actions();
    QAction *first = existing.isEmpty() ? nullptr : existing.first();

    auto *researchThis = new QAction(QIcon::fromTheme(QStringLiteral("applications-internet")),
                                     tr("Research This"), menu);
    connect(researchThis, &QAction::triggered, menu, [research] { research(std::nullopt); });

    auto *submenu = new QMenu(tr("Research As"), menu);
    for (ResearchKind kind : allResearchKinds()) {
        QAction *item = submenu->addAction(researchKindTitle(kind));
        item->setData(toRaw(kind));
        connect(item, &QAction::triggered, menu, [research, item] {
            research(researchKindFromRaw(item->data().toString()));
        });
    }
    menu->insertAction(first, researchThis);
    menu->insertMenu(first, submenu);
    menu->insertSeparator(first);

    if (controller->isReadOnly() || !onLink)
        return;
    auto *editLink = new QAction(tr("Edit Link…"), menu);
    connect(editLink, &QAction::triggered, menu, [target] {
        if (target)
            Q_EMIT target->editLinkRequested();
    });
    // After the engine's own link items, where the user looks for link actions.
    const QList<QAction *> linkItems = {pageAction(QWebEnginePage::OpenLinkInThisWindow),
                                        pageAction(QWebEnginePage::OpenLinkInNewWindow),
                                        pageAction(QWebEnginePage::OpenLinkInNewTab),
                                        pageAction(QWebEnginePage::CopyLinkToClipboard)};
    const QList<QAction *> now = menu->actions();
    for (QAction *linkItem : linkItems) {
        const qsizetype at = now.indexOf(linkItem);
        if (linkItem && at >= 0) {
            menu->insertAction(at + 1 < now.size() ? now.at(at + 1) : nullptr, editLink);
            return;
        }
    }
    menu->addAction(editLink);
}

void EditorWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    decorateContextMenu(menu, request && !request->linkUrl().isEmpty());
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}

void EditorWebView::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedFiles(event->mimeData()).isEmpty()) {
        QWebEngineView::dragEnterEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void EditorWebView::dragMoveEvent(QDragMoveEvent *event)
{
    if (droppedFiles(event->mimeData()).isEmpty()) {
        QWebEngineView::dragMoveEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void EditorWebView::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty() || !controller) {
        QWebEngineView::dropEvent(event);
        return;
    }
    // The page measures in CSS pixels; the view in zoomed ones.
    const qreal zoom = zoomFactor() > 0 ? zoomFactor() : 1.0;
    controller->handleDroppedFiles(files, event->position() / zoom);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
