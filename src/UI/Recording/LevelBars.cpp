/*
 * Turns an audio level into a count of lit bars on a decibel scale and paints that count beside a
 * symbol. setLevel() keeps only the count, and paintEvent() draws from it, so small changes of
 * level cost no repaint. sizeHint() and paintEvent() share the size constants, which must stay in
 * step.
 */
#include "UI/Recording/LevelBars.h"

#include "UI/Recording/RecordingSymbols.h"

#include <QPainter>

#include <cmath>

namespace LevelMeter {

int bars(float level)
{
    if (!(level > 0)) // also not a number
        return 0;
    // Puts -60 dB at 0 and -10 dB at 1. A level of 0.05 is about -26 dB, which gives 0.68, then
    // 3.4 of 5 bars, rounded up to 4.
    const double ratio = (20.0 * std::log10(double(level)) + 60.0) / 50.0;
    if (ratio < 0)
        return 0;
    return int(std::ceil(barCount * std::min(ratio, 1.0)));
}

} // namespace LevelMeter

namespace {

constexpr qreal frameHeight = 11;
constexpr qreal symbolSize = 9;
constexpr qreal gap = 2;
constexpr qreal barWidth = 2.5;

// From 4 for the first bar to 10.4 for the fifth, just inside frameHeight; a sixth would be 12 and
// stick out.
qreal barHeight(int index) { return 4 + 1.6 * index; }

QString accessibleNameFor(const QString &icon, int lit)
{
    const QString side = icon.startsWith(u"mic") ? QStringLiteral("Microphone") : QStringLiteral("Call audio");
    return QStringLiteral("%1 level %2 of %3").arg(side).arg(lit).arg(LevelMeter::barCount);
}

} // namespace

LevelBars::LevelBars(const QString &icon, QWidget *parent) : QWidget(parent), m_icon(icon)
{
    setFixedSize(sizeHint());
    setAccessibleName(accessibleNameFor(m_icon, 0));
}

QSize LevelBars::sizeHint() const
{
    // Each bar brings its own gap before it: 9 + 5 * 4.5 = 31.5, rounded up to 32.
    return {int(std::ceil(symbolSize + LevelMeter::barCount * (gap + barWidth))), int(frameHeight)};
}

void LevelBars::setLevel(float level)
{
    const int lit = LevelMeter::bars(level);
    if (lit == m_lit)
        return;
    m_lit = lit;
    setAccessibleName(accessibleNameFor(m_icon, lit));
    update();
}

void LevelBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // Items centred on one another, the row at the bottom of the frame: the tallest bar fills it.
    const qreal middle = height() - barHeight(LevelMeter::barCount - 1) / 2;
    RecordingSymbols::paint(painter, m_icon, QRectF(0, middle - symbolSize / 2, symbolSize, symbolSize), secondary);
    QColor lit(0x34, 0xc7, 0x59);
    lit.setAlphaF(0.85);
    QColor unlit = secondary;
    unlit.setAlphaF(0.25);
    painter.setPen(Qt::NoPen);
    qreal x = symbolSize + gap;
    for (int i = 0; i < LevelMeter::barCount; ++i) {
        painter.setBrush(i < m_lit ? lit : unlit);
        const qreal h = barHeight(i);
        painter.drawRoundedRect(QRectF(x, middle - h / 2, barWidth, h), 1, 1);
        x += barWidth + gap;
    }
}
