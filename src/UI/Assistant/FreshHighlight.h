#pragma once

#include <QDateTime>
#include <QVariantAnimation>
#include <QWidget>

#include "Platform/Clock.h"

#include <optional>

// The soft green glow laid over a row that a pass has just brought: it lights at once when the row is made
// while its stamp is fresh, waits a moment and fades over two seconds; with reduced motion it stays a little
// longer and goes at once. Clicks pass through to the row.
// Thread: main only. Failure: none.
class FreshHighlight : public QWidget {
    Q_OBJECT
public:
    FreshHighlight(QWidget *covered, Clock &clock, bool reducedMotion, const std::optional<QDateTime> &stamp,
                   qreal radius = 6);

    double glow() const { return m_glow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setGlow(double glow);

    double m_glow = 0;
    qreal m_radius;
    ScheduledCall m_next;
    QVariantAnimation m_fade;
};
