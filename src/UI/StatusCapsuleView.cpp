/*
 * Shows the current status message in a rounded frame laid over its parent, outside any layout.
 * Messages holds the text; refresh copies it on each change, and place then works out the
 * geometry. An event filter on the parent calls place again on a resize, since no layout moves the
 * capsule.
 */
#include "UI/StatusCapsuleView.h"

#include "App/Core/Messages.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int kBottomGap = 18;
constexpr int kSideRoom = 40;
}

StatusCapsuleView::StatusCapsuleView(Messages &messages, QWidget *parent) : QFrame(parent), m_messages(messages)
{
    setObjectName(QStringLiteral("statusCapsule"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 84));
    setGraphicsEffect(shadow);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 8, 8);
    layout->setSpacing(6);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_label, 1);
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("Dismiss"));
    m_close->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_close);
    connect(m_close, &QToolButton::clicked, this, [this] { m_messages.dismissStatus(); });
    connect(&m_messages, &Messages::statusMessageChanged, this, &StatusCapsuleView::refresh);
    // The parent must not be null: it is used here and in place without a check.
    parent->installEventFilter(this);
    refresh();
}

// isHidden tells whether the capsule itself was hidden, so the text is still returned while the
// window around it isn't on screen.
QString StatusCapsuleView::text() const { return isHidden() ? QString() : m_label->text(); }

bool StatusCapsuleView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void StatusCapsuleView::refresh()
{
    const std::optional<QString> &message = m_messages.statusMessage();
    m_label->setText(message.value_or(QString()));
    // Set before place runs, because the capsule's width depends on whether the close button
    // shows.
    m_close->setVisible(m_messages.statusKind() != Messages::StatusKind::passing);
    setVisible(message.has_value());
    if (message) {
        place();
        raise();
    }
}

void StatusCapsuleView::place()
{
    const QWidget *host = parentWidget();
    // A wrapping label hints a narrow width whatever its text: a sentence the window has room for stays on
    // one line.
    const QMargins margins = layout()->contentsMargins();
    int natural = m_label->fontMetrics().horizontalAdvance(m_label->text()) + margins.left() + margins.right() + 2;
    // Asked relative to the capsule: plain isVisible would be false whenever the capsule or its
    // window is hidden.
    if (m_close->isVisibleTo(this))
        natural += layout()->spacing() + m_close->sizeHint().width();
    // At least 120 wide, otherwise 40 free on each side. In a host 500 wide the limit is 420, so a
    // sentence needing 600 gets 420 at x = 40 and wraps; in one 150 wide, 70 is raised to 120 at x
    // = 15.
    const int width = std::min(std::max(natural, sizeHint().width()), std::max(120, host->width() - 2 * kSideRoom));
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - height - kBottomGap, width, height);
}

void StatusCapsuleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().alternateBase());
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}
