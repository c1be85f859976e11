/*
 * Builds the small badges that tell a user an AI connects with an API key. AIBadges makes at most
 * one KeyNeededBadge from a connection; that badge picks its words from the provider ID and the
 * connected flag, then lays out a capsule and, in one case, a line beside it. Colours are read
 * afresh from a palette held by reference, which must outlive the badge. Recolouring starts from
 * the window's paletteChanged signal or from a Qt palette-change event, and both end in
 * applyPalette().
 */
#include "UI/AI/AIBadges.h"

#include "App/Core/WindowState.h"
#include "UI/Assistant/PanelPeers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
// An absent provider ID compares unequal, so it gets the general wording.
bool isGemini(const std::optional<QString> &providerID) { return providerID == QStringLiteral("gemini"); }
QFont badgeFont() { return PanelStyle::weighted(PanelStyle::font(0.75), 1.0, true); }

// The outlined capsule, drawn rather than styled: a style sheet on each badge made a window of tiles slow to
// open, every badge being polished by a style of its own.
class OutlinedCapsule : public QLabel {
public:
    OutlinedCapsule(const QString &text, QWidget *parent) : QLabel(text, parent) { setContentsMargins(6, 2, 6, 2); }

    void setOutline(const QColor &colour)
    {
        m_outline = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before QLabel opens its own, since a widget takes
            // one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(m_outline, 1));
            p.setBrush(Qt::NoBrush);
            // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole
            // stroke inside: a 60 by 20 rect is outlined from 0.5 to 59.5 across and 0.5 to 19.5
            // down.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_outline;
};
} // namespace

KeyNeededBadge::KeyNeededBadge(WindowState &window, const std::optional<QString> &providerID, bool connected,
                               QWidget *parent)
    : KeyNeededBadge(window.palette(), providerID, connected, parent)
{
    // The delegated constructor has already built the labels, so the slot finds them in place.
    connect(&window, &WindowState::paletteChanged, this, &KeyNeededBadge::applyPalette);
}

KeyNeededBadge::KeyNeededBadge(const ThemePalette &palette, const std::optional<QString> &providerID, bool connected,
                               QWidget *parent)
    : QWidget(parent), m_palette(palette)
{
    setObjectName(QStringLiteral("keyNeededBadge"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_capsule = new OutlinedCapsule(title(providerID), this);
    m_capsule->setObjectName(QStringLiteral("keyNeededCapsule"));
    m_capsule->setFont(badgeFont());
    row->addWidget(m_capsule, 0, Qt::AlignVCenter);
    if (const std::optional<QString> line = walkThrough(providerID, connected)) {
        m_line = new QLabel(*line, this);
        m_line->setObjectName(QStringLiteral("keyNeededWalkThrough"));
        m_line->setFont(PanelStyle::font(0.75));
        row->addWidget(m_line, 0, Qt::AlignVCenter);
    }
    setToolTip(help(providerID, connected));
    setAccessibleName(m_line ? title(providerID) + QStringLiteral(", ") + m_line->text() : title(providerID));
    applyPalette();
}

QString KeyNeededBadge::title(const std::optional<QString> &providerID)
{
    return isGemini(providerID) ? QStringLiteral("Free API key") : QStringLiteral("API key needed");
}

std::optional<QString> KeyNeededBadge::walkThrough(const std::optional<QString> &providerID, bool connected)
{
    if (isGemini(providerID) && !connected)
        return QStringLiteral("Velt walks you through getting it.");
    return std::nullopt;
}

// Reuses the walk-through line as the tooltip and falls back to the general text where
// walkThrough() gives nothing.
QString KeyNeededBadge::help(const std::optional<QString> &providerID, bool connected)
{
    return walkThrough(providerID, connected)
        .value_or(QStringLiteral("Connects with an API key you create on the AI's website"));
}

void KeyNeededBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Our own recolouring below sets the labels' palettes, never ours, so this can't run in a loop.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

void KeyNeededBadge::applyPalette()
{
    const QColor secondary = PanelStyle::colour(m_palette.secondary);
    PanelStyle::recolour(m_capsule, secondary);
    QColor outline = secondary;
    outline.setAlphaF(0.5);
    // The cast holds because the constructor stores nothing but an OutlinedCapsule in m_capsule.
    static_cast<OutlinedCapsule *>(m_capsule)->setOutline(outline);
    if (m_line)
        PanelStyle::recolour(m_line, secondary);
}

AIBadges::AIBadges(WindowState &window, const AIConnection &connection, QWidget *parent) : QWidget(parent)
{
    // Passing true for connected leaves out the walk-through line, even for Gemini.
    add(connection.isKey() ? new KeyNeededBadge(window, connection.presetID(), true, this) : nullptr);
}

AIBadges::AIBadges(const ThemePalette &palette, const AIConnection &connection, QWidget *parent) : QWidget(parent)
{
    add(connection.isKey() ? new KeyNeededBadge(palette, connection.presetID(), true, this) : nullptr);
}

// Each constructor calls this once, as it installs the layout; a null badge leaves the row empty.
void AIBadges::add(KeyNeededBadge *badge)
{
    setObjectName(QStringLiteral("aiBadges"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_key = badge;
    if (m_key)
        row->addWidget(m_key, 0, Qt::AlignVCenter);
}
