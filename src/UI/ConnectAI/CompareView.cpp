/*
 * Shows the comparison as a popup table that deletes itself when closed. The constructor turns the
 * columns and rows it is given into labels in a grid, and `popUnder` then sizes, places and shows
 * the finished table. The contents are fixed once built, so other data needs a new object.
 */
#include "UI/ConnectAI/CompareView.h"

#include "App/Core/ThemePalette.h"
#include "UI/Assistant/PanelPeers.h"

#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QLabel *compareCell(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    QLabel *label = PanelStyle::label(text, font, colour, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

CompareView::CompareView(const ConnectHelp::Compare &compare, const ThemePalette &palette, QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("compareView"));
    // The view must be made with `new`, and a pointer to it is no longer valid once the popup has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, PanelStyle::colour(palette.card));
    setPalette(colours);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // Holds the popup at the size its contents ask for.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto *heading = new QLabel(QStringLiteral("Which should I pick?"), this);
    heading->setFont(PanelStyle::font(1.0, true));
    column->addWidget(heading);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    const QFont callout = PanelStyle::callout();
    const QFont strong = PanelStyle::weighted(callout, 1.0, true);
    const QColor text = PanelStyle::colour(palette.text);
    for (int c = 0; c < compare.columns.size(); ++c) {
        QLabel *cell = compareCell(compare.columns[c], strong, text, this);
        cell->setFixedWidth(kValueWidth);
        // Column 0 is left for the row labels, so each heading sits one to the right of its index,
        // as the values below it do.
        grid->addWidget(cell, 0, c + 1);
    }
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    // Spans the label column too: three value columns give a span of 4.
    grid->addWidget(rule, 1, 0, 1, int(compare.columns.size()) + 1);
    int row = 2;
    for (const ConnectHelp::Compare::Row &entry : compare.rows) {
        QLabel *label = compareCell(entry.label, strong, PanelStyle::colour(palette.secondary), this);
        label->setWordWrap(false);
        grid->addWidget(label, row, 0);
        for (int c = 0; c < compare.columns.size(); ++c) {
            // `value` gives an empty text when a row has fewer entries than there are columns, so
            // the cell stays blank.
            QLabel *value = compareCell(entry.values.value(c), callout, text, this);
            value->setFixedWidth(kValueWidth);
            value->setObjectName(QStringLiteral("compareValue"));
            grid->addWidget(value, row, c + 1);
        }
        ++row;
    }
    column->addLayout(grid);
}

void CompareView::popUnder(QWidget *anchor)
{
    // Comes first, because the position below is worked out from the final width and height.
    adjustSize();
    // Lines up the right edges: under an anchor 100 wide, a table 500 wide starts 400 to its left.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // The footer sits at the window's bottom: the table goes above it when it has no room below.
        if (at.y() + height() > room.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
        // The inner `qMax` keeps the upper bound from falling below the lower one when the table
        // is wider than the screen; its left edge then stays visible.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - width())));
        // Applied after the flip, so a table taller than the room above starts at the screen's
        // top.
        at.setY(qMax(room.top(), at.y()));
    }
    move(at);
    show();
}
