/*
 * Builds the choose screen as one widget tree and replaces that tree whole when the controller or
 * the AI service signals a change. `rebuild` reads the current state, fills the front grid through
 * `addTiles`, puts the new tree in the scroll area and then lets `layOutMore` fill the second
 * grid, whose column count depends on the viewport's width. Later resizes move the same small
 * tiles to new cells. `m_moreColumns` is shared state: zero marks a grid not yet filled, and
 * `moveFocus` uses it to turn cells into indexes. Clicks on tiles and buttons go to the
 * controller, whose signals bring the next rebuild.
 */
#include "UI/ConnectAI/ChooseOptionView.h"

#include "UI/AI/AIBadges.h"
#include "UI/AI/AIConnectionRows.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/SetupWords.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/ConnectStages.h"
#include "UI/ElidedLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Used for the content's side margins and again in `layOutMore` to work out the room for tiles, so
// both must read the same value.
constexpr int kSidePadding = 24;
// The least width a small tile is given when columns are counted. It isn't set on the tile, which
// stretches to fill its column.
constexpr int kSmallTileWidth = 220;
constexpr int kMoreSpacing = 8;

// The text and the 18 % fill use the same green, written into the style sheet once, when the label
// is made.
QLabel *tileConnectedCapsule(QWidget *parent)
{
    auto *capsule = new QLabel(QStringLiteral("Connected"), parent);
    capsule->setObjectName(QStringLiteral("connectedCapsule"));
    capsule->setFont(PanelStyle::weighted(PanelStyle::font(0.8), 1.0, true));
    const QColor green = PanelStyle::green();
    capsule->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; padding: 1px 5px; }")
                               .arg(green.name(), PanelStyle::cssRgba(green, 0.18)));
    return capsule;
}

// The pixmap is drawn once at the parent's pixel ratio, so `parent` must not be null.
QLabel *tileSymbolLabel(const QString &symbol, const QColor &tint, int size, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(AISymbols::pixmap(symbol, tint, size, parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setAccessibleName(QString());
    return icon;
}

QLabel *chooseHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(PanelStyle::font(1.0, true));
    label->setAccessibleName(text);
    return label;
}

// Mouse events pass through to the tile below, so a press on the title or a badge still clicks the
// whole card. Without a focus policy the child is no extra stop for the Tab key.
void tileTextTakesNoClicks(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
}

} // namespace

// ---- OptionTile ----

OptionTile::OptionTile(const ChooseModel::Tile &tile, ChooseModel::Size size, const QString &subtitle, bool connected,
                       const ThemePalette &palette, QWidget *parent)
    : CardButton(ChooseModel::title(tile, size), subtitle,
                 {[this, &palette] {
                      // The colours are worked out when the callback runs, so the fill can follow
                      // the mouse. The palette is captured by reference and must outlive the tile.
                      return underMouse() ? QColor::fromRgb(QRgb(Theme::mix(palette.accent, palette.card, 0.08)))
                                          : PanelStyle::colour(palette.card);
                  },
                  [connected, &palette] {
                      QColor outline = connected ? PanelStyle::green() : PanelStyle::colour(palette.secondary);
                      outline.setAlphaF(connected ? 0.5 : 0.25);
                      return outline;
                  },
                  10},
                 palette, parent),
      m_option(tile.option), m_connected(connected)
{
    const bool big = size == ChooseModel::Size::big;
    setObjectName(QStringLiteral("tile_") + toRaw(tile.option));
    setAccessibleName(ChooseModel::spokenLabel(tile, size, connected));
    if (big)
        setMinimumHeight(96);

    if (big)
        body()->setContentsMargins(14, 12, 14, 12);
    else
        body()->setContentsMargins(10, 7, 10, 7);
    auto *row = new QHBoxLayout;
    row->setSpacing(big ? 10 : 8);
    body()->addLayout(row);
    const QFont titleFont = big ? PanelStyle::font(1.0, true) : PanelStyle::weighted(PanelStyle::callout(), 1.0, true);
    // Icon sizes come from font heights, so the symbols grow with the text.
    const int iconSize = big ? QFontMetrics(PanelStyle::font(1.35)).height() : QFontMetrics(font()).height();
    QLabel *icon = tileSymbolLabel(ChooseModel::icon(tile.option), PanelStyle::colour(palette.accent), iconSize, this);
    icon->setFixedWidth(big ? 28 : 20);
    row->addWidget(icon, 0, big ? Qt::AlignTop : Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(big ? 4 : 1);
    QLabel *title = PanelStyle::label(text(), titleFont, PanelStyle::colour(palette.text), this);
    title->setObjectName(QStringLiteral("tileTitle"));
    texts->addWidget(title);
    QLabel *sub = nullptr;
    if (big) {
        sub = PanelStyle::label(subtitle, PanelStyle::caption(), PanelStyle::colour(palette.secondary), this);
    } else {
        // One line, as wide as the tile is: the whole text is in the hover help.
        sub = new ElidedLabel(subtitle, this);
        sub->setFont(PanelStyle::caption());
        PanelStyle::recolour(sub, PanelStyle::colour(palette.secondary));
    }
    sub->setObjectName(QStringLiteral("tileSubtitle"));
    texts->addWidget(sub);
    auto *badges = new QHBoxLayout;
    badges->setSpacing(4);
    // An option without a preset gives the badge its own raw name instead of a preset id.
    if (SetupWords::isKeyBased(tile.option)) {
        const std::optional<OpenAIPreset> preset = SetupWords::presetOf(tile.option);
        badges->addWidget(new KeyNeededBadge(palette, preset ? preset->id : toRaw(tile.option), connected, this));
    }
    if (connected)
        badges->addWidget(tileConnectedCapsule(this));
    badges->addStretch(1);
    // The stretch counts as one item, so a count of 1 means there is no badge. The row then has no
    // parent layout yet and has to be deleted here; one badge plus the stretch makes 2 and keeps
    // the row.
    if (badges->count() > 1)
        texts->addLayout(badges);
    else
        delete badges;
    // Takes up the height left over from the 96-pixel minimum, so the texts stay at the top beside
    // the icon.
    if (big)
        texts->addStretch(1);
    row->addLayout(texts, 1);
    // Has to come last: it reaches only the children that exist by now, at any depth, and a label
    // added later would take clicks away from the tile.
    for (QWidget *child : findChildren<QWidget *>())
        tileTextTakesNoClicks(child);
}

void OptionTile::keyPressEvent(QKeyEvent *event)
{
    // An arrow key is consumed only when `move` is set. Otherwise it goes on to the base class
    // with the other keys, Space and Return among them.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (move) {
            move(this, event->key());
            return;
        }
        break;
    default:
        break;
    }
    CardButton::keyPressEvent(event);
}

// ---- ChooseOptionView ----

ChooseOptionView::ChooseOptionView(AISetupController &controller, const ThemePalette &palette, ChooseOptionPeers peers,
                                   QWidget *parent)
    : QScrollArea(parent), m_controller(controller), m_palette(palette), m_peers(std::move(peers))
{
    setObjectName(QStringLiteral("chooseOptionView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    // The four signals have the same type, which lets one list hold them. Each one redraws
    // everything, so no part of the screen has to track its own changes.
    for (auto signal : {&AISetupController::switchOfferChanged, &AISetupController::helpChanged,
                        &AISetupController::foundChanged, &AISetupController::recommendationChanged})
        connect(&m_controller, signal, this, &ChooseOptionView::rebuild);
    connect(&m_peers.claude, &ClaudeService::providerChanged, this, &ChooseOptionView::rebuild);

    // Return keeps the AI in use while the offer stands; a focused tile still takes its own Return.
    auto *keep = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // The shortcut works only while the focus is in this view or one of its children, so Return
    // elsewhere in the window isn't taken.
    keep->setContext(Qt::WidgetWithChildrenShortcut);
    connect(keep, &QShortcut::activated, this, [this] {
        if (m_controller.switchOffer())
            m_controller.keepCurrent();
    });
    rebuild();
}

QList<OptionTile *> ChooseOptionView::tiles() const
{
    // Searches only the current content, so tiles of a replaced tree that still waits for deletion
    // are left out. Tiles of both grids are returned, also while "More options" is closed.
    return m_content ? m_content->findChildren<OptionTile *>() : QList<OptionTile *>();
}

void ChooseOptionView::rebuild()
{
    // The window's focus, whether or not the window is active: a redraw must not drop the keyboard's place.
    std::optional<SetupOptionID> focused;
    if (auto *tile = qobject_cast<OptionTile *>(window()->focusWidget()); tile && isAncestorOf(tile))
        focused = tile->option();
    // Read before the swap, because taking the old content out resets the scroll range.
    const int scrolled = verticalScrollBar()->value();

    // Made without a parent; `setWidget` below hands it to the scroll area.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chooseContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kSidePadding, 16, kSidePadding, 16);
    column->setSpacing(12);

    const std::optional<AISetupController::SwitchOffer> offer = m_controller.switchOffer();
    if (offer)
        column->addWidget(switchOffer(*offer, content));
    column->addWidget(yourAIs(content));
    if (!offer && m_peers.foundOnThisDevice)
        if (QWidget *found = m_peers.foundOnThisDevice(m_controller, content))
            column->addWidget(found);

    column->addWidget(chooseHeading(QStringLiteral("Connect an AI"), content));
    // This and `m_moreGrid` point into the new content from here on. The old grids go away with
    // the old content.
    m_front = new QGridLayout;
    m_front->setHorizontalSpacing(10);
    m_front->setVerticalSpacing(10);
    addTiles(m_front, ChooseModel::frontOptions(), ChooseModel::Size::big, 2, content);
    column->addLayout(m_front);

    auto *more = new QToolButton(content);
    more->setObjectName(QStringLiteral("moreOptions"));
    more->setText(QStringLiteral("More options"));
    more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    more->setAutoRaise(true);
    more->setCheckable(true);
    more->setChecked(m_more);
    more->setArrowType(m_more ? Qt::DownArrow : Qt::RightArrow);
    more->setFont(PanelStyle::callout());
    more->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(more, 0, Qt::AlignLeft);
    auto *moreBox = new QWidget(content);
    moreBox->setObjectName(QStringLiteral("moreBox"));
    m_moreGrid = new QGridLayout(moreBox);
    m_moreGrid->setContentsMargins(0, 0, 0, 0);
    m_moreGrid->setHorizontalSpacing(kMoreSpacing);
    m_moreGrid->setVerticalSpacing(kMoreSpacing);
    // Marks the new grid as empty. With the old count left in place, `layOutMore` would find the
    // columns unchanged and return without making the small tiles.
    m_moreColumns = 0;
    moreBox->setVisible(m_more);
    column->addWidget(moreBox);
    column->addStretch(1);
    // `m_more` lives in the view, so an open section is still open after a rebuild.
    connect(more, &QToolButton::toggled, this, [this, more, moreBox](bool open) {
        m_more = open;
        more->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        moreBox->setVisible(open);
    });

    // Taking the old content out first keeps `setWidget` from deleting it at once. A rebuild can
    // start inside a click on one of its buttons, and that button must live until its signal has
    // returned; `deleteLater` waits for the event loop.
    QWidget *old = takeWidget();
    m_content = content;
    setWidget(content);
    // Needs `m_content` and the grid's parent in place, since it creates the small tiles inside
    // them.
    layOutMore();
    if (old)
        old->deleteLater();
    verticalScrollBar()->setValue(scrolled);
    // The old tile can't be focused again, so its option finds the new one. If that option has no
    // tile any more, no tile gets the focus here.
    if (focused)
        for (OptionTile *tile : tiles())
            if (tile->option() == *focused)
                tile->setFocus();
}

void ChooseOptionView::addTiles(QGridLayout *grid, const QList<SetupOptionID> &options, ChooseModel::Size size,
                                int columns, QWidget *parent)
{
    // `columns` is the number of tiles in a row. Zero or less would make the tiles without placing
    // them and avoids a division by zero; the callers here pass 2 or at least 1.
    const ConnectHelp::Catalog &help = m_controller.help();
    // Read once for the whole batch. Each tile keeps the connected state it was built with until
    // the next rebuild.
    const QList<AIConnection> yours = YourAIs(m_peers.prefs, m_peers.aiKeys).list();
    int index = 0;
    for (const ChooseModel::Tile &tile : ChooseModel::tiles(options, help)) {
        const std::optional<AIConnection> connection = SetupWords::connectionFor(tile.option);
        // An option that maps to no connection counts as not connected.
        const bool connected = connection && yours.contains(*connection);
        auto *button = new OptionTile(tile, size, ChooseModel::subtitle(tile, help), connected, m_palette, parent);
        button->setToolTip(ChooseModel::hoverHelp(tile, m_controller.ollamaCost()));
        // A copy for the click handler, which runs long after the loop's tile is gone.
        const SetupOptionID option = tile.option;
        connect(button, &QAbstractButton::clicked, this, [this, option] { m_controller.choose(option); });
        button->move = [this](OptionTile *from, int key) { moveFocus(from, key); };
        if (columns > 0)
            grid->addWidget(button, index / columns, index % columns);
        // Counts the tiles made, not the options asked for, so an option without a tile leaves no
        // gap. With 2 columns, index 3 lands in row 1, column 1.
        ++index;
    }
    if (columns > 0)
        for (int c = 0; c < columns; ++c)
            grid->setColumnStretch(c, 1);
}

void ChooseOptionView::layOutMore()
{
    // A resize can arrive before the first rebuild has made the grid.
    if (!m_moreGrid)
        return;
    const int room = viewport()->width() - 2 * kSidePadding;
    // A row of n tiles needs n * 220 + (n - 1) * 8 pixels, so adding one gap to the room lets a
    // plain division give n. A viewport 724 wide leaves 676, and 684 / 228 is 3; at 723 it is 2. A
    // very narrow view still gets one column.
    const int columns = qMax(1, (room + kMoreSpacing) / (kSmallTileWidth + kMoreSpacing));
    // Within the same column count the stretches share out the new width, so no tile has to move.
    if (columns == m_moreColumns)
        return;
    QList<OptionTile *> small;
    // Walking backwards and prepending keeps the tiles in the order they were added.
    for (int i = m_moreGrid->count() - 1; i >= 0; --i)
        if (auto *tile = qobject_cast<OptionTile *>(m_moreGrid->itemAt(i)->widget()))
            small.prepend(tile);
    // The first call after a rebuild creates the tiles; later calls only move them, which keeps
    // their focus and connections.
    if (small.isEmpty() && m_moreColumns == 0) {
        addTiles(m_moreGrid, ChooseModel::moreOptions(), ChooseModel::Size::small, columns, m_moreGrid->parentWidget());
    } else {
        // Leaves the layout only: the tile stays a child of the box and is placed again below.
        for (OptionTile *tile : small)
            m_moreGrid->removeWidget(tile);
        // A grid keeps its column count when it is emptied. Going from 3 columns to 2, the third
        // would otherwise hold its stretch and take a share of the width with nothing in it.
        for (int c = 0; c < m_moreGrid->columnCount(); ++c)
            m_moreGrid->setColumnStretch(c, 0);
        // The fifth tile, index 4, sits at row 1, column 1 with three columns and at row 2, column
        // 0 with two.
        for (int i = 0; i < small.size(); ++i)
            m_moreGrid->addWidget(small[i], i / columns, i % columns);
        for (int c = 0; c < columns; ++c)
            m_moreGrid->setColumnStretch(c, 1);
    }
    m_moreColumns = columns;
}

void ChooseOptionView::resizeEvent(QResizeEvent *event)
{
    // Also runs when a scroll bar appears or goes, since that changes the viewport's width.
    QScrollArea::resizeEvent(event);
    layOutMore();
}

void ChooseOptionView::moveFocus(OptionTile *from, int key)
{
    // Arrow keys move within the grid the tile is in, and between the two grids at their edges.
    const QList<QGridLayout *> grids{m_front, m_moreGrid};
    for (int g = 0; g < grids.size(); ++g) {
        QGridLayout *grid = grids[g];
        const int index = grid->indexOf(from);
        if (index < 0)
            continue;
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        // The 2 must match the column count `rebuild` passes for the front grid, or the index
        // below would point at the wrong tile.
        const int columns = g == 0 ? 2 : qMax(1, m_moreColumns);
        // The cell as a position in reading order, so Left and Right run on across row ends. In
        // the front grid, row 1, column 0 is 2: Left gives 1, the end of the row above, and Up
        // gives 0.
        const int at = row * columns + column;
        const int count = grid->count();
        int target = at;
        if (key == Qt::Key_Left)
            target = at - 1;
        else if (key == Qt::Key_Right)
            target = at + 1;
        else if (key == Qt::Key_Up)
            target = at - columns;
        else if (key == Qt::Key_Down)
            target = at + columns;
        QWidget *next = nullptr;
        // A target inside the grid is turned back into its cell. With four front tiles, Down from
        // index 2 gives 4, which is past the end and leads to the next case.
        if (target >= 0 && target < count) {
            next = grid->itemAtPosition(target / columns, target % columns)
                       ? grid->itemAtPosition(target / columns, target % columns)->widget()
                       : nullptr;
        } else if (target >= count && g == 0 && m_moreGrid->parentWidget()->isVisible() && m_moreGrid->count() > 0) {
            // Any step past the front grid's end lands on the first small tile, but only while the
            // section is open. Past the end of the small grid, `next` stays null and the focus
            // doesn't move.
            next = m_moreGrid->itemAt(0)->widget();
        } else if (target < 0 && g == 1 && m_front->count() > 0) {
            // Up from anywhere in the first small row, or Left from its first tile, goes to the
            // last front tile.
            next = m_front->itemAt(m_front->count() - 1)->widget();
        }
        if (next) {
            next->setFocus(Qt::TabFocusReason);
            // Setting the focus doesn't scroll by itself, so a tile outside the viewport is
            // brought into view here.
            ensureWidgetVisible(next);
        }
        return;
    }
}

QWidget *ChooseOptionView::switchOffer(const AISetupController::SwitchOffer &offer, QWidget *parent)
{
    // The buttons only tell the controller; the card goes away when `switchOfferChanged` brings a
    // rebuild.
    return ConnectStages::switchOffer(
        offer, m_palette, [this] { m_controller.keepCurrent(); }, [this] { m_controller.acceptSwitch(); }, parent);
}

QWidget *ChooseOptionView::yourAIs(QWidget *parent)
{
    // Returned even when there are no AIs, so the caller can add it without a check. Hidden, it
    // takes no room in the column.
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("yourAIsRow"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QList<AIConnection> yours = YourAIs(m_peers.prefs, m_peers.aiKeys).list();
    // A heading over nothing reads as if something failed to load.
    if (yours.isEmpty())
        section->hide();
    column->addWidget(chooseHeading(QStringLiteral("Your AIs"), section));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    column->addLayout(grid);

    const AIConnection active = ChooseModel::activeConnection(AIConfig(m_peers.prefs));
    // Cells at least 200 wide: three fit the window's narrowest width.
    constexpr int columns = 3;
    int index = 0;
    for (const AIConnection &connection : yours) {
        auto *cell = new QFrame(section);
        cell->setObjectName(QStringLiteral("yourAI_") + connection.id());
        // The selector names this one frame because QLabel is a QFrame too: a plain QFrame rule
        // would also paint a card behind each label in the cell.
        cell->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                                .arg(cell->objectName(), PanelStyle::colour(m_palette.card).name()));
        auto *row = new QHBoxLayout(cell);
        row->setContentsMargins(8, 8, 8, 8);
        const QColor accent = PanelStyle::colour(m_palette.accent);
        row->addWidget(
            tileSymbolLabel(AIConnectionRows::symbol(connection), accent, QFontMetrics(font()).height(), cell));
        auto *name = new QLabel(connection.shortName(m_peers.prefs), cell);
        name->setObjectName(QStringLiteral("yourAIName"));
        // Lets a long name be squeezed below its text width, so it can't push the cell wider than
        // its column.
        name->setMinimumWidth(1);
        row->addWidget(name, 1);
        if (connection.isKey())
            row->addWidget(new AIBadges(m_palette, connection, cell));
        // The AI in use gets the mark instead of a "Use" button, so it can't be chosen again from
        // here.
        if (connection == active) {
            auto *mark = new QLabel(cell);
            mark->setObjectName(QStringLiteral("activeMark"));
            mark->setPixmap(AISymbols::pixmap(QStringLiteral("checkmark"), PanelStyle::green(),
                                              QFontMetrics(PanelStyle::caption()).height(), devicePixelRatioF()));
            auto *activeText = new QLabel(QStringLiteral("Active"), cell);
            activeText->setObjectName(QStringLiteral("activeText"));
            activeText->setFont(PanelStyle::caption());
            PanelStyle::recolour(activeText, PanelStyle::green());
            row->addWidget(mark);
            row->addWidget(activeText);
        } else {
            QPushButton *use = PanelStyle::accentButton(QStringLiteral("Use"), m_palette, cell);
            use->setObjectName(QStringLiteral("useConnected"));
            use->setAccessibleName(QStringLiteral("Use ") + connection.shortName(m_peers.prefs));
            use->setMinimumWidth(44);
            // The button keeps its own size; the name beside it gives way when the cell is narrow.
            use->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            // The connection is captured by value, because the list it refers to ends with this
            // method.
            connect(use, &QPushButton::clicked, this, [this, connection] { m_controller.useConnected(connection); });
            row->addWidget(use);
        }
        grid->addWidget(cell, index / columns, index % columns);
        ++index;
    }
    // All three columns stretch even when fewer are filled, so a single AI takes a third of the
    // row and not all of it.
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    return section;
}
