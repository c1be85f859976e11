/*
 * Builds a column of check boxes and day pickers whose starting state is read from the query once,
 * in the constructor. From then on control runs one way: a switch takes the search's current
 * query, changes one part, sets it back and calls queryChanged. Nothing here listens for changes
 * made elsewhere, so the form shows the query as it was on opening plus the user's own clicks.
 */
#include "UI/SearchFiltersPanel.h"

#include "App/Library/LibrarySession.h"
#include "App/Search/SearchController.h"
#include "App/Search/SearchPresentation.h"
#include "Index/SearchIndex.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A switch that turns an optional date on (a month back from now) or off, with a day picker while on.
QWidget *optionalDate(const QString &label, std::optional<QDateTime> value,
                      const std::function<void(std::optional<QDateTime>)> &changed, QWidget *parent)
{
    // The row owns both controls and is the context of both connections, so they end with it; an
    // unset date leaves the picker hidden on today.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *toggle = new QCheckBox(label, row);
    auto *picker = new QDateEdit(row);
    picker->setCalendarPopup(true);
    toggle->setChecked(value.has_value());
    picker->setVisible(value.has_value());
    picker->setDate((value ? *value : QDateTime::currentDateTime()).date());
    layout->addWidget(toggle);
    layout->addWidget(picker);
    layout->addStretch();
    QObject::connect(toggle, &QCheckBox::toggled, row, [picker, changed](bool on) {
        // addMonths keeps to the target month's last day: switched on on 31 March, the date
        // becomes 28 or 29 February. Switching off passes an empty optional, which unsets the
        // field.
        const std::optional<QDateTime> date = on ? std::optional(QDateTime::currentDateTime().addMonths(-1)) : std::nullopt;
        if (date)
            picker->setDate(date->date());
        picker->setVisible(on);
        changed(date);
    });
    // Connected after the first setDate, because userDateChanged also fires for dates set by code.
    // A picked day is passed as its local midnight, so 3 May becomes 3 May 00:00.
    QObject::connect(picker, &QDateEdit::userDateChanged, row, [changed](QDate day) {
        changed(QDateTime(day, QTime(0, 0)));
    });
    return row;
}
} // namespace

SearchFiltersPanel::SearchFiltersPanel(SearchController &search, LibrarySession &library, QWidget *parent)
    : QFrame(parent), m_search(search)
{
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(320);
    auto *form = new QVBoxLayout(this);
    const SearchQuery &query = m_search.query();

    form->addWidget(heading(tr("Tags"), this));
    // Read when the form opens, as the index has them now; the index logs a failed read and gives fewer.
    const QList<std::pair<QString, qint64>> tags = m_search.index() ? m_search.index()->tagCounts()
                                                                     : QList<std::pair<QString, qint64>>{};
    // Also the case when the search has no index to ask.
    if (tags.isEmpty()) {
        auto *none = new QLabel(tr("No tags yet"), this);
        none->setEnabled(false);
        form->addWidget(none);
    }
    auto *scroll = new QScrollArea(this);
    // A long tag list scrolls within this height instead of pushing the sections below it out of
    // reach.
    scroll->setMaximumHeight(110);
    scroll->setWidgetResizable(true);
    auto *tagList = new QWidget(scroll);
    auto *tagRows = new QVBoxLayout(tagList);
    for (const auto &[tag, count] : tags) {
        auto *toggle = new QCheckBox(SearchPresentation::tagSwitchLabel(tag, count), tagList);
        toggle->setChecked(query.tags.contains(tag));
        // The tag is copied into the handler because the list ends with the constructor. The
        // handler starts from the search's query of that moment, so ticking one tag and then
        // another keeps both.
        connect(toggle, &QCheckBox::toggled, this, [this, tag = tag](bool on) {
            m_search.setQuery(SearchPresentation::withTag(m_search.query(), tag, on));
            m_search.queryChanged();
        });
        tagRows->addWidget(toggle);
    }
    tagRows->addStretch();
    scroll->setWidget(tagList);
    form->addWidget(scroll);

    form->addWidget(heading(tr("Notebooks"), this));
    for (const NotebookInfo &notebook : SearchPresentation::filterNotebooks(library.snapshot())) {
        auto *toggle = new QCheckBox(notebook.title, this);
        toggle->setChecked(query.notebookIDs.contains(notebook.id));
        connect(toggle, &QCheckBox::toggled, this, [this, id = notebook.id](bool on) {
            m_search.setQuery(SearchPresentation::withNotebook(m_search.query(), id, on));
            m_search.queryChanged();
        });
        form->addWidget(toggle);
    }

    form->addWidget(heading(tr("Dates"), this));
    // Pairs each label with the query member it edits, so one loop and one handler serve all four
    // dates.
    const std::pair<QString, std::optional<QDateTime> SearchQuery::*> dates[] = {
        {tr("Created after"), &SearchQuery::createdFrom},
        {tr("Created before"), &SearchQuery::createdTo},
        {tr("Modified after"), &SearchQuery::modifiedFrom},
        {tr("Modified before"), &SearchQuery::modifiedTo},
    };
    for (const auto &[label, field] : dates)
        form->addWidget(optionalDate(label, query.*field, [this, field = field](std::optional<QDateTime> date) {
            edit([&](SearchQuery &q) { q.*field = date; });
        }, this));

    form->addWidget(heading(tr("Contents"), this));
    const std::pair<QString, bool SearchQuery::*> contents[] = {
        {tr("Has open to-dos"), &SearchQuery::hasOpenTodos},
        {tr("Has attachments"), &SearchQuery::hasAttachments},
    };
    for (const auto &[label, field] : contents) {
        auto *toggle = new QCheckBox(label, this);
        toggle->setChecked(query.*field);
        // Connected after the initial state, so that showing the form never searches.
        connect(toggle, &QCheckBox::toggled, this, [this, field = field](bool on) {
            edit([&](SearchQuery &q) { q.*field = on; });
        });
        form->addWidget(toggle);
    }

    auto *caption = new QLabel(SearchPresentation::operatorsCaption(), this);
    caption->setWordWrap(true);
    caption->setEnabled(false);
    form->addWidget(caption);
}

// Works on a copy and hands it back whole, so the search sees the change only once it is complete;
// change runs before the call returns, which lets callers capture by reference.
void SearchFiltersPanel::edit(const std::function<void(SearchQuery &)> &change)
{
    SearchQuery query = m_search.query();
    change(query);
    m_search.setQuery(query);
    m_search.queryChanged();
}
