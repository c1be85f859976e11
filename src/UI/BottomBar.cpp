#include "UI/BottomBar.h"

#include "App/Core/SheetHost.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace {

// Dark text on an amber capsule, a little lighter while pressed; the same in every theme.
class FeedbackButton : public QPushButton {
public:
    explicit FeedbackButton(QWidget *parent) : QPushButton(QStringLiteral("Feedback"), parent)
    {
        QFont semibold = font();
        semibold.setWeight(QFont::DemiBold);
        setFont(semibold);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(250, 179, 31, isDown() ? 191 : 255));
        const QRectF capsule(rect());
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setPen(QColor(0, 0, 0, 217));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

BottomBar::BottomBar(SheetHost &sheets, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bottomBar"));
    setFixedHeight(32);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);
    m_recording = new QWidget(this);
    layout->addWidget(m_recording);
    layout->addStretch(1);
    m_feedback = new FeedbackButton(this);
    m_feedback->setObjectName(QStringLiteral("feedbackButton"));
    m_feedback->setToolTip(QStringLiteral("Tell us how Velt is going"));
    m_feedback->setFocusPolicy(Qt::NoFocus);
    m_feedback->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_feedback);
    connect(m_feedback, &QPushButton::clicked, &sheets, [&sheets] { sheets.setActiveSheet(AppSheet::feedback); });
}

void BottomBar::paintEvent(QPaintEvent *)
{
    // Painted from the palette in force, so a change of theme needs nothing but a repaint.
    QPainter painter(this);
    painter.fillRect(rect(), palette().alternateBase());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}
