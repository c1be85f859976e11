/*
 * Turns a search query into one SQL statement over the pages table, joined with the FTS5 index
 * when there is text to match, and collects the rows as results. search builds the match
 * expression, to which ftsTerm adds close spellings for words the vocabulary lacks, then the
 * filters with their values in the same order. Large searches by relevance may be divided:
 * worthSlicing estimates whether that pays, and searchInSlices reads consecutive parts of the
 * ranking on several connections that see the same state of the file. When slicing is declined,
 * the same SQL runs whole on one reader.
 */
#include "Index/IndexLog.h"
#include "Index/SearchIndex.h"
#include "Storage/Tagging.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QSet>

#include <algorithm>
#include <future>
#include <vector>

namespace {

// Makes an FTS5 string, in which operators such as AND or * are plain text. A quote inside is
// doubled: 5" pipe becomes "5"" pipe".
QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// Start of the local day as seconds since the epoch, the unit in which the page times are
// compared. startOfDay gives the first moment that exists, even where a clock change skips
// midnight.
double dayStart(const QDateTime &date)
{
    return double(date.toLocalTime().date().startOfDay().toMSecsSinceEpoch()) / 1000.0;
}

// Start of the following local day, to be used as an exclusive bound. One calendar day is added
// rather than 24 hours, as a day with a clock change has 23 or 25.
double dayEnd(const QDateTime &date)
{
    const QDate next = date.toLocalTime().date().addDays(1);
    if (!next.isValid())
        return double(date.toMSecsSinceEpoch()) / 1000.0;
    return double(next.startOfDay().toMSecsSinceEpoch()) / 1000.0;
}

QList<uint> characters(QStringView text) { return text.toUcs4(); }

// The table's own rank column with the bm25 weights (title 10, body 1, tags 4, attachments 0.6) rather than
// bm25() in the select list: ordered by it, FTS5 sorts by score itself and the snippets are made only for the
// rows returned, not for every page that matches. Scores and order are the same.
const QString textSearch = QStringLiteral(
    "SELECT p.id, p.title, p.path, p.section_id, p.notebook_id, p.created, p.modified,\n"
    "       snippet(fts, -1, char(2), char(3), '\u2026', 16), fts.rank AS rank\n"
    "FROM fts JOIN pages p ON p.rid = fts.rowid\n"
    "WHERE fts MATCH ? AND fts.rank MATCH 'bm25(10.0, 1.0, 4.0, 0.6)'");

// Has the same nine columns in the same order as textSearch, so resultOf reads rows of either. The
// 1=1 lets the conditions be attached with AND in both cases.
const QString listing = QStringLiteral(
    "SELECT p.id, p.title, p.path, p.section_id, p.notebook_id, p.created, p.modified,\n"
    "       substr(p.plain, 1, 160), 0 AS rank\n"
    "FROM pages p WHERE 1=1");

// Reads columns by position, so a change to either select list has to be matched here.
SearchResult resultOf(const SQLiteDB::Row &r)
{
    SearchResult result;
    result.id = r.text(0);
    result.title = r.text(1);
    result.path = r.text(2);
    result.sectionID = r.text(3);
    result.notebookID = r.text(4);
    result.created = dateFromIndexSeconds(r.real(5));
    result.modified = dateFromIndexSeconds(r.real(6));
    result.snippet = r.text(7);
    result.snippet.replace(u'\n', u' ');
    result.rank = r.real(8);
    return result;
}

// Below some 75 rows a slice would spend as long ranking the matches again as it spares in snippets.
int sliceCount(int limit) { return std::min({4, QThread::idealThreadCount(), limit / 75}); }

// Read transactions begun on every connection of a sliced search, and ended when it is done.
class SliceReads {
public:
    // Opens the transactions one after another on the calling thread. If one fails, allOpen()
    // stays false and the destructor ends those already open.
    explicit SliceReads(const std::vector<SQLiteDB *> &dbs)
    {
        for (SQLiteDB *db : dbs) {
            try {
                // A read transaction takes its view of the file at its first read, not at BEGIN.
                db->exec(QStringLiteral("BEGIN; PRAGMA schema_version;"));
            } catch (const SQLiteDB::DBError &error) {
                qCDebug(lcIndex).noquote() << "Search not sliced:" << error.description();
                db->rollbackQuietly();
                return;
            }
            m_open.push_back(db);
        }
        m_allOpen = true;
    }
    ~SliceReads()
    {
        // Nothing was written, so a rollback is enough to end the reads. Afterwards the
        // connections can begin new transactions and see newer commits.
        for (SQLiteDB *db : m_open)
            db->rollbackQuietly();
    }
    bool allOpen() const { return m_allOpen; }

private:
    std::vector<SQLiteDB *> m_open;
    bool m_allOpen = false;
};

} // namespace

// Estimates from the vocabulary's page counts how many pages the text matches. The figure leans
// high: pages holding several of the words are counted more than once, and filters such as the
// notebook or tags are not considered.
bool SearchIndex::worthSlicing(const ParsedQuery &parsed, const QHash<QString, QStringList> &corrections, int limit)
{
    // A limit of 100 gives 100 / 75 = 1 slice, so there is nothing to divide; 150 gives 2 where
    // the machine has at least two threads.
    if (sliceCount(limit) < 2)
        return false;
    // Measured: FTS5 ranks a match in some 2 µs and makes a snippet in some 25. Past ten matches per row asked
    // for, the slices would spend more processor time ranking again than they spare, which beside other work
    // makes the search slower, not faster. Without a vocabulary read for the index as it is (the words needed
    // no close spellings) the estimate is not worth a read of it.
    const qint64 most = qint64(limit) * 10;
    const std::shared_ptr<const Vocabulary> vocabulary = currentVocabulary();
    if (!vocabulary)
        return true;
    auto pagesOf = [&](const QString &term) { return vocabulary->pages.value(term, 0); };
    auto itemPages = [&](const ParsedQuery::Item &item) -> qint64 {
        if (!item.isWord()) {
            // A phrase stands on no more pages than its rarest word.
            static const QRegularExpression between(QStringLiteral("[^\\p{L}\\p{N}]+"));
            qint64 fewest = -1;
            for (const QString &word : fold(item.text()).split(between, Qt::SkipEmptyParts))
                fewest = fewest < 0 ? pagesOf(word) : std::min(fewest, pagesOf(word));
            // A phrase with no letters or digits leaves no words, and counts as 0 pages instead of
            // -1.
            return std::max<qint64>(fewest, 0);
        }
        const QString word = fold(item.text());
        qint64 pages = pagesOf(word);
        // The last word is matched as a prefix, so all words that start with it count. They lie
        // side by side in the sorted list, and the sum stops once it is past the threshold, where
        // its exact size no longer matters.
        if (item.isLast) {
            pages = 0;
            for (auto it = std::lower_bound(vocabulary->sorted.cbegin(), vocabulary->sorted.cend(), word);
                 it != vocabulary->sorted.cend() && it->startsWith(word) && pages <= most; ++it)
                pages += pagesOf(*it);
        }
        // ftsTerm joined these spellings to the word with OR and stored them under the same item
        // text.
        for (const QString &alternative : corrections.value(item.text()))
            pages += pagesOf(alternative);
        return pages;
    };
    // Every group must match: the query matches no more pages than its smallest group, a group of
    // alternatives no more than all of them together.
    qint64 fewest = -1;
    for (const QList<ParsedQuery::Item> &group : parsed.groups) {
        qint64 pages = 0;
        for (const ParsedQuery::Item &item : group)
            pages += itemPages(item);
        fewest = fewest < 0 ? pages : std::min(fewest, pages);
    }
    return fewest <= most;
}

// Returns false, with results untouched, whenever it cannot slice; the caller then runs the search
// whole. It grows and uses m_sliceReaders without a lock, so two calls must not overlap.
bool SearchIndex::searchInSlices(SQLiteDB &reader, const QString &sql, const QList<SQLiteDB::Value> &values,
                                 int limit, QList<SearchResult> &results)
{
    const int slices = sliceCount(limit);
    if (slices < 2)
        return false;
    try {
        // The extra connections are opened on first need and kept for later searches. One fewer
        // than the slices is needed, because the first slice uses the caller's reader.
        while (int(m_sliceReaders.size()) < slices - 1) {
            SliceReader slice;
            slice.db = openReader(m_url);
            slice.queue = std::make_unique<SerialQueue>(QStringLiteral("com.tamberfields.velt.index.slice"),
                                                        QThread::HighPriority);
            m_sliceReaders.push_back(std::move(slice));
        }
    } catch (const std::exception &error) {
        qCDebug(lcIndex).noquote() << "Search not sliced:" << SQLiteDB::describe(error);
        return false;
    }
    std::vector<SQLiteDB *> dbs{&reader};
    for (int i = 0; i < slices - 1; ++i)
        dbs.push_back(m_sliceReaders[size_t(i)].db.get());

    // Every slice must read the same state of the file, or a page that moved in the ranking between two of
    // their reads would be listed twice or not at all. The reads take their view while no commit of the
    // writer is under way or begins; otherwise the search runs whole.
    const quint64 settled = m_writerCommits.settled.load();
    const quint64 begun = m_writerCommits.begun.load();
    // If, say, begun is 8 and settled 7, a commit is under way, and some connections might read
    // from before it and others from after it.
    if (begun != settled)
        return false;
    // Lives until the function returns, so all slices read inside these transactions.
    const SliceReads reads(dbs);
    // Checked again after the views are taken: a commit that began in between has moved begun.
    if (!reads.allOpen() || m_writerCommits.begun.load() != begun)
        return false;

    // Rounded up so that the slices cover the whole limit: 230 rows in 3 slices give 77 each, at
    // offsets 0, 77 and 154, and the last one is cut to 76.
    const int perSlice = (limit + slices - 1) / slices;
    // Each slice writes only to its own entry here and in failures, so the threads need no lock.
    std::vector<QList<SearchResult>> rows(static_cast<size_t>(slices));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(slices));
    auto runSlice = [&](int i) {
        const int offset = i * perSlice;
        const int count = std::min(perSlice, limit - offset);
        if (count <= 0)
            return;
        try {
            dbs[size_t(i)]->query(sql + QStringLiteral(" LIMIT %1 OFFSET %2").arg(count).arg(offset), values, false,
                                  [&](const SQLiteDB::Row &r) { rows[size_t(i)].append(resultOf(r)); });
        } catch (...) {
            // Kept for the calling thread. An exception that left slice 0 directly would skip the
            // waits below while other threads still use these local variables.
            failures[size_t(i)] = std::current_exception();
        }
    };
    std::vector<std::future<void>> others;
    for (int i = 1; i < slices; ++i) {
        // A packaged_task can only be moved; holding it by shared pointer lets the lambda be
        // copied.
        auto task = std::make_shared<std::packaged_task<void()>>([&runSlice, i] { runSlice(i); });
        others.push_back(task->get_future());
        m_sliceReaders[size_t(i - 1)].queue->async([task] { (*task)(); });
    }
    runSlice(0);
    // All slices must be done before anything is rethrown or returned, as they refer to variables
    // of this call.
    for (std::future<void> &other : others)
        other.wait();
    // Joined in slice order, which restores the ranking. At the first failure the rows up to that
    // point are already in results, without a gap, and later slices are dropped.
    for (int i = 0; i < slices; ++i) {
        results.append(rows[size_t(i)]);
        if (failures[size_t(i)])
            std::rethrow_exception(failures[size_t(i)]);
    }
    return true;
}

// Brings a word to the form in which it is looked up in the vocabulary: "Café" becomes "cafe". The
// KD form splits letters from their accents and takes apart characters such as the "ﬁ" ligature,
// then the accents are left out.
QString SearchIndex::fold(QStringView word)
{
    QString decomposed = word.toString().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const uint c : decomposed.toUcs4()) {
        if (QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        const char32_t point = c;
        out.append(QString::fromUcs4(&point, 1));
    }
    // Composed again at the end, so that what can be one character is counted as one.
    return out.toCaseFolded().toLower().normalized(QString::NormalizationForm_C);
}

// Counts insertions, deletions, substitutions and swaps of two neighbouring characters, by whole
// code points. Returns nothing when the distance exceeds limit. For "teh" and "the" the swap gives
// 1, where substitutions alone would give 2.
std::optional<int> SearchIndex::editDistance(QStringView aText, QStringView bText, int limit)
{
    const QList<uint> a = characters(aText.toString().normalized(QString::NormalizationForm_C));
    const QList<uint> b = characters(bText.toString().normalized(QString::NormalizationForm_C));
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // Each missing character costs at least one edit, so too great a difference in length settles
    // it at once.
    if (std::abs(n - m) > limit)
        return std::nullopt;
    if (n == 0)
        return m <= limit ? std::optional<int>(int(m)) : std::nullopt;
    // The length check has already made sure that n is within limit.
    if (m == 0)
        return int(n);
    // Three rows of the table are enough: a swap looks back two rows, the other edits one.
    QList<int> beforePrevious(m + 1), previous(m + 1), current(m + 1);
    for (qsizetype j = 0; j <= m; ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = int(i);
        int smallest = current[0];
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int value = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // The last two characters are exchanged: the cost is that of the texts without them,
            // two rows up and two columns back, plus one.
            if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                value = std::min(value, beforePrevious[j - 2] + 1);
            current[j] = value;
            smallest = std::min(smallest, value);
        }
        // No later row can get back within the limit. The row before is at most one lower, so it
        // is at least limit, and even a swap that starts from it adds one.
        if (smallest > limit)
            return std::nullopt;
        // Two swaps shift the rows up by one without copying; current receives the oldest row,
        // which the next round overwrites. After the loop the last finished row is therefore in
        // previous.
        std::swap(beforePrevious, previous);
        std::swap(previous, current);
    }
    const int distance = previous[m];
    return distance <= limit ? std::optional<int>(distance) : std::nullopt;
}

// Nothing is returned for a word that needs no correction or cannot have one; an empty list means
// that the vocabulary was searched and held nothing close enough.
std::optional<QStringList> SearchIndex::corrections(const QString &word, bool isPrefix)
{
    const QString w = fold(word);
    const QList<uint> wChars = characters(w);
    // Within a single edit, one or two characters would resemble far too many words.
    if (wChars.size() <= 2)
        return std::nullopt;
    for (const uint c : wChars)
        if (!QChar::isLetterOrNumber(c))
            return std::nullopt;
    const auto vocabulary = vocabularyIndex();
    if (vocabulary->pages.contains(w))
        return std::nullopt;
    // An unfinished last word is not a misspelling while some term still begins with it. In a
    // sorted list the first term not below w is such a term if there is one.
    if (isPrefix) {
        const auto it = std::lower_bound(vocabulary->sorted.cbegin(), vocabulary->sorted.cend(), w);
        if (it != vocabulary->sorted.cend() && it->startsWith(w))
            return std::nullopt;
    }
    // Words of three or four characters may differ by one edit, longer ones by two.
    const int allowed = wChars.size() < 5 ? 1 : 2;
    struct Candidate {
        QString term;
        int distance;
        qint64 pages;
    };
    QList<Candidate> kept;
    for (const auto &entry : vocabulary->entries) {
        // Terms are mostly single code units per character: a cheap first cut before counting properly.
        if (std::abs(entry.term.size() - w.size()) > 2 * allowed + 2)
            continue;
        if (std::abs(qsizetype(characters(entry.term).size()) - wChars.size()) > allowed)
            continue;
        if (const auto distance = editDistance(w, entry.term, allowed))
            kept.append({entry.term, *distance, entry.pages});
    }
    // Closest first, then the term on more pages, then alphabetical, so that the four kept do not
    // depend on the order of the entries.
    std::sort(kept.begin(), kept.end(), [](const Candidate &x, const Candidate &y) {
        if (x.distance != y.distance)
            return x.distance < y.distance;
        if (x.pages != y.pages)
            return x.pages > y.pages;
        return x.term < y.term;
    });
    QStringList alternatives;
    for (qsizetype i = 0; i < kept.size() && i < 4; ++i)
        alternatives.append(kept[i].term);
    return alternatives;
}

// Any one of the words is enough for a match. Repeats are dropped, but "plan" as a prefix and
// "plan" as a whole word are different terms and both stay.
QString SearchIndex::anyOfMatch(const QList<SearchQuery::AnyWord> &words)
{
    QStringList terms;
    for (const SearchQuery::AnyWord &word : words) {
        const QString term = quoted(word.text) + (word.prefix ? QStringLiteral("*") : QString());
        if (!terms.contains(term))
            terms.append(term);
    }
    return terms.join(QStringLiteral(" OR "));
}

// Builds the FTS5 text of one item. If the last word "serch" is limited to the title column and
// "search" is the only close term, the result is title : ("serch"* OR "search").
QString SearchIndex::ftsTerm(const ParsedQuery::Item &item, QHash<QString, QStringList> &correctionsFound)
{
    QString term;
    if (!item.isWord()) {
        term = quoted(item.text());
    } else {
        const QString word = item.text();
        term = quoted(word) + (item.isLast ? QStringLiteral("*") : QString());
        // An excluded word gets no close spellings, since they would remove pages that do not
        // contain what was typed.
        if (!item.negated) {
            const auto alternatives = corrections(word, item.isLast);
            if (alternatives && !alternatives->isEmpty()) {
                correctionsFound.insert(word, *alternatives);
                QStringList parts{term};
                for (const QString &alternative : *alternatives)
                    parts.append(quoted(alternative));
                // The brackets keep the alternatives together when a column filter is put in front
                // or other groups are joined with AND.
                term = u'(' + parts.join(QStringLiteral(" OR ")) + u')';
            }
        }
    }
    if (item.column)
        term = *item.column + QStringLiteral(" : ") + term;
    return term;
}

// A database failure during the final read is logged and the outcome holds the rows received until
// then; it is not passed on to the caller.
SearchOutcome SearchIndex::search(const SearchQuery &query)
{
    QElapsedTimer timer;
    timer.start();
    SearchOutcome outcome;
    const ParsedQuery parsed(query.text);

    QStringList groupTexts;
    // Items of a group are alternatives and every group must match: groups (a) and (b, c) become
    // "a" AND ("b" OR "c").
    for (const auto &group : parsed.groups) {
        QStringList itemTexts;
        for (const auto &item : group)
            itemTexts.append(ftsTerm(item, outcome.corrections));
        groupTexts.append(itemTexts.size() == 1 ? itemTexts.first()
                                                : u'(' + itemTexts.join(QStringLiteral(" OR ")) + u')');
    }
    // The words in anyOf take the place of the typed groups, while the tags and exclusions in the
    // typed text still apply.
    const QString match = query.anyOf.isEmpty() ? groupTexts.join(QStringLiteral(" AND ")) : anyOfMatch(query.anyOf);
    QStringList negativeTexts;
    for (const auto &item : parsed.negatives)
        negativeTexts.append(ftsTerm(item, outcome.corrections));
    const QString exclusion = negativeTexts.join(QStringLiteral(" OR "));

    QStringList conditions;
    // The placeholders are filled by position, so each condition with a "?" has to add its value
    // at the same moment.
    QList<SQLiteDB::Value> values;
    // Without an ID the scope has no effect, whichever one is set.
    if (query.scopeID) {
        switch (query.scope) {
        case SearchQuery::Scope::all:
            break;
        case SearchQuery::Scope::notebook:
            conditions.append(QStringLiteral("p.notebook_id = ?"));
            values.append(*query.scopeID);
            break;
        case SearchQuery::Scope::section:
            conditions.append(QStringLiteral("p.section_id = ?"));
            values.append(*query.scopeID);
            break;
        case SearchQuery::Scope::page:
            conditions.append(QStringLiteral("p.id = ?"));
            values.append(*query.scopeID);
            break;
        }
    }
    // One requirement per tag however it was written: "Work" in the pane and "work" typed are the same.
    QSet<QString> required;
    for (const QString &tag : query.tags + parsed.tags) {
        const QString normalized = Tagging::normalize(tag);
        if (required.contains(normalized))
            continue;
        required.insert(normalized);
        conditions.append(QStringLiteral("p.id IN (SELECT page_id FROM tags WHERE tag = ?)"));
        values.append(normalized);
    }
    if (!query.notebookIDs.isEmpty()) {
        conditions.append(QStringLiteral("p.notebook_id IN (") +
                          QStringList(query.notebookIDs.size(), QStringLiteral("?")).join(u',') + u')');
        for (const QString &id : query.notebookIDs)
            values.append(id);
    }
    if (query.createdFrom) {
        conditions.append(QStringLiteral("p.created >= ?"));
        values.append(dayStart(*query.createdFrom));
    }
    if (query.createdTo) {
        // Less than the start of the next day, so a page created late on the chosen day is still
        // included.
        conditions.append(QStringLiteral("p.created < ?"));
        values.append(dayEnd(*query.createdTo));
    }
    if (query.modifiedFrom) {
        conditions.append(QStringLiteral("p.modified >= ?"));
        values.append(dayStart(*query.modifiedFrom));
    }
    if (query.modifiedTo) {
        conditions.append(QStringLiteral("p.modified < ?"));
        values.append(dayEnd(*query.modifiedTo));
    }
    if (query.hasOpenTodos)
        conditions.append(QStringLiteral("p.open_todos > 0"));
    if (query.hasAttachments)
        conditions.append(QStringLiteral("p.attachments > 0"));
    if (!exclusion.isEmpty()) {
        // Excluded by a separate FTS query on the row IDs, which also works when only filters are
        // given and fts is not joined.
        conditions.append(QStringLiteral("p.rid NOT IN (SELECT rowid FROM fts WHERE fts MATCH ?)"));
        values.append(exclusion);
    }

    QString order;
    switch (query.sort) {
    case SearchQuery::Sort::relevance:
        // FTS5 gives better matches lower ranks, so ascending order puts the best first. Without
        // text there is no rank to sort by, and the most recently modified pages come first.
        order = match.isEmpty() ? QStringLiteral("p.modified DESC") : QStringLiteral("fts.rank");
        break;
    case SearchQuery::Sort::title:
        order = QStringLiteral("p.title COLLATE NOCASE");
        break;
    case SearchQuery::Sort::modified:
        order = QStringLiteral("p.modified DESC");
        break;
    case SearchQuery::Sort::created:
        order = QStringLiteral("p.created DESC");
        break;
    }

    QString sql;
    if (!match.isEmpty()) {
        sql = textSearch;
        // The match is the first placeholder in textSearch, ahead of all conditions, so its value
        // goes to the front.
        values.prepend(match);
        if (!conditions.isEmpty())
            sql += QStringLiteral(" AND ") + conditions.join(QStringLiteral(" AND "));
    } else if (!conditions.isEmpty()) {
        sql = listing + QStringLiteral(" AND ") + conditions.join(QStringLiteral(" AND "));
    } else {
        return outcome; // nothing to search and nothing to list: the index is not read
    }
    sql += QStringLiteral("\nORDER BY ") + order;
    // SQLite reads a negative limit as none at all: a caller's slip would return the whole library.
    const int limit = std::max(query.limit, 0);

    // The slices follow the order by rank, and the estimate is made from the typed groups, so
    // other sort orders and anyOf searches run whole.
    const bool sliced = !match.isEmpty() && query.anyOf.isEmpty() && query.sort == SearchQuery::Sort::relevance &&
                        worthSlicing(parsed, outcome.corrections, limit);
    try {
        read([&](SQLiteDB &db) {
            // If slicing is declined, results is still empty and the whole query can fill it.
            if (sliced && searchInSlices(db, sql, values, limit, outcome.results))
                return;
            db.query(sql + QStringLiteral(" LIMIT ") + QString::number(limit), values, false,
                     [&](const SQLiteDB::Row &r) { outcome.results.append(resultOf(r)); });
        });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << QStringLiteral("Velt search failed: ") + SQLiteDB::describe(error);
    }
    outcome.elapsed = double(timer.nsecsElapsed()) / 1e9;
    return outcome;
}

QFuture<SearchOutcome> SearchIndex::searchAsync(const SearchQuery &query)
{
    // The query is copied into the job, but this index must outlive it. search() calls read()
    // itself, so read() has to work from inside a job started by readAsync.
    return readAsync([this, query](SQLiteDB &) { return search(query); });
}
