#include "UI/ThemedStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <QWidget>

namespace {

constexpr int kScrollBarWidth = 12;
constexpr int kShortestHandle = 28;
constexpr char kSearchField[] = "veltSearchField";
constexpr char kChip[] = "veltChip";
constexpr double kChipRadius = 9;
constexpr double kFieldRadius = 7;
constexpr char kNoMenuArrow[] = "veltNoMenuArrow";
constexpr QSize kTextButtonPadding(4, 2);

bool isSearchField(const QWidget *widget) { return widget && widget->property(kSearchField).toBool(); }

bool isChip(const QWidget *widget) { return widget && widget->property(kChip).toBool(); }

bool isTextButton(const QWidget *widget)
{
    const auto *button = qobject_cast<const QPushButton *>(widget);
    return button && button->isFlat() && button->foregroundRole() != QPalette::ButtonText;
}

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

void ThemedStyle::markAsSearchField(QWidget *field)
{
    field->setProperty(kSearchField, true);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
}

void ThemedStyle::paintSearchField(QPainter *painter, const QRectF &rect, const QPalette &palette, bool focused)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.color(QPalette::AlternateBase);
    fill.setAlphaF(0.55f);
    QColor border = palette.color(focused ? QPalette::Highlight : QPalette::Mid);
    border.setAlphaF(focused ? 0.8f : 0.25f);
    // The line lies inside the shape, as the fill's edge.
    const QRectF shape = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(border, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(shape, kFieldRadius, kFieldRadius);
    painter->restore();
}

void ThemedStyle::makeTextButton(QAbstractButton *button, QPalette::ColorRole role)
{
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->setFlat(true);
    button->setForegroundRole(role);
}

void ThemedStyle::hideMenuArrow(QToolButton *button) { button->setProperty(kNoMenuArrow, true); }

void ThemedStyle::makeChip(QToolButton *button)
{
    button->setProperty(kChip, true);
    button->setAutoRaise(true);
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
    if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        control == CC_ToolButton && tool && isChip(widget)) {
        const bool on = tool->state & State_On;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QColor fill = tool->palette.color(QPalette::Highlight);
        if (!on)
            fill.setAlphaF(0.15f);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(tool->rect).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
        painter->restore();
        QStyleOptionToolButton label(*tool);
        if (on)
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                label.palette.setColor(group, QPalette::ButtonText, label.palette.color(group, QPalette::HighlightedText));
        label.state &= ~(State_Sunken | State_On | State_MouseOver);
        drawControl(CE_ToolButtonLabel, &label, painter, widget);
        if (tool->state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*tool);
            drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
        return;
    }
    if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        control == CC_ToolButton && tool && widget && widget->property(kNoMenuArrow).toBool()) {
        QStyleOptionToolButton copy(*tool);
        copy.features &= ~QStyleOptionToolButton::HasMenu;
        QProxyStyle::drawComplexControl(control, &copy, painter, widget);
        return;
    }
    if (control == CC_Slider && (option->state & State_HasFocus)) {
        // Fusion marks no focus on a slider, and a keyboard user must see which control the arrows move.
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*option);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        return;
    }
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
    if (element == CE_PushButtonBevel && isTextButton(widget))
        return;
    if (element == CE_MenuBarEmptyArea || element == CE_MenuBarItem) {
        // A platform theme may hand the menu bar a palette of its own, a light one under a dark theme: the bar
        // is drawn in the theme's window and text colours (those MainWindow::paletteFor gives the window),
        // whatever palette it holds.
        const auto themed = [this](QPalette palette) {
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                palette.setColor(group, QPalette::Window, QColor::fromRgb(m_theme.pageList));
                palette.setColor(group, QPalette::WindowText, QColor::fromRgb(m_theme.text));
                palette.setColor(group, QPalette::ButtonText, QColor::fromRgb(m_theme.text));
            }
            palette.setColor(QPalette::Disabled, QPalette::Window, QColor::fromRgb(m_theme.pageList));
            palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgb(m_theme.secondary));
            return palette;
        };
        if (const auto *menuItem = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            QStyleOptionMenuItem copy(*menuItem);
            copy.palette = themed(copy.palette);
            QProxyStyle::drawControl(element, &copy, painter, widget);
        } else {
            QStyleOption copy(*option);
            copy.palette = themed(copy.palette);
            QProxyStyle::drawControl(element, &copy, painter, widget);
        }
        return;
    }
    if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        element == CE_PushButtonLabel && button && isTextButton(widget)) {
        // Text from the left, no menu arrow: the button reads as a word in its row.
        drawItemText(painter, button->rect.adjusted(kTextButtonPadding.width(), 0, -kTextButtonPadding.width(), 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, button->palette,
                     button->state & State_Enabled, button->text, widget->foregroundRole());
        return;
    }
    if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        element == CE_ShapedFrame && frame && widget && (frame->frameShape == QFrame::HLine || frame->frameShape == QFrame::VLine)
        && !(frame->state & (State_Sunken | State_Raised))) {
        // A plain rule in its frame's foreground role, so a separator can be muted without a colour of its own.
        painter->save();
        painter->setPen(QPen(frame->palette.color(widget->foregroundRole()), std::max(1, frame->lineWidth)));
        const QRect r = frame->rect;
        if (frame->frameShape == QFrame::HLine)
            painter->drawLine(QPoint(r.left(), r.center().y()), QPoint(r.right(), r.center().y()));
        else
            painter->drawLine(QPoint(r.center().x(), r.top()), QPoint(r.center().x(), r.bottom()));
        painter->restore();
        return;
    }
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
    case PE_Frame:
        if (qobject_cast<const QAbstractItemView *>(widget)) {
            // A list's frame in the faint muted line of the fields: the desktop's outline, a shade of the
            // window colour, shows on light surfaces only.
            QColor line = option->palette.color(QPalette::Mid);
            line.setAlphaF(0.25f);
            painter->save();
            painter->setPen(line);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        if (widget && widget->isWindow() && widget->windowType() == Qt::Popup) {
            // A popup's edge in the muted text colour: the desktop's outline, a shade darker than the popup,
            // vanished over a dark window, and the list seemed to float without an edge.
            painter->save();
            painter->setPen(withAlpha(m_theme.secondary, 0.6));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        break;
    case PE_PanelLineEdit:
        if (isSearchField(widget)) {
            paintSearchField(painter, option->rect, option->palette, option->state & State_HasFocus);
            return;
        }
        break;
    case PE_FrameLineEdit:
        if (isSearchField(widget))
            return;
        break;
    case PE_FrameTabWidget: {
        // Fusion's page outline in its colours, but opaque and as lines only: its translucent shadow and inner
        // line, and a fill the page's own background covers, each went over a pane's whole area on every
        // paint, and a fill that tall is split over the thread pool's threads.
        const QRect rect = option->rect.adjusted(0, 0, -1, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(option->palette.color(QPalette::Window).darker(140));
        painter->drawRect(rect);
        painter->setPen(option->palette.color(QPalette::Button).lighter(104));
        painter->drawRect(rect.adjusted(1, 1, -1, -1));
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

QSize ThemedStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                                    const QWidget *widget) const
{
    // A text button is as large as its text with a little air, not a push button's width.
    if (type == CT_PushButton && isTextButton(widget))
        return contents + 2 * kTextButtonPadding;
    if (type == CT_ToolButton && isChip(widget))
        return contents + QSize(16, 4);
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}
