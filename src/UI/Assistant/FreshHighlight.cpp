#include "UI/Assistant/FreshHighlight.h"

#include "AI/Panel/AdviceRowRules.h"
#include "UI/Assistant/PanelPeers.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

FreshHighlight::FreshHighlight(QWidget *covered, Clock &clock, bool reducedMotion,
                               const std::optional<QDateTime> &stamp, qreal radius)
    : QWidget(covered), m_radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(covered->rect());
    covered->installEventFilter(this);
    m_fade.setStartValue(FreshGlow::opacity);
    m_fade.setEndValue(0.0);
    m_fade.setDuration(int(FreshGlow::fade.count()));
    m_fade.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { setGlow(value.toDouble()); });
    if (!FreshGlow::glows(stamp, clock.now()))
        return;
    setGlow(FreshGlow::opacity);
    raise();
    if (reducedMotion)
        m_next = clock.schedule(FreshGlow::stillFor, this, [this] { setGlow(0); });
    else
        m_next = clock.schedule(FreshGlow::fadeDelay, this, [this] { m_fade.start(); });
}

bool FreshHighlight::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void FreshHighlight::setGlow(double glow)
{
    m_glow = glow;
    update();
}

void FreshHighlight::paintEvent(QPaintEvent *)
{
    if (m_glow <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = PanelStyle::green();
    fill.setAlphaF(float(m_glow));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, fill);
}
