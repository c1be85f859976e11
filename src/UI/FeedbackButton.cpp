/*
 * Paints a push button as a filled capsule and turns its click into a request for the "feedback"
 * sheet.
 */
#include "UI/FeedbackButton.h"

#include "App/Core/SheetHost.h"

#include <QPainter>

FeedbackButton::FeedbackButton(SheetHost &sheets, QWidget *parent) : QPushButton(QStringLiteral("Feedback"), parent)
{
    setObjectName(QStringLiteral("feedbackButton"));
    setToolTip(QStringLiteral("Tell us how Velt is going"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    setFont(semibold);
    // The sheet host is the connection's context, so the captured reference is dropped with the
    // host.
    connect(this, &QPushButton::clicked, &sheets, [&sheets] { sheets.request(QStringLiteral("feedback")); });
}

QSize FeedbackButton::sizeHint() const
{
    // The label gets 12 pixels on either side and 3 above and below: text 60 wide and 16 high
    // gives 84 by 22.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 6};
}

void FeedbackButton::paintEvent(QPaintEvent *)
{
    // A little lighter while pressed.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 179, 31, isDown() ? 191 : 255));
    const QRectF capsule(rect());
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(QColor(0, 0, 0, 217));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
