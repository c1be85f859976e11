/*
 * Paints the small picture that goes with a guided step: a symbol with its caption, an icon moving
 * to a folder, a copy-and-paste sequence, a browser page or an open menu. setStep stores the
 * picture, the option and the host, and asks for a repaint when one of them differs. paintEvent
 * then chooses a paint method from that stored state, and each of those lays out its parts from
 * font metrics before or while drawing them. The helpers for capsules and bars leave their pen and
 * brush set on the painter, so callers set their own again before drawing further. An
 * accessibility factory keeps the picture away from screen readers.
 */
#include "UI/ConnectAI/StepIllustration.h"

#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace {

// Takes the family from the system's fixed-width font but the point size from the panel's font at
// this scale, so the mock text follows the panel's sizing.
QFont monospaced(qreal scale)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(PanelStyle::font(scale).pointSizeF());
    return font;
}

QFont semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

void drawSymbol(QPainter &p, const QString &symbol, const QColor &tint, int size, const QPointF &topLeft)
{
    // Passes the painter's own pixel ratio along, so the symbol is requested for the density of
    // the device being drawn on.
    p.drawPixmap(topLeft, AISymbols::pixmap(symbol, tint, size, p.device()->devicePixelRatioF()));
}

// A capsule holding one line of text, padded; returns its outer rectangle.
QRectF capsule(QPainter &p, const QPointF &topLeft, const QString &text, const QFont &font, const QColor &fill,
               const QColor &ink, qreal padX, qreal padY, qreal radius = -1)
{
    const QFontMetricsF metrics(font);
    // Callers that need the size beforehand repeat this sum: paintPasteMock adds 28 to the text
    // width for a padX of 14, and 14 to the height for a padY of 7. Change padding in both places
    // or the layout drifts.
    const QRectF outer(topLeft, QSizeF(metrics.horizontalAdvance(text) + 2 * padX, metrics.height() + 2 * padY));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A negative radius means fully round ends: a capsule 24 high gets a radius of 12.
    const qreal r = radius < 0 ? outer.height() / 2 : radius;
    p.drawRoundedRect(outer, r, r);
    p.setPen(ink);
    p.setFont(font);
    p.drawText(outer, Qt::AlignCenter, text);
    return outer;
}

void placeholderBar(QPainter &p, const QRectF &bar, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(bar, 3, 3);
}

// Decoration only: the screen reader skips it as it skips an invisible widget.
class HiddenFromReaders : public QAccessibleWidget {
public:
    explicit HiddenFromReaders(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        // Keeps the flags the base class reports and adds only the invisible one.
        QAccessible::State hidden = QAccessibleWidget::state();
        hidden.invisible = true;
        return hidden;
    }
    // Empty for every kind of text, so a name or tooltip set on the widget is not read out either.
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface *illustrationAccessible(const QString &className, QObject *object)
{
    // Compares with the class name from Qt's meta-object, so renaming the class or moving it into
    // a namespace means changing this string too. The null and widget checks must come before the
    // cast.
    if (className == QLatin1String("StepIllustration") && object && object->isWidgetType())
        return new HiddenFromReaders(static_cast<QWidget *>(object));
    // Null tells Qt that this factory does not handle the object, and it goes on looking
    // elsewhere.
    return nullptr;
}

} // namespace

StepIllustration::StepIllustration(const ThemePalette &palette, QWidget *parent) : QWidget(parent), m_palette(palette)
{
    // A local static is initialised once per process, so the first illustration installs the
    // factory and later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(illustrationAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("stepIllustration"));
    setFixedHeight(kHeight);
    setMaximumWidth(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void StepIllustration::setStep(std::optional<SetupOptionID> option, const ConnectHelp::Step &step, const QString &host)
{
    const Illustrations::Illustration picture = Illustrations::kind(step);
    // All three count: the same picture still looks different when the option changes the mock key
    // or the host changes the address.
    if (picture == m_picture && option == m_option && host == m_host)
        return;
    m_picture = picture;
    m_option = option;
    m_host = host;
    update();
}

QString StepIllustration::addressText() const { return Illustrations::addressText(m_host); }
QString StepIllustration::mockKey() const { return Illustrations::mockKey(m_option); }

void StepIllustration::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a unit on each side, so a widget 420 wide gives an area from 0.5 to 419.5. The
    // height comes from kHeight, which the constructor also fixes as the widget's height.
    const QRectF area(0.5, 0.5, width() - 1.0, kHeight - 1.0);
    // Leaves before the card is filled, because the menu picture paints its own background.
    if (m_picture.picture == Illustrations::Picture::menuMock)
        return paintMenuMock(p, area);
    p.setPen(Qt::NoPen);
    p.setBrush(themeColour(m_palette.card));
    p.drawRoundedRect(area, 10, 10);
    // Has no default, so a compiler can warn when a new picture is not handled; menuMock is listed
    // for that reason although it has already returned above.
    switch (m_picture.picture) {
    case Illustrations::Picture::symbolCard:
        return paintSymbolCard(p, area);
    case Illustrations::Picture::finder:
        return paintFinder(p, area);
    case Illustrations::Picture::pasteMock:
        return paintPasteMock(p, area);
    case Illustrations::Picture::browser:
    case Illustrations::Picture::menuMock:
        return paintBrowser(p, area);
    }
}

void StepIllustration::paintSymbolCard(QPainter &p, const QRectF &card)
{
    const QFont font = PanelStyle::callout();
    const QFontMetricsF metrics(font);
    const QRectF textBox(card.left() + 12, 0, card.width() - 24, 0);
    // The box is stretched to 200 high only for measuring the wrapped caption; just the resulting
    // height is used.
    const QRectF captionRect =
        metrics.boundingRect(textBox.adjusted(0, 0, 0, 200), Qt::AlignHCenter | Qt::TextWordWrap, m_picture.caption);
    // Symbol, gap and caption are centred as one block. A caption 30 high makes 84, so in a card
    // 150 high the symbol starts 33 below the top.
    const qreal total = 44 + 10 + captionRect.height();
    const qreal top = card.top() + (card.height() - total) / 2;
    drawSymbol(p, m_picture.symbol, themeColour(m_palette.accent), 44, {card.center().x() - 22, top});
    p.setPen(themeColour(m_palette.secondary));
    p.setFont(font);
    p.drawText(QRectF(textBox.left(), top + 54, textBox.width(), captionRect.height()),
               Qt::AlignHCenter | Qt::TextWordWrap, m_picture.caption);
}

void StepIllustration::paintFinder(QPainter &p, const QRectF &card)
{
    const QFont font = PanelStyle::caption();
    const QFontMetricsF metrics(font);
    const QString from = tr("Ollama");
    const QString to = tr("Applications");
    // A column is as wide as its label but at least as wide as the 40 symbol. With a label 64
    // wide, the symbol is shifted by 12 to sit centred above it.
    const qreal left = std::max({40.0, metrics.horizontalAdvance(from)});
    const qreal right = std::max({40.0, metrics.horizontalAdvance(to)});
    const qreal arrow = 22;
    const qreal width = left + 18 + arrow + 18 + right;
    const qreal height = 40 + 2 + metrics.height();
    qreal x = card.center().x() - width / 2;
    const qreal top = card.center().y() - height / 2;
    p.setFont(font);
    drawSymbol(p, QStringLiteral("shippingbox.fill"), themeColour(m_palette.text), 40, {x + (left - 40) / 2, top});
    p.setPen(themeColour(m_palette.text));
    p.drawText(QRectF(x, top + 42, left, metrics.height()), Qt::AlignHCenter, from);
    x += left + 18;
    drawSymbol(p, QStringLiteral("arrow.right"), themeColour(m_palette.accent), int(arrow), {x, top + (40 - arrow) / 2});
    x += arrow + 18;
    drawSymbol(p, QStringLiteral("folder.fill"), themeColour(m_palette.accent), 40, {x + (right - 40) / 2, top});
    p.setPen(themeColour(m_palette.text));
    p.drawText(QRectF(x, top + 42, right, metrics.height()), Qt::AlignHCenter, to);
}

void StepIllustration::paintPasteMock(QPainter &p, const QRectF &card)
{
    const QFont buttonFont = semibold(PanelStyle::callout());
    const QFont labelFont = PanelStyle::caption();
    const QString paste = tr("Paste key");
    const QString place = Illustrations::keyPlace();
    const qreal buttonWidth = QFontMetricsF(buttonFont).horizontalAdvance(paste) + 28;
    const qreal placeWidth = QFontMetricsF(labelFont).horizontalAdvance(place);
    // Must add up the same widths and gaps as the steps of x below, or the row is no longer
    // centred. The fixed parts come to 122, plus the button and the label.
    const qreal width = 34 + 14 + 16 + 14 + buttonWidth + 14 + 16 + 14 + placeWidth;
    qreal x = card.center().x() - width / 2;
    const qreal middle = card.center().y();
    drawSymbol(p, QStringLiteral("doc.on.clipboard"), themeColour(m_palette.accent), 34, {x, middle - 17});
    x += 34 + 14;
    drawSymbol(p, QStringLiteral("arrow.right"), themeColour(m_palette.secondary), 16, {x, middle - 8});
    x += 16 + 14;
    const qreal buttonHeight = QFontMetricsF(buttonFont).height() + 14;
    capsule(p, {x, middle - buttonHeight / 2}, paste, buttonFont, themeColour(m_palette.accent), themeColour(m_palette.onAccent), 14, 7);
    x += buttonWidth + 14;
    drawSymbol(p, QStringLiteral("lock.fill"), themeColour(m_palette.secondary), 16, {x, middle - 8});
    x += 16 + 14;
    p.setPen(themeColour(m_palette.secondary));
    p.setFont(labelFont);
    p.drawText(QRectF(x, middle - 10, placeWidth + 1, 20), Qt::AlignVCenter | Qt::AlignLeft, place);
}

void StepIllustration::paintBrowser(QPainter &p, const QRectF &card)
{
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    p.save();
    // Cuts the square title bar to the card's rounded corners. The clip lasts until the restore,
    // which comes before the border so that the outline is not cut.
    p.setClipPath(shape);

    // Title bar: only the address. Window buttons differ from one desktop to the next, and a picture of
    // another desktop's would tell the user to look for something they won't see.
    const QFont addressFont = monospaced(0.78);
    const qreal addressHeight = QFontMetricsF(addressFont).height() + 4;
    // An address capsule 18 high gives a bar of 34.
    const qreal barHeight = 8 + std::max(8.0, addressHeight) + 8;
    p.fillRect(QRectF(card.left(), card.top(), card.width(), barHeight), themeColour(m_palette.panel));
    const qreal middle = card.top() + barHeight / 2;
    capsule(p, {card.left() + 12, middle - addressHeight / 2}, addressText(), addressFont, themeColour(m_palette.editor),
            themeColour(m_palette.secondary), 10, 2);

    // Page: three lines of text, the key when it is the copy step, and the button to look for.
    const qreal top = card.top() + barHeight + 14;
    const QColor bar = themeColour(m_palette.secondary, 0.2);
    qreal y = top;
    for (const qreal width : {90.0, 140.0, 110.0}) {
        placeholderBar(p, QRectF(card.left() + 14, y, width, 7), bar);
        // Each bar moves y by 13, so the key, when shown, starts 39 below the top of the page.
        y += 7 + 6;
    }
    if (m_picture.showsKey)
        capsule(p, {card.left() + 14, y}, mockKey(), monospaced(0.85), themeColour(m_palette.editor), themeColour(m_palette.text), 4,
                4, 4);

    const QFont buttonFont = semibold(PanelStyle::caption());
    const QFontMetricsF metrics(buttonFont);
    const QSizeF buttonSize(metrics.horizontalAdvance(m_picture.caption) + 24, metrics.height() + 12);
    // Keeps 5 free at the right and the top for the halo, besides the margin of 14.
    const QRectF button(QPointF(card.right() - 14 - 5 - buttonSize.width(), top + 5), buttonSize);
    QPen halo(themeColour(m_palette.accent, 0.35), 5);
    p.setPen(halo);
    p.setBrush(Qt::NoBrush);
    // The pen is 5 wide and centred on its path, so a path 2.5 outside the button makes the halo
    // begin at the button's edge and end 5 beyond it.
    const QRectF haloRect = button.adjusted(-2.5, -2.5, 2.5, 2.5);
    p.drawRoundedRect(haloRect, haloRect.height() / 2, haloRect.height() / 2);
    capsule(p, button.topLeft(), m_picture.caption, buttonFont, themeColour(m_palette.accent), themeColour(m_palette.onAccent), 12, 6);
    const int cursor = 20;
    // The pointer overlaps the button's lower right corner, reaching 14 past its right edge. That
    // ends 5 short of the card's edge, so the clip does not cut it.
    drawSymbol(p, QStringLiteral("cursorarrow"), themeColour(m_palette.text), cursor,
               {button.right() - cursor + 14, button.bottom() - cursor + 16});
    p.restore();

    p.setPen(QPen(themeColour(m_palette.secondary, 0.25), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}

void StepIllustration::paintMenuMock(QPainter &p, const QRectF &area)
{
    QPainterPath shape;
    shape.addRoundedRect(area, 10, 10);
    p.fillPath(shape, themeColour(m_palette.editor));

    // The application's menu bar, as the other program shows it.
    const QFont menuFont = PanelStyle::caption();
    const qreal barHeight = QFontMetricsF(menuFont).height() + 10;
    // Only the menu bar's strip needs the clip, as its corners are square; the background is
    // already filled along the rounded path.
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(area.left(), area.top(), area.width(), barHeight), themeColour(m_palette.panel));
    p.restore();
    QFont menuNames = menuFont;
    menuNames.setWeight(QFont::Medium);
    p.setFont(menuNames);
    p.setPen(themeColour(m_palette.text));
    qreal x = area.left() + 10;
    for (const QString &name : {tr("File"), tr("Edit"), tr("View")}) {
        const qreal width = QFontMetricsF(menuNames).horizontalAdvance(name);
        p.drawText(QRectF(x, area.top(), width + 1, barHeight), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += width + 14;
    }

    // The open menu with the item to choose.
    const QFont itemFont = semibold(PanelStyle::caption());
    const QFontMetricsF itemMetrics(itemFont);
    const qreal itemHeight = itemMetrics.height() + 8;
    // The height repeats the steps of y below: margin, bar, gap, item, gap, bar, margin. An item
    // 22 high gives a menu of 72.
    const QRectF menu(area.left() + 26, area.top() + barHeight + 2, 260, 12 + 7 + 6 + itemHeight + 6 + 7 + 12);
    // Draws a soft shadow from the outside in. The alphas are 9, 14 and 28 by integer division,
    // and the overlapping rings darken towards the menu.
    for (int ring = 3; ring >= 1; --ring) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 28 / ring));
        p.drawRoundedRect(menu.adjusted(-ring, -ring, ring, ring), 8 + ring, 8 + ring);
    }
    // Relies on the loop having left the painter without a pen, so the menu gets no outline.
    p.setBrush(themeColour(m_palette.card));
    p.drawRoundedRect(menu, 8, 8);
    const QColor bar = themeColour(m_palette.secondary, 0.2);
    qreal y = menu.top() + 12;
    placeholderBar(p, QRectF(menu.left() + 12, y, 110, 7), bar);
    y += 7 + 6;
    // The padding of 4 above and below matches the 8 in itemHeight, and the returned rectangle
    // places the pointer just right of the item, whatever the caption's length.
    const QRectF item = capsule(p, {menu.left() + 12, y}, m_picture.caption, itemFont, themeColour(m_palette.accent),
                                themeColour(m_palette.onAccent), 10, 4, 5);
    drawSymbol(p, QStringLiteral("cursorarrow"), themeColour(m_palette.text), 16, {item.right() + 6, item.center().y() - 8});
    y += itemHeight + 6;
    placeholderBar(p, QRectF(menu.left() + 12, y, 90, 7), bar);

    // The outline comes last, so that it lies over the menu bar's fill.
    p.setPen(QPen(themeColour(m_palette.secondary, 0.25), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}
