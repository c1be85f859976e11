/*
 * Ranks pages, sections, notebooks and commands for the command palette and turns the best into
 * rows that carry their own action. Titles are prepared into a `Cache` tied to one library
 * version, filled either on a pool thread or by the first query that finds it out of date.
 * `paletteResults` scores the cached titles, sorts and cuts the candidates, and builds rows only
 * for those left. The cache in use is touched on the main thread only; the pool works on a copy,
 * which `takePrepared` swaps in if it is still wanted.
 */
#include "App/Commands/PaletteModel.h"

#include "Platform/OffThread.h"

#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Library/Selection.h"
#include "App/Organize/SectionMatch.h"
#include "App/Core/SidebarItem.h"

#include <QPointer>

#include <algorithm>
#include <utility>

// The lists are parallel: `pages`, `pageTitles` and `pageMinutes` share an index, as do the
// section lists and the notebook lists. They must be filled together from one snapshot. `alphabet`
// has to stay with the prepared texts, whose numbers for clusters mean nothing without it.
struct PaletteModel::Cache {
    // Compared with the library's version to tell whether the cache is current; -1 stands for not
    // filled yet.
    int version = -1;
    FuzzyMatch::Alphabet alphabet;
    // Pages as places in the sections' own lists, which the snapshot shares: nothing is copied per page.
    struct PageRef {
        // An index into `sections` below, and then into that section's `pages`, so a reference is
        // valid only with the `sections` of the same fill.
        qsizetype section;
        qsizetype page;
    };
    QList<PageRef> pages;
    QList<FuzzyMatch::Text> pageTitles;
    QList<qint64> pageMinutes;
    QList<SectionInfo> sections;
    QList<FuzzyMatch::Text> sectionTitles;
    // For the section-title matcher, which forgives a misspelt word; prepared when a query first needs them.
    QList<SectionMatch::Prepared> sectionMatchTitles;
    QList<NotebookInfo> notebooks;
    QList<FuzzyMatch::Text> notebookTitles;
    // Every title prepared so far, kept across library versions: a save changes one title, not 20,000.
    QHash<QString, FuzzyMatch::Text> prepared;

    // The reference points into the hash and may dangle after the next insertion, so callers copy
    // the text at once. The copy is cheap, as its lists are implicitly shared.
    const FuzzyMatch::Text &text(const QString &title)
    {
        auto it = prepared.constFind(title);
        if (it == prepared.cend())
            it = prepared.insert(title, FuzzyMatch::prepare(title, alphabet));
        return *it;
    }
};

PaletteModel::PaletteModel(LibrarySession &library, Selection &selection, EditorSession &editor,
                           CommandRegistry &commands, Messages &messages, Clock &clock, QObject *parent)
    : QObject(parent), m_library(library), m_selection(selection), m_editor(editor), m_commands(commands),
      m_messages(messages), m_clock(clock), m_cache(std::make_unique<Cache>())
{
    // A burst of saves moves the version many times: prepare once it has settled.
    connect(&m_library, &LibrarySession::libraryChanged, this, [this] {
        m_backgroundPreparation = m_clock.schedule(std::chrono::seconds(1), this, [this] { prepareInBackground(); });
    });
}

PaletteModel::~PaletteModel() = default;

QFuture<bool> PaletteModel::prepareInBackground()
{
    const int version = m_library.version();
    if (m_cache->version == version)
        return QtFuture::makeReadyFuture(false);
    // Issuing a ticket makes earlier ones outdated, so of several overlapping preparations only
    // the last can be taken.
    const LatestRequest::Ticket ticket = m_preparation.issue();
    // The copy shares the prepared titles and the snapshot's lists until one side writes.
    return OffThread::run(
        this,
        [cache = *m_cache, library = m_library.snapshot(), version]() mutable {
            // The lambda is mutable because it fills its own copy. Writing detaches the shared
            // containers, which leaves the main thread's cache as it was.
            fill(cache, library, version);
            return std::move(cache);
        },
        [this, ticket](Cache cache) { return takePrepared(std::move(cache), ticket); });
}

bool PaletteModel::takePrepared(Cache cache, LatestRequest::Ticket ticket)
{
    // Prepared titles are a library's worth of small allocations: those dropped or replaced are freed on
    // the pool. A keystroke prepared the same version meanwhile, or the library moved on: keep what is here.
    if (!m_preparation.isLatest(ticket) || m_cache->version == cache.version || cache.version != m_library.version()) {
        releaseOffThread(std::move(cache));
        return false;
    }
    // The whole cache is replaced, alphabet included, so texts and numbering still agree. Command
    // titles prepared only in the old cache are prepared again by the next query.
    releaseOffThread(std::exchange(*m_cache, std::move(cache)));
    return true;
}

void PaletteModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

// Commands with a negative rank stay out of the palette. The collected pointers refer to the
// registry's own lists and are used only within this call.
QList<PaletteItem> PaletteModel::paletteCommands() const
{
    // The commands and the row sources by rank; a source stands after the commands of its rank.
    struct Ranked {
        int rank;
        const CommandRegistry::Command *command;
        const CommandRegistry::PaletteRows *rows;
    };
    QList<Ranked> ranked;
    for (const CommandRegistry::Command &command : m_commands.commands())
        if (command.paletteRank >= 0)
            ranked << Ranked{command.paletteRank, &command, nullptr};
    for (const CommandRegistry::PaletteSource &source : m_commands.paletteSources())
        ranked << Ranked{source.rank, nullptr, &source.rows};
    // Stable, so entries of equal rank and kind keep the registry's order. A source of rank 10
    // comes first, then a command of rank 20, then a source of rank 20.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        return a.rank < b.rank || (a.rank == b.rank && a.command && !b.command);
    });
    QList<PaletteItem> items;
    CommandRegistry *registry = &m_commands;
    for (const Ranked &entry : std::as_const(ranked)) {
        if (entry.rows) {
            items << (*entry.rows)();
            continue;
        }
        const CommandRegistry::Command &command = *entry.command;
        const QString title = command.paletteTitle.isEmpty() ? command.title : command.paletteTitle;
        // The action holds the command's id, not a reference to the command, and runs it through
        // the registry, which must outlive the item.
        items << PaletteItem{QStringLiteral("cmd:") + title, PaletteItem::Kind::command, title,
                             QStringLiteral("Command"), command.shortcut, [registry, id = command.id] { registry->run(id); }};
    }
    return items;
}

QString PaletteModel::sectionSubtitle(const QString &notebookTitle, qsizetype pageCount)
{
    const QString count = pageCount == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(pageCount);
    return QStringLiteral("Section in ") + notebookTitle + QStringLiteral(" · ") + count;
}

// Makes the cache current before a query reads it. It can be const because the cache is reached
// through a pointer and `m_preparation` is mutable.
void PaletteModel::prepare() const
{
    if (m_cache->version == m_library.version())
        return;
    // Whatever runs on the pool now prepares a version this keystroke already has.
    m_preparation.invalidate();
    fill(*m_cache, m_library.snapshot(), m_library.version());
}

// Static and limited to its arguments, because it runs on the pool thread for a copy as well as on
// the main thread for the cache in use.
void PaletteModel::fill(Cache &cache, const LibrarySnapshot &library, int version)
{
    cache.version = version;
    cache.sections = library.allSections();
    cache.pages.clear();
    cache.notebooks = library.notebooks;
    // Titles that left the library go once they are most of what is kept.
    if (cache.prepared.size() > 2 * (library.pagesByID.size() + cache.sections.size() + cache.notebooks.size()) + 1000)
        cache.prepared.clear();
    // These lists are rebuilt for every version, while `prepared` supplies the titles already
    // seen, so only new ones cost a split. With 100 pages, 10 sections and 2 notebooks, `prepared`
    // is emptied once it holds more than 2 * 112 + 1000 = 1224 titles. The alphabet isn't emptied
    // with it, so numbers already given stay taken.
    cache.pageTitles.clear();
    cache.pageMinutes.clear();
    cache.sectionTitles.clear();
    cache.sectionMatchTitles.clear();
    cache.notebookTitles.clear();
    const qsizetype pageCount = library.pagesByID.size();
    cache.pages.reserve(pageCount);
    cache.pageTitles.reserve(pageCount);
    cache.pageMinutes.reserve(pageCount);
    if (cache.prepared.isEmpty())
        cache.prepared.reserve(pageCount + cache.sections.size() + cache.notebooks.size());
    for (qsizetype s = 0; s < cache.sections.size(); ++s) {
        const QList<PageInfo> &pages = cache.sections[s].pages;
        for (qsizetype p = 0; p < pages.size(); ++p) {
            cache.pages << Cache::PageRef{s, p};
            cache.pageTitles << cache.text(pages[p].title);
            // Whole minutes serve as the score for an empty query; pages modified within the same
            // minute tie and keep the library's order.
            cache.pageMinutes << pages[p].modified.toSecsSinceEpoch() / 60;
        }
    }
    for (const SectionInfo &section : cache.sections) {
        cache.sectionTitles << cache.text(section.title);
        // Made anew on each fill, since `prepared` keeps only the `FuzzyMatch` form of a title.
        cache.sectionMatchTitles << SectionMatch::prepare(section.title);
    }
    for (const NotebookInfo &notebook : cache.notebooks)
        cache.notebookTitles << cache.text(notebook.title);
}

QList<PaletteItem> PaletteModel::paletteResults(const QString &query, int limit) const
{
    prepare();
    Cache &cache = *m_cache;
    qsizetype from = 0;
    qsizetype to = query.size();
    // Only spaces and tabs are trimmed from the ends. The trimmed text decides whether the query
    // counts as empty and is what the search row shows.
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(query[from]))
        ++from;
    while (to > from && blank(query[to - 1]))
        --to;
    const QString q = query.mid(from, to - from);

    enum Source { pageSource, sectionSource, notebookSource, commandSource };
    // `index` is a place in the list of its source, so candidates stay small and a row is built
    // only for those that survive the cut.
    struct Candidate {
        qint64 score;
        Source source;
        qsizetype index;
    };
    QList<Candidate> candidates;
    QList<PaletteItem> commands;

    // Without a query only pages are offered, and the descending sort puts the latest modified
    // first.
    if (q.isEmpty()) {
        candidates.reserve(cache.pages.size());
        for (qsizetype i = 0; i < cache.pages.size(); ++i)
            candidates << Candidate{cache.pageMinutes[i], pageSource, i};
    } else {
        // Command titles go into the alphabet before the query is read with it.
        commands = paletteCommands();
        QList<FuzzyMatch::Text> commandTitles;
        for (const PaletteItem &command : commands)
            commandTitles << cache.text(command.title);
        const QList<quint32> prepared = FuzzyMatch::prepareQuery(q, cache.alphabet);
        // The additions are worth less than one matcher point, which counts 100, so they mostly
        // settle near ties. A title of three characters with 19 points scores 1947 as a page or
        // section, 1917 as a command and 1897 as a notebook.
        for (qsizetype i = 0; i < cache.pages.size(); ++i)
            if (const std::optional<qint64> score = FuzzyMatch::score(prepared, cache.pageTitles[i]))
                candidates << Candidate{*score + 50, pageSource, i};
        // The section matcher is asked only when the subsequence match fails, so a section yields
        // at most one candidate. Its scores are on another scale; the 1000 added lifts them by as
        // much as ten points of the other matcher.
        const QList<SectionMatch::Token> tokens = SectionMatch::tokens(q);
        for (qsizetype i = 0; i < cache.sections.size(); ++i) {
            if (const std::optional<qint64> score = FuzzyMatch::score(prepared, cache.sectionTitles[i]))
                candidates << Candidate{*score + 50, sectionSource, i};
            else if (const std::optional<SectionMatch::Match> match = SectionMatch::match(tokens, cache.sectionMatchTitles[i]))
                candidates << Candidate{qint64(match->score) + 1000 + 50, sectionSource, i};
        }
        for (qsizetype i = 0; i < cache.notebooks.size(); ++i)
            if (const std::optional<qint64> score = FuzzyMatch::score(prepared, cache.notebookTitles[i]))
                candidates << Candidate{*score, notebookSource, i};
        for (qsizetype i = 0; i < commands.size(); ++i)
            if (const std::optional<qint64> score = FuzzyMatch::score(prepared, commandTitles[i]))
                candidates << Candidate{*score + 20, commandSource, i};
    }
    // Stable, so equal scores keep the order in which candidates were added: pages, sections,
    // notebooks, commands.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    // A negative limit counts as 0 and leaves no candidates.
    if (candidates.size() > limit)
        candidates.resize(std::max(limit, 0));

    QList<PaletteItem> rows;
    rows.reserve(candidates.size() + 1);
    for (const Candidate &candidate : candidates) {
        switch (candidate.source) {
        case pageSource:
            rows << pageItem(cache.sections[cache.pages[candidate.index].section].pages[cache.pages[candidate.index].page]);
            break;
        case sectionSource:
            rows << sectionItem(cache.sections[candidate.index]);
            break;
        case notebookSource:
            rows << notebookItem(cache.notebooks[candidate.index]);
            break;
        case commandSource:
            // `commands` is the list whose titles were scored above, so the index still fits; a
            // second call to `paletteCommands` might return other rows.
            rows << commands[candidate.index];
            break;
        }
    }
    if (!q.isEmpty()) {
        // Added after the cut, so these rows don't count towards `limit`: a limit of 10 can give
        // 10 matches, the search row and whatever the registry adds.
        rows << searchItem(q);
        for (const CommandRegistry::QueryRows &queryRows : m_commands.queryRows())
            rows << queryRows(q);
    }
    return rows;
}

void PaletteModel::expand(const QString &id)
{
    if (m_selection.expandedIDs().contains(id))
        return;
    // The set is changed as a copy and handed back through the setter, so the selection gets the
    // new state as a whole.
    QSet<QString> expanded = m_selection.expandedIDs();
    expanded.insert(id);
    m_selection.setExpandedIDs(expanded);
}

PaletteItem PaletteModel::pageItem(const PageInfo &page) const
{
    // The item may outlive the model, so its action checks a guarded pointer first. The id is
    // copied because `page` lives in the cache, which the next fill replaces.
    QPointer<PaletteModel> self(const_cast<PaletteModel *>(this));
    const QString id = page.id;
    return {QStringLiteral("page:") + id, PaletteItem::Kind::page, page.title,
            m_library.snapshot().path(page.sectionID), QString(), [self, id] {
                if (!self)
                    return;
                self->m_editor.openPageForTyping(id);
                // The section is looked up when the action runs, as the page may have moved since
                // the row was built. If the page is no longer in the snapshot, the sidebar
                // selection stays as it is.
                const LibrarySnapshot &library = self->m_library.snapshot();
                if (auto it = library.pagesByID.constFind(id); it != library.pagesByID.cend())
                    self->m_selection.setSidebarSelection(SidebarItem::section(it->sectionID));
            }};
}

PaletteItem PaletteModel::sectionItem(const SectionInfo &section) const
{
    QPointer<PaletteModel> self(const_cast<PaletteModel *>(this));
    const LibrarySnapshot &library = m_library.snapshot();
    // Both lookups fall back to empty values. A section without a known notebook gets a subtitle
    // lacking the notebook's title, and its action expands nothing.
    const QString notebookID = library.notebookOf.value(section.id);
    const QString notebookTitle = library.notebooksByID.value(notebookID).title;
    const QString id = section.id;
    return {QStringLiteral("section:") + id, PaletteItem::Kind::section, section.title.trimmed(),
            sectionSubtitle(notebookTitle, section.pages.size()), QString(),
            [self, id, notebookID] {
                if (!self)
                    return;
                // Shown in the sidebar: its notebook opens, then the section is selected.
                if (!notebookID.isEmpty())
                    self->expand(notebookID);
                self->m_selection.setSidebarSelection(SidebarItem::section(id));
            }};
}

PaletteItem PaletteModel::notebookItem(const NotebookInfo &notebook) const
{
    QPointer<PaletteModel> self(const_cast<PaletteModel *>(this));
    const QString id = notebook.id;
    return {QStringLiteral("notebook:") + id, PaletteItem::Kind::notebook, notebook.title, QStringLiteral("Notebook"),
            QString(), [self, id] {
                if (!self)
                    return;
                // Unlike a section row, which expands the notebook around its section, this
                // expands the very item it then selects.
                self->expand(id);
                self->m_selection.setSidebarSelection(SidebarItem::notebook(id));
            }};
}

PaletteItem PaletteModel::searchItem(const QString &query) const
{
    QPointer<PaletteModel> self(const_cast<PaletteModel *>(this));
    // The query is part of the id, so rows for different queries have different ids.
    return {QStringLiteral("search:") + query, PaletteItem::Kind::search,
            QStringLiteral("Search notes for “") + query + QStringLiteral("”"), QStringLiteral("Full-text search"),
            QString(), [self] {
                if (self)
                    self->m_messages.setStatusMessage(CommandRegistry::notAvailable(QStringLiteral("Full-text search")));
            }};
}
