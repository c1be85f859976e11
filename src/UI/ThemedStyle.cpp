#include "UI/ThemedStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace {

constexpr int kScrollBarWidth = 12;
constexpr int kShortestHandle = 28;

QColor withAlpha(RGBColor rgb, double alpha)
{
    QColor color = QColor::fromRgb(rgb);
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

ThemedStyle::ThemedStyle(const ThemePalette &theme) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_theme(theme) {}

void ThemedStyle::setTheme(const ThemePalette &theme)
{
    if (m_theme == theme)
        return;
    m_theme = theme;
    for (QWidget *widget : QApplication::allWidgets())
        widget->update();
}

int ThemedStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_ScrollBarExtent)
        return kScrollBarWidth;
    if (metric == PM_ScrollBarSliderMin)
        return kShortestHandle;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ThemedStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                           QStyleHintReturn *returnData) const
{
    // A click in the track jumps there, as the desktops' own thin scrollbars do.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition)
        return true;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ThemedStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // No arrow buttons: the whole length is track.
    const QRect track = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? track.width() : track.height();
    const int range = bar->maximum - bar->minimum;
    int handle = range > 0 ? int(qint64(bar->pageStep) * length / (range + bar->pageStep)) : length;
    handle = std::clamp(handle, std::min(kShortestHandle, length), length);
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                              bar->upsideDown);
    const QRect slider = horizontal ? QRect(track.left() + start, track.top(), handle, track.height())
                                    : QRect(track.left(), track.top() + start, track.width(), handle);
    switch (sub) {
    case SC_ScrollBarSlider:
        return slider;
    case SC_ScrollBarGroove:
        return track;
    case SC_ScrollBarSubPage:
        return horizontal ? QRect(track.left(), track.top(), start, track.height())
                          : QRect(track.left(), track.top(), track.width(), start);
    case SC_ScrollBarAddPage:
        return horizontal ? QRect(slider.right() + 1, track.top(), track.right() - slider.right(), track.height())
                          : QRect(track.left(), slider.bottom() + 1, track.width(), track.bottom() - slider.bottom());
    default:
        return {};
    }
}

QStyle::SubControl ThemedStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                      const QPoint &pos, const QWidget *widget) const
{
    if (control != CC_ScrollBar)
        return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    for (const SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
        if (subControlRect(control, option, sub, widget).contains(pos))
            return sub;
    return SC_None;
}

void ThemedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool active = option->activeSubControls & SC_ScrollBarSlider;
    const bool hovered = option->state & State_MouseOver;
    const QRectF handle = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(3, 3, -3, -3);
    QPainterPath path;
    path.addRoundedRect(handle, std::min(handle.width(), handle.height()) / 2, std::min(handle.width(), handle.height()) / 2);
    painter->fillPath(path, withAlpha(m_theme.secondary, active ? 0.75 : hovered ? 0.6 : 0.42));
    painter->restore();
}

void ThemedStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
    if (element == CE_ItemViewItem && item && (item->state & State_Selected)) {
        // The selection fill is a tint of the surface, so a selected row keeps its ordinary text colour.
        QStyleOptionViewItem copy(*item);
        copy.palette.setColor(QPalette::HighlightedText, copy.palette.color(QPalette::Text));
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    switch (element) {
    case PE_FrameFocusRect: {
        // A ring the eye finds at once, in place of a dotted outline that disappears on dark surfaces.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(withAlpha(m_theme.accent, 0.9), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
        painter->restore();
        return;
    }
    case PE_PanelItemViewRow:
        return; // the item panels below draw the selection; no alternating or hover bands
    case PE_PanelItemViewItem:
        if (option->state & State_Selected) {
            // One rounded fill inset from the sides for a row of one cell; a table's cells join into a band.
            const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
            const auto position = item ? item->viewItemPosition : QStyleOptionViewItem::Invalid;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QColor fill = QColor::fromRgb(m_theme.selectionColor());
            if (position == QStyleOptionViewItem::OnlyOne || position == QStyleOptionViewItem::Invalid) {
                QPainterPath path;
                path.addRoundedRect(QRectF(option->rect).adjusted(6, 1, -6, -1), 6, 6);
                painter->fillPath(path, fill);
            } else {
                painter->fillRect(option->rect, fill);
            }
            painter->restore();
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
