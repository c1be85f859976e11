/*
 * Fills a two-column tree from the finder's results: a heading per notebook with its number of
 * hits, and under it a row per hit with a rich-text label laid over it. A change of query, library
 * or palette throws the rows away and builds them again, while a change of highlight only moves
 * the current row. Clicks go the other way, from the section id kept on a row to the sidebar
 * selection.
 */
#include "UI/SidebarFilterResults.h"

#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Organize/SidebarFilter.h"
#include "App/Core/WindowState.h"
#include "App/Core/NamedColors.h"
#include "UI/ColorDot.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>

namespace {
// Set on hit rows only, so headings and the no-results row give an empty id, which the click
// handler ignores.
constexpr int kSectionRole = Qt::UserRole + 1;

} // namespace

SidebarFilterResults::SidebarFilterResults(SidebarFilter &filter, LibrarySession &library, Selection &selection,
                                           WindowState &window, QWidget *parent)
    : QTreeWidget(parent), m_filter(filter), m_selection(selection), m_window(window)
{
    setHeaderHidden(true);
    setColumnCount(2);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A click on a row must not take the keyboard focus away from the query field.
    setFocusPolicy(Qt::NoFocus);
    connect(&m_filter, &SidebarFilter::textChanged, this, &SidebarFilterResults::rebuild);
    connect(&library, &LibrarySession::libraryChanged, this, &SidebarFilterResults::rebuild);
    connect(&m_window, &WindowState::paletteChanged, this, &SidebarFilterResults::rebuild);
    connect(&m_filter, &SidebarFilter::highlightedChanged, this, &SidebarFilterResults::showHighlight);
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        const QString id = item->data(0, kSectionRole).toString();
        if (!id.isEmpty())
            m_selection.setSidebarSelection(SidebarItem::section(id));
    });
    rebuild();
}

QString SidebarFilterResults::highlightedTitle(const QString &title, const QList<std::pair<qsizetype, qsizetype>> &ranges,
                                               const QString &accent)
{
    // Overlapping ranges style the same characters once: mark each position, then write runs.
    QList<bool> marked(title.size(), false);
    for (const auto &[start, end] : ranges) {
        // Offsets are half-open. A range that does not fit the title is dropped whole, not
        // clipped, which keeps the writes to marked in bounds.
        if (start < 0 || end > title.size() || start > end)
            continue;
        for (qsizetype i = start; i < end; ++i)
            marked[i] = true;
    }
    // For "Notes" with ranges 0–2 and 1–3, positions 0 to 2 are marked, giving "Not" in bold and
    // then a plain "es".
    QString html;
    qsizetype i = 0;
    while (i < title.size()) {
        qsizetype j = i;
        while (j < title.size() && marked[j] == marked[i])
            ++j;
        // Escaped only after cutting, because escaping the whole title first would lengthen it and
        // shift the offsets.
        const QString run = title.mid(i, j - i).toHtmlEscaped();
        html += marked[i] ? QStringLiteral("<b style=\"color:%1\">%2</b>").arg(accent, run) : run;
        i = j;
    }
    return html;
}

void SidebarFilterResults::rebuild()
{
    clear();
    if (!m_filter.isActive())
        return;
    const ThemePalette &palette = m_window.palette();
    // The chosen row takes the theme's selection tint, not the accent itself: the matched letters are drawn
    // in the accent and must stay readable on it.
    QPalette rows = QWidget::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        rows.setColor(group, QPalette::Highlight, QColor::fromRgb(palette.selectionColor()));
        rows.setColor(group, QPalette::HighlightedText, QColor::fromRgb(palette.text));
    }
    setPalette(rows);
    const QList<SidebarFilter::Group> &groups = m_filter.results();
    if (groups.isEmpty()) {
        auto *none = new QTreeWidgetItem(this, {tr("No Results for “%1”").arg(SectionMatch::trimmed(m_filter.text()))});
        none->setFlags(Qt::NoItemFlags);
        return;
    }
    for (const SidebarFilter::Group &group : groups) {
        auto *head = new QTreeWidgetItem(this, {group.notebook.title, QString::number(group.hits.size())});
        head->setFlags(Qt::ItemIsEnabled);
        head->setIcon(0, colorDot(NamedColors::color(group.notebook.meta.color()).value_or(palette.secondary), 8));
        for (const SidebarFilter::Hit &hit : group.hits) {
            auto *row = new QTreeWidgetItem(head);
            row->setData(0, kSectionRole, hit.section.id);
            if (!hit.section.pages.isEmpty())
                row->setText(1, QString::number(hit.section.pages.size()));
            QList<std::pair<qsizetype, qsizetype>> ranges;
            for (const SectionMatch::TextRange &r : hit.ranges)
                ranges.append({r.start, r.end});
            QString html = highlightedTitle(hit.title, ranges, ThemePalette::cssHex(palette.accent));
            if (!hit.path.isEmpty())
                html += QStringLiteral("<br><small style=\"color:%1\">%2</small>")
                            .arg(ThemePalette::cssHex(palette.secondary), hit.path.toHtmlEscaped());
            auto *label = new QLabel(html);
            label->setTextFormat(Qt::RichText);
            // The label covers the row, so clicks have to pass through it for itemClicked to fire.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The view takes ownership of the label and deletes it with the row, so clear() frees
            // it.
            setItemWidget(row, 0, label);
        }
    }
    expandAll();
    showHighlight();
}

// The highlight is a flat index over the hits in display order, headings not counted. With
// notebooks of 2 and 3 hits, index 3 is the second hit of the second notebook. An index that meets
// no row leaves nothing selected.
void SidebarFilterResults::showHighlight()
{
    int index = 0;
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem *head = topLevelItem(g);
        for (int h = 0; h < head->childCount(); ++h, ++index)
            if (index == m_filter.highlighted()) {
                setCurrentItem(head->child(h));
                scrollToItem(head->child(h));
                return;
            }
    }
    clearSelection();
}
