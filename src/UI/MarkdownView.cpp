/*
 * Turns markdown into a vertical stack of widgets: prose becomes wrapped rich-text labels, pipe
 * tables become grids of painted cells. Control starts in setText, which rebuilds the whole stack
 * from MarkdownBlocks::split and then signals the change. A table's look is shared out: the grid
 * sets the cells edge to edge, each cell paints its background clipped to the table's corners, and
 * a last layer over them draws the rounded border. Cells and border layer both need the table
 * itself as their direct parent.
 */
#include "UI/MarkdownView.h"

#include "Markdown/PanelMarkdown.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QLabel *styledLabel(const QString &markdown, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(panelMarkdown(markdown));
    label->setWordWrap(true);
    label->setOpenExternalLinks(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QColor secondary(const QWidget *w, qreal opacity)
{
    // An opacity of 0.14 gives the text colour at 14 percent, so tints suit light and dark
    // palettes alike. A caller that stores the result keeps the colour of that moment's palette.
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(float(opacity));
    return c;
}

// A table cell: its background, a bottom and a trailing hairline, all clipped to the table's
// rounded outline so the corner cells do not poke out of it.
class TableCell : public QLabel {
public:
    TableCell(const QString &markdown, Qt::Alignment alignment, QColor background, QWidget *table)
        : QLabel(table), m_background(background)
    {
        setTextFormat(Qt::RichText);
        setText(panelMarkdown(markdown));
        setWordWrap(true);
        setOpenExternalLinks(true);
        setAlignment(alignment | Qt::AlignVCenter);
        setContentsMargins(8, 5, 8, 5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel paints the text, since a widget
            // takes only one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QWidget *table = parentWidget();
            QPainterPath outline;
            // pos() is the cell's place in the table, so the shift brings the table's outline into
            // the cell's coordinates: for a cell at (120, 30) the outline starts at (-120, -30).
            // Only cells touching a corner lose anything to the clip.
            outline.addRoundedRect(QRectF(table->rect()).translated(-QPointF(pos())),
                                   MarkdownTableView::cornerRadius, MarkdownTableView::cornerRadius);
            p.setClipPath(outline);
            p.fillRect(rect(), m_background);
            const QColor line = secondary(this, 0.3);
            const QRectF r = rect();
            p.fillRect(QRectF(r.left(), r.bottom() + 1 - 0.5, r.width(), 0.5), line);
            const qreal trailingX = layoutDirection() == Qt::RightToLeft ? r.left() : r.right() + 1 - 0.5;
            p.fillRect(QRectF(trailingX, r.top(), 0.5, r.height()), line);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_background;
};

// The cells cover the whole table, so the outline is a transparent layer on top of them.
class Outline : public QWidget {
public:
    explicit Outline(QWidget *table) : QWidget(table)
    {
        // The layer covers the cells, so without this it would take the clicks meant for their
        // links.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(secondary(this, 0.35), 1));
        p.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path; the half-pixel inset keeps the whole stroke inside
        // the widget, from 0 to 300 at a width of 300.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), MarkdownTableView::cornerRadius,
                          MarkdownTableView::cornerRadius);
    }
};

// Leading and trailing, unlike absolute left and right, are mirrored by Qt in right-to-left
// layouts.
Qt::Alignment toQt(MarkdownBlocks::Alignment a)
{
    switch (a) {
    case MarkdownBlocks::Alignment::center: return Qt::AlignHCenter;
    case MarkdownBlocks::Alignment::trailing: return Qt::AlignTrailing;
    case MarkdownBlocks::Alignment::leading: break;
    }
    return Qt::AlignLeading;
}

} // namespace

MarkdownView::MarkdownView(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignLeading);
}

void MarkdownView::setText(const QString &text)
{
    if (text == m_text)
        return;
    // Stored before rebuild(), which reads it; the signal comes last, so listeners find the new
    // widgets in place.
    m_text = text;
    rebuild();
    Q_EMIT textChanged();
}

void MarkdownView::rebuild()
{
    // takeAt() only detaches the item, and deleting an item leaves its widget alive, so both are
    // deleted, the widget first while the item can still name it.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const MarkdownBlocks::Block &block : MarkdownBlocks::split(m_text)) {
        if (const auto *text = std::get_if<MarkdownBlocks::Block::Text>(&block.value)) {
            m_layout->addWidget(styledLabel(text->text, this));
        } else {
            // A block that isn't text must be a table: another kind in the variant would make
            // std::get throw.
            const auto &table = std::get<MarkdownBlocks::Block::Table>(block.value);
            m_layout->addWidget(new MarkdownTableView(table.header, table.rows, table.alignments, this), 0,
                                Qt::AlignLeading);
        }
    }
}

MarkdownTableView::MarkdownTableView(const QStringList &header, const QList<QStringList> &rows,
                                     const QList<MarkdownBlocks::Alignment> &alignments, QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto alignmentAt = [&](qsizetype column) {
        // Columns beyond the given alignments fall back to leading.
        return toQt(column < alignments.size() ? alignments.at(column) : MarkdownBlocks::Alignment::leading);
    };

    QFont headerFont = font();
    headerFont.setBold(true);
    // A font set in pixels reports a point size of -1 and keeps its size; a 13 pt font gives a 12
    // pt header.
    if (headerFont.pointSizeF() > 0)
        headerFont.setPointSizeF(headerFont.pointSizeF() - 1);
    for (qsizetype c = 0; c < header.size(); ++c) {
        auto *cell = new TableCell(header.at(c), alignmentAt(c), secondary(this, 0.14), this);
        cell->setFont(headerFont);
        grid->addWidget(cell, 0, int(c));
    }
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Body row 0 is plain, row 1 tinted, row 2 plain again; each sits one grid row lower,
        // because the header holds row 0.
        const QColor stripe = r % 2 ? secondary(this, 0.05) : QColor(Qt::transparent);
        for (qsizetype c = 0; c < rows.at(r).size(); ++c)
            grid->addWidget(new TableCell(rows.at(r).at(c), alignmentAt(c), stripe, this), int(r) + 1, int(c));
    }
    // Created after the cells and kept out of the grid, so resizeEvent has to size it.
    m_outline = new Outline(this);
    m_outline->raise();
}

void MarkdownTableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
    m_outline->raise();
}
