#include "UI/Onboarding/OnboardingTile.h"

#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/WrappedLabel.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kTileIconSize = 26;
constexpr int kTileMinimumHeight = 128;

} // namespace

OnboardingTile::OnboardingTile(const QString &icon, const QString &name, const QString &line, bool selected,
                               const ThemePalette &palette, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_name(name), m_line(line), m_selected(selected), m_palette(palette)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A push button to assistive technology, as to the mouse: a press acts at once. A checkable button would
    // be read as a check box that a press only ticks. The chosen tile says so in its description.
    setAccessibleName(name + QStringLiteral(": ") + line);
    describeSelection();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("tileIcon"));
    m_check = new QLabel(this);
    m_check->setObjectName(QStringLiteral("tileCheck"));
    top->addWidget(m_iconLabel);
    top->addStretch(1);
    top->addWidget(m_check);
    column->addLayout(top);

    m_title = new WrappedLabel(name, this);
    m_title->setObjectName(QStringLiteral("tileName"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(PanelStyle::weighted(PanelStyle::font(1.0), 1.25, true));
    m_text = new WrappedLabel(line, this);
    m_text->setObjectName(QStringLiteral("tileLine"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(PanelStyle::callout());
    column->addWidget(m_title);
    column->addWidget(m_text);
    column->addStretch(1);
    // The labels are the tile's picture only: a click anywhere on the card is the card's.
    for (QWidget *part : {static_cast<QWidget *>(m_iconLabel), static_cast<QWidget *>(m_check),
                          static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_text)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would take the button's text role, which the theme does not colour.
        part->setForegroundRole(QPalette::WindowText);
    }
    setMinimumHeight(kTileMinimumHeight);
    restyle();
}

void OnboardingTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    describeSelection();
    restyle();
}

void OnboardingTile::describeSelection() { setAccessibleDescription(m_selected ? QStringLiteral("Chosen") : QString()); }

QSize OnboardingTile::sizeHint() const
{
    const QSize content = layout()->sizeHint();
    return {qMax(content.width(), 200), qMax(content.height(), kTileMinimumHeight)};
}

QSize OnboardingTile::minimumSizeHint() const { return {120, kTileMinimumHeight}; }

int OnboardingTile::heightForWidth(int width) const
{
    return qMax(layout()->totalHeightForWidth(width), kTileMinimumHeight);
}

void OnboardingTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = m_selected ? 2.0 : 1.0;
    // The border lies inside the card's edge.
    const QRectF card = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setBrush(themeColour(m_palette.card));
    p.setPen(QPen(m_selected ? themeColour(m_palette.accent) : themeColour(m_palette.secondary, 0.25), stroke));
    p.drawRoundedRect(card, 12, 12);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(themeColour(m_palette.accent, 0.6), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 10, 10);
    }
}

void OnboardingTile::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void OnboardingTile::keyPressEvent(QKeyEvent *event)
{
    // A card is pressed with Return as well as Space, as a push button in a dialog would be.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void OnboardingTile::restyle()
{
    const QColor accent = themeColour(m_palette.accent);
    const QPixmap icon = AISymbols::themeName(m_icon).isEmpty()
                             ? QPixmap()
                             : AISymbols::pixmap(m_icon, accent, kTileIconSize, devicePixelRatioF());
    m_iconLabel->setPixmap(icon);
    m_iconLabel->setVisible(!icon.isNull());
    if (m_selected)
        m_check->setPixmap(AISymbols::pixmap(QStringLiteral("checkmark.circle.fill"), accent, 20, devicePixelRatioF()));
    m_check->setVisible(m_selected);
    PanelStyle::recolour(m_title, themeColour(m_palette.text));
    PanelStyle::recolour(m_text, themeColour(m_palette.secondary));
    update();
}
