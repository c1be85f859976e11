#include "UI/PopupKeys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

// A button that ignores Return passes the key up to its parents; the popup's watcher sees it there.
class ReturnPresser : public QObject {
public:
    explicit ReturnPresser(QWidget *popup) : QObject(popup), m_popup(popup) { popup->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_popup || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() != Qt::NoModifier)
            return false;
        QWidget *focus = m_popup->focusWidget();
        // Check boxes and radio buttons keep Space as their key, as everywhere else.
        if (!qobject_cast<QPushButton *>(focus) && !qobject_cast<QToolButton *>(focus))
            return false;
        auto *button = static_cast<QAbstractButton *>(focus);
        if (!m_popup->isAncestorOf(button) || !button->isEnabled())
            return false;
        button->click();
        return true;
    }

private:
    QWidget *m_popup;
};

} // namespace

void PopupKeys::pressFocusedButtonOnReturn(QWidget *popup)
{
    new ReturnPresser(popup);
}
