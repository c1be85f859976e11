/*
 * Draws a column of steps, each a round badge beside a title. `RailRows::follow` works out each
 * step's state with `railStateOf` and passes it to a `RailRow`, which passes it on to its
 * `RailMarker`; row and marker compare it with what they hold and restyle or repaint only on a
 * difference. Badge pictures are shared through `QPixmapCache`. The palette is held by reference
 * and a change in it isn't noticed by `follow`, so new colours for the titles need `clear` and
 * then `follow`.
 */
#include "UI/ConnectAI/RailMarker.h"

#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/ShowNow.h"
#include "UI/WrappedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmapCache>

// The current step is tested first, so a completed step that is gone back to shows as current. For
// steps a, b, c with index 1 and a completed, the result is done, current, ahead; an index of -1
// leaves no step current.
RailState railStateOf(int index, int stepIndex, const QString &id, const QSet<QString> &completed)
{
    if (index == stepIndex)
        return RailState::current;
    if (completed.contains(id))
        return RailState::done;
    return RailState::ahead;
}

RailMarker::RailMarker(const ThemePalette &palette, RailState state, int number, QWidget *parent)
    : QWidget(parent), m_palette(palette), m_state(state), m_number(number)
{
    setFixedSize(24, 24);
}

void RailMarker::setState(RailState state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void RailMarker::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // The key holds the state, number, palette colours and pixel ratio, so a change in one of them
    // draws a new picture. A further palette colour used in `draw` has to join it, or an old
    // picture would be found. A done badge shows a tick and no number, so its number counts as 0
    // and all done badges share one picture.
    const QString key = QStringLiteral("velt.railMarker:%1:%2:%3:%4:%5:%6:%7:%8")
                            .arg(int(m_state))
                            .arg(m_state == RailState::done ? 0 : m_number)
                            .arg(m_palette.accent)
                            .arg(m_palette.onAccent)
                            .arg(m_palette.text)
                            .arg(m_palette.card)
                            .arg(m_palette.secondary)
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // At a ratio of 2 the 24 by 24 badge gets 48 by 48 pixels. Setting the ratio on the
        // picture lets `draw` go on working in the widget's own coordinates.
        picture = QPixmap(size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        draw(p);
        // The painter has to finish before the picture is put in the cache and drawn from.
        p.end();
        QPixmapCache::insert(key, picture);
    }
    QPainter(this).drawPixmap(0, 0, picture);
}

void RailMarker::draw(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill;
    QColor ink;
    switch (m_state) {
    case RailState::current:
        fill = themeColour(m_palette.accent);
        ink = themeColour(m_palette.onAccent);
        break;
    case RailState::done:
        fill = PanelStyle::green();
        fill.setAlphaF(0.2);
        ink = themeColour(m_palette.text);
        break;
    case RailState::ahead:
        fill = themeColour(m_palette.card);
        ink = themeColour(m_palette.secondary);
        break;
    }
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()));
    if (m_state == RailState::done) {
        const QPixmap tick = AISymbols::pixmap(QStringLiteral("checkmark"), ink, 12, devicePixelRatioF());
        // The size in logical units, not pixels, is what centres the tick on a dense screen: one
        // 12 wide starts at (24 - 12) / 2 = 6.
        const QSizeF size = tick.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), tick);
        return;
    }
    QFont font = PanelStyle::caption();
    font.setBold(true);
    p.setPen(ink);
    p.setFont(font);
    p.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
}

// ---- RailRow ----

RailRow::RailRow(const ThemePalette &palette, RailState state, int number, const QString &title, QWidget *parent)
    : QWidget(parent), m_palette(palette), m_state(state)
{
    setObjectName(QStringLiteral("railRow"));
    setFocusPolicy(Qt::NoFocus);
    auto *pair = new QHBoxLayout(this);
    pair->setContentsMargins(8, 6, 8, 6);
    pair->setSpacing(10);
    m_marker = new RailMarker(palette, state, number, this);
    m_marker->setObjectName(QStringLiteral("railBadge"));
    pair->addWidget(m_marker, 0, Qt::AlignTop);
    m_label = new WrappedLabel(title, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setObjectName(QStringLiteral("railTitle"));
    pair->addWidget(m_label, 1, Qt::AlignTop);
    // Comes last because it reads the label's text and sets its font and colour.
    style();
}

void RailRow::follow(RailState state, const QString &title)
{
    // The title is compared apart from the state, since a step can keep its id and state while its
    // text changes. The new text is set before `style`, which builds the accessible name from it.
    const bool retitled = m_label->text() != title;
    if (retitled)
        m_label->setText(title);
    if (state == m_state && !retitled)
        return;
    m_state = state;
    m_marker->setState(state);
    style();
    update();
}

QString RailRow::title() const
{
    return m_label->text();
}

void RailRow::paintEvent(QPaintEvent *)
{
    if (m_state != RailState::current)
        return;
    QPainter p(this);
    fillRounded(p, rect(), 8, themeColour(m_palette.accent, 0.12));
}

void RailRow::style()
{
    m_label->setFont(PanelStyle::weighted(PanelStyle::callout(), 1.0, m_state == RailState::current));
    QColor colour = themeColour(m_palette.secondary);
    if (m_state == RailState::current)
        colour = themeColour(m_palette.text);
    else if (m_state == RailState::ahead)
        colour = themeColour(m_palette.secondary, 0.7);
    PanelStyle::recolour(m_label, colour);
    // Both tables are indexed by the state's number, so they must follow the order of `RailState`
    // and have an entry for each of its values.
    static const char *const kStateNames[] = {"current", "done", "todo"};
    static const char *const kSpoken[] = {"current step", "done", "to do"};
    setProperty("state", QString::fromLatin1(kStateNames[int(m_state)]));
    // A finished step titled "Sign in" is announced as "Sign in: done", so the state doesn't
    // depend on seeing the colours.
    setAccessibleName(m_label->text() + QStringLiteral(": ") + QString::fromLatin1(kSpoken[int(m_state)]));
}

// ---- RailRows ----

RailRows::RailRows(const ThemePalette &palette, QWidget *rail)
    : m_palette(palette), m_rail(rail), m_column(new QVBoxLayout(rail))
{
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(4);
    // This stretch stays the last item of the column; `follow` counts on that when it inserts a
    // row.
    m_column->addStretch(1);
}

void RailRows::follow(const QList<Step> &steps, int stepIndex, const QSet<QString> &completed)
{
    QStringList ids;
    for (const Step &step : steps)
        ids.append(step.id);
    // Only the ids and their order decide whether rows are kept. Going from a, b to a, b, c
    // rebuilds all three, while a new title or state updates the rows in place. After this check
    // `m_rows` is either empty or has one row for each step.
    if (ids != m_ids) {
        clear();
        // Set after `clear`, which empties `m_ids` too.
        m_ids = ids;
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const RailState state = railStateOf(int(i), stepIndex, steps[i].id, completed);
        if (i < m_rows.size()) {
            m_rows[i]->follow(state, steps[i].title);
            continue;
        }
        // Steps are counted from 0 and shown from 1. With two rows and the stretch the column
        // holds three items, so the next row goes in at 2.
        auto *row = new RailRow(m_palette, state, int(i) + 1, steps[i].title, m_rail);
        // Before the stretch that keeps the rows at the top.
        m_column->insertWidget(m_column->count() - 1, row);
        ShowNow::part(row);
        m_rows.append(row);
    }
}

void RailRows::clear()
{
    // The rows are deleted at once, and a deleted widget leaves its layout, so only the stretch
    // remains. Pointers to rows must not be kept across this call.
    qDeleteAll(m_rows);
    m_rows.clear();
    m_ids.clear();
}

// In the order of the steps last followed, and empty after `clear`.
QList<RailState> RailRows::states() const
{
    QList<RailState> out;
    for (const RailRow *row : m_rows)
        out.append(row->state());
    return out;
}

QStringList RailRows::titles() const
{
    QStringList out;
    for (const RailRow *row : m_rows)
        out.append(row->title());
    return out;
}
