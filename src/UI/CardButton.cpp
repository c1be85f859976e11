/*
 * A button whose face is a layout filled by its owner: the constructor makes the empty body,
 * callers add their labels to it, and the size questions are answered by that layout. Return takes
 * two steps, claimed in event() and carried out in keyPressEvent(). paintEvent() draws the box,
 * over which Qt then paints the contents.
 */
#include "UI/CardButton.h"

#include "App/Core/ThemePalette.h"
#include "UI/Assistant/PanelPeers.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

CardButton::CardButton(const QString &title, const QString &line, Look look, const ThemePalette &palette, QWidget *parent)
    : QAbstractButton(parent), m_look(std::move(look)), m_palette(palette)
{
    // paintEvent() doesn't draw this text; a title that should be seen needs a label in the body.
    setText(title);
    setAccessibleName(title + QStringLiteral(": ") + line);
    setToolTip(QString());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_body = new QVBoxLayout(this);
}

QLabel *CardButton::symbol(const QString &iconName, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const QIcon icon = QIcon::fromTheme(iconName);
    label->setFixedSize(size, size);
    // Where the icon theme lacks the symbol the text stands alone, without a gap before it.
    if (icon.isNull())
        label->hide();
    else
        label->setPixmap(icon.pixmap(size, size));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QSize CardButton::sizeHint() const { return m_body->sizeHint(); }

// The answer -1 tells Qt that the height doesn't depend on the width.
int CardButton::heightForWidth(int width) const { return m_body->hasHeightForWidth() ? m_body->heightForWidth(width) : -1; }

bool CardButton::event(QEvent *event)
{
    // Return presses the focused card even where the window's default button would take it.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void CardButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shows the card pressed for a moment; clicked follows after this call has returned, not
        // within it.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CardButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In a card 180 wide the 1-pixel border covers 1 to 2 at the left edge and the 2-pixel focus
    // ring, drawn last, 0 to 2: it hides the border and isn't clipped.
    const QRectF card = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(card, m_look.radius, m_look.radius);
    QColor fill = m_look.fill();
    if (isDown())
        fill = fill.darker(110);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(m_look.border(), 1));
    painter.drawPath(shape);
    if (hasFocus()) {
        painter.setPen(QPen(PanelStyle::colour(m_palette.accent), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_look.radius + 1, m_look.radius + 1);
    }
}
