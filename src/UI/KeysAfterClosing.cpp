/*
 * Sends keys that arrive at a hidden popup, or at a hidden window named to passOnFrom(), on to the
 * window that owns it. The filter sits on the application and so sees a key before its receiver
 * does. eventFilter() leaves visible receivers alone, asks ownerOf() where the hidden one belongs,
 * and tries runShortcut() for chords before it forwards the event.
 */
#include "UI/KeysAfterClosing.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>
#include <QWindow>

void KeysAfterClosing::install(QWidget &window)
{
    qApp->installEventFilter(new KeysAfterClosing(window));
}

KeysAfterClosing::KeysAfterClosing(QWidget &window) : QObject(&window), m_window(window) {}

bool KeysAfterClosing::runShortcut(QWidget &window, const QKeyEvent *key)
{
    const QKeySequence pressed(key->keyCombination());
    for (QAction *action : window.findChildren<QAction *>())
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            action->trigger();
            return true;
        }
    return false;
}

void KeysAfterClosing::passOnFrom(QWidget &window, QWidget &closing)
{
    if (auto *keys = window.findChild<KeysAfterClosing *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Entries turn null when their windows are destroyed; clearing them here keeps the list
        // from growing.
        keys->m_closingWindows.removeAll(nullptr);
        keys->m_closingWindows.append(&closing);
    }
}

QWidget *KeysAfterClosing::ownerOf(QWidget *hidden) const
{
    if (hidden->windowType() != Qt::Popup)
        return m_closingWindows.contains(hidden) ? &m_window : nullptr;
    // A submenu's owner is the menu it opened from, itself a popup.
    QWidget *owner = hidden;
    // Climbs from submenu to menu to the first window that is no popup, or to null when a popup
    // has no parent.
    while (owner && owner->windowType() == Qt::Popup)
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    return owner;
}

bool KeysAfterClosing::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    QWidget *closed = static_cast<QWidget *>(watched)->window();
    if (closed->isVisible() || ownerOf(closed) != &m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Only the press runs a command, so the release of the same chord cannot run it twice.
    if (type == QEvent::KeyPress && key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)
        && runShortcut(m_window, key))
        return true;
    // Through the window, as the keyboard reaches it, so that it finds what has the keyboard there now.
    if (QWindow *handle = m_window.windowHandle())
        QCoreApplication::sendEvent(handle, event);
    else if (QWidget *focus = m_window.focusWidget())
        QCoreApplication::sendEvent(focus, event);
    return true;
}
