// The search index must keep up with a large library: the first build of 20,000 pages may cost little
// more than reading, parsing and inserting the same rows by hand; a reconcile that finds nothing changed
// little more than a walk that stats every page; and a search, end to end, little more than the same
// statement run by hand, and a small fraction of grepping the folder.
#include "Index/SearchIndex.h"
#include "Markdown/MarkdownText.h"
#include "Storage/LibraryScanner.h"
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <sys/stat.h>
#include <vector>

namespace {

using BenchFigures::median;
using BenchFigures::percentile;
using BenchFigures::Prose;
using BenchFigures::word;
using BenchFigures::writeFile;

constexpr int kSectionsPerNotebook = 10;
constexpr int kPagesPerSection = 100;

QByteArray pageText(int n, Prose &prose)
{
    QByteArray text = "---\nid: P" + QByteArray::number(n) + "\ntitle: " + prose.next() + ' ' + prose.next() +
                      "\ncreated: 2024-03-01T09:00:00Z\nmodified: 2024-06-01T10:30:00Z\ntags: [work, " +
                      word(n % 40) + "]\n---\n\n# " + prose.next() + "\n\n";
    const int target = 800 + prose.below(2400);
    while (text.size() < target) {
        for (int i = 0; i < 14; ++i)
            text += prose.next() + ' ';
        const int kind = prose.below(10);
        if (kind == 0)
            text += "\n- [ ] " + prose.next() + ' ' + prose.next() + '\n';
        else
            text += kind == 1 ? "\n\n" : ".\n";
    }
    if (n % 100 == 7)
        text += "\nThe quarterly kayak review is due.\n";
    return text;
}

// Pages [from, to) in notebooks of 1,000 pages each.
bool makePages(const QString &root, int from, int to, Prose &prose)
{
    for (int n = from; n < to; ++n) {
        const int section = n / kPagesPerSection;
        const int notebook = section / kSectionsPerNotebook;
        const QString nb = root + QStringLiteral("/Notebook %1").arg(notebook);
        const QString sec = nb + QStringLiteral("/Section %1").arg(section);
        if (n % (kPagesPerSection * kSectionsPerNotebook) == 0 &&
            (!QDir().mkpath(nb) || !writeFile(nb + "/.notebook.yml", "id: NB" + QByteArray::number(notebook) + '\n')))
            return false;
        if (n % kPagesPerSection == 0 &&
            (!QDir().mkpath(sec) || !writeFile(sec + "/.section.yml", "id: S" + QByteArray::number(section) + '\n')))
            return false;
        if (!writeFile(sec + QStringLiteral("/Page %1.md").arg(n), pageText(n, prose)))
            return false;
    }
    return true;
}

// ---- Baselines

// The least a reconcile must do to learn that nothing changed: walk the folders, stat every page file
// and the place of its attachment folder.
int statWalk(const QByteArray &folder, int depth)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    int pages = 0;
    while (const struct dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (depth < 2) {
            if (e->d_type == DT_DIR)
                pages += statWalk(folder + '/' + e->d_name, depth + 1);
            continue;
        }
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0)
            continue;
        ++pages;
        QByteArray assets(e->d_name);
        assets.chop(3);
        assets += ".assets";
        ::fstatat(::dirfd(dir), assets.constData(), &st, 0);
    }
    ::closedir(dir);
    return pages;
}

struct Raw {
    sqlite3 *db = nullptr;
    explicit Raw(const QString &url, bool readOnly)
    {
        sqlite3_open_v2(QFile::encodeName(url).constData(), &db,
                        readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), nullptr);
    }
    ~Raw() { sqlite3_close_v2(db); }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        return s;
    }
    void exec(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

void bindText(sqlite3_stmt *s, int i, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), -1, SQLITE_TRANSIENT);
}

// Reading, parsing and inserting the same rows by hand, into a file with the index's own schema.
int rawBuild(const QString &url, const LibrarySnapshot &snapshot)
{
    Raw raw(url, false);
    raw.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;");
    sqlite3_stmt *page = raw.prepare(
        "INSERT INTO pages(id, path, notebook_id, section_id, title, created, modified, tags, pinned, parent, mode, "
        "open_todos, done_todos, attachments, mtime, size, assets_mtime, plain) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt *fts = raw.prepare("INSERT INTO fts(rowid, title, body, tags, extra) VALUES(?,?,?,?,?)");
    sqlite3_stmt *tag = raw.prepare("INSERT INTO tags(page_id, tag) VALUES(?,?)");
    sqlite3_stmt *todo =
        raw.prepare("INSERT INTO todos(page_id, idx, text, done, source) VALUES(?,?,?,?, 'page')");
    raw.exec("BEGIN IMMEDIATE");
    int count = 0;
    for (const SectionInfo &section : snapshot.allSections()) {
        const QString notebookID = snapshot.notebookOf.value(section.id);
        for (const PageInfo &p : section.pages) {
            struct stat st;
            if (::stat(QFile::encodeName(p.url).constData(), &st) != 0)
                continue;
            QFile file(p.url);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            const auto split = PageDocument::split(text);
            const MarkdownFacts facts(split ? split->body : text);
            int open = 0;
            for (const auto &t : facts.todos)
                open += t.done ? 0 : 1;
            const QString tags = p.tags.join(u' ');
            sqlite3_reset(page);
            bindText(page, 1, p.id);
            bindText(page, 2, p.url);
            bindText(page, 3, notebookID);
            bindText(page, 4, p.sectionID);
            bindText(page, 5, p.title);
            sqlite3_bind_double(page, 6, double(p.created.toMSecsSinceEpoch()) / 1000.0);
            sqlite3_bind_double(page, 7, double(p.modified.toMSecsSinceEpoch()) / 1000.0);
            bindText(page, 8, tags);
            sqlite3_bind_int64(page, 9, p.pinned);
            sqlite3_bind_null(page, 10);
            sqlite3_bind_null(page, 11);
            sqlite3_bind_int64(page, 12, open);
            sqlite3_bind_int64(page, 13, facts.todos.size() - open);
            sqlite3_bind_int64(page, 14, 0);
            sqlite3_bind_double(page, 15, double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
            sqlite3_bind_int64(page, 16, st.st_size);
            sqlite3_bind_double(page, 17, 0);
            bindText(page, 18, facts.plainText);
            sqlite3_step(page);
            const sqlite3_int64 rid = sqlite3_last_insert_rowid(raw.db);
            sqlite3_reset(fts);
            sqlite3_bind_int64(fts, 1, rid);
            bindText(fts, 2, p.title);
            bindText(fts, 3, facts.plainText);
            bindText(fts, 4, tags);
            bindText(fts, 5, QString());
            sqlite3_step(fts);
            for (const QString &t : p.tags) {
                sqlite3_reset(tag);
                bindText(tag, 1, p.id);
                bindText(tag, 2, t);
                sqlite3_step(tag);
            }
            for (const auto &t : facts.todos) {
                sqlite3_reset(todo);
                bindText(todo, 1, p.id);
                sqlite3_bind_int64(todo, 2, t.index);
                bindText(todo, 3, t.text);
                sqlite3_bind_int64(todo, 4, t.done);
                sqlite3_step(todo);
            }
            ++count;
        }
    }
    raw.exec("COMMIT");
    for (sqlite3_stmt *s : {page, fts, tag, todo})
        sqlite3_finalize(s);
    return count;
}

// ---- Figures

BenchFigures::Verdict verdict;

void ratio(const char *what, double ours, double base, double target)
{
    verdict.atMost(what, ours / base, target);
    std::printf("    %.2f ms against %.2f ms\n", ours, base);
}

// The statement a search runs, written out by hand.
const char *kSql =
    "SELECT p.id, p.title, p.path, p.section_id, p.notebook_id, p.created, p.modified,\n"
    "       snippet(fts, -1, char(2), char(3), '\xE2\x80\xA6', 16), fts.rank AS rank\n"
    "FROM fts JOIN pages p ON p.rid = fts.rowid\n"
    "WHERE fts MATCH ? AND fts.rank MATCH 'bm25(10.0, 1.0, 4.0, 0.6)'\nORDER BY fts.rank LIMIT 300";

struct Query {
    QString text;
    QString match; // what the query language makes of it, for the statement run by hand
    QStringList words; // for rg
};

// What people type: a word or two of middling or rare use, a phrase, the start of a word. A word that
// stands on nearly every page is timed as well but kept apart: ranking it means scoring every page, which
// costs the same by hand and is no measure of this code.
QList<Query> typicalQueries()
{
    auto quoted = [](const QByteArray &w) { return QStringLiteral("\"%1\"").arg(QString::fromUtf8(w)); };
    auto text = [](const QByteArray &w) { return QString::fromUtf8(w); };
    return {
        {text(word(900)), quoted(word(900)) + u'*', {text(word(900))}},
        {text(word(12000)), quoted(word(12000)) + u'*', {text(word(12000))}},
        {text(word(200) + ' ' + word(3000)), quoted(word(200)) + " AND " + quoted(word(3000)) + u'*',
         {text(word(200)), text(word(3000))}},
        {QStringLiteral("\"kayak review\""), QStringLiteral("\"kayak review\""), {QStringLiteral("kayak review")}},
        {text(word(2500).left(5)), quoted(word(2500).left(5)) + u'*', {text(word(2500).left(5))}},
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int firstPages = quick ? 4000 : 20000;
    const int searchPages = quick ? 10000 : 50000;
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Library");
    Prose prose(7);
    QElapsedTimer gen;
    gen.start();
    if (!makePages(root, 0, firstPages, prose)) {
        std::fprintf(stderr, "could not write the library\n");
        return 1;
    }
    std::printf("library: %d pages written in %lld ms\n", firstPages, gen.elapsed());
    LibraryScanner scanner(root);
    LibrarySnapshot snapshot = scanner.scan();
    if (snapshot.pagesByID.size() != firstPages) {
        std::fprintf(stderr, "scanned %lld pages, expected %d\n", qint64(snapshot.pagesByID.size()), firstPages);
        return 1;
    }

    // For a profiler: one build, or repeated reconciles, of ours alone; or one build of the floor, to set
    // beside it.
    if (argc == 3 && qstrcmp(argv[1], "--only") == 0) {
        if (qstrcmp(argv[2], "floor") == 0) {
            const QString rawURL = dir.path() + QStringLiteral("/raw.sqlite");
            SearchIndex(rawURL, root); // the index's own schema
            QElapsedTimer t;
            t.start();
            const int built = rawBuild(rawURL, snapshot);
            std::printf("floor build: %.0f ms\n", BenchFigures::msSince(t));
            return built == firstPages ? 0 : 1;
        }
        SearchIndex only(dir.path() + QStringLiteral("/only.sqlite"), root);
        QElapsedTimer t;
        t.start();
        only.reconcile(snapshot);
        std::printf("build: %.0f ms\n", BenchFigures::msSince(t));
        if (qstrcmp(argv[2], "reconcile") == 0)
            for (int round = 0; round < 20; ++round)
                only.reconcile(snapshot);
        if (qstrcmp(argv[2], "search") == 0)
            for (int round = 0; round < 200; ++round)
                for (const Query &q : typicalQueries()) {
                    SearchQuery query;
                    query.text = q.text;
                    only.search(query);
                }
        return 0;
    }
    // First build, alternating with the floor so that both meet the same machine state.
    std::printf("first build of %d pages (best of 3):\n", firstPages);
    std::vector<double> ours, floor;
    std::unique_ptr<SearchIndex> index;
    for (int round = 0; round < 3; ++round) {
        const QString url = dir.path() + QStringLiteral("/build%1.sqlite").arg(round);
        const QString rawURL = dir.path() + QStringLiteral("/raw%1.sqlite").arg(round);
        SearchIndex(rawURL, root); // the same schema for the floor
        QElapsedTimer t;
        t.start();
        const int rawCount = rawBuild(rawURL, snapshot);
        floor.push_back(BenchFigures::msSince(t));
        index = std::make_unique<SearchIndex>(url, root);
        t.start();
        const SearchIndex::Stats stats = index->reconcile(snapshot);
        ours.push_back(BenchFigures::msSince(t));
        if (stats.added != firstPages || rawCount != firstPages) {
            std::fprintf(stderr, "built %d pages, the floor %d, expected %d\n", stats.added, rawCount, firstPages);
            return 1;
        }
    }
    ratio("index build vs read + parse + raw insert", *std::min_element(ours.begin(), ours.end()),
          *std::min_element(floor.begin(), floor.end()), 1.5);

    // A reconcile that finds nothing changed, against a walk that only stats.
    std::printf("reconcile of %d unchanged pages (median of 9):\n", firstPages);
    std::vector<double> walk, reconcile;
    const QByteArray nativeRoot = QFile::encodeName(root);
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer t;
        t.start();
        const int walked = statWalk(nativeRoot, 0);
        walk.push_back(BenchFigures::msSince(t));
        t.start();
        const SearchIndex::Stats stats = index->reconcile(snapshot);
        reconcile.push_back(BenchFigures::msSince(t));
        if (walked != firstPages || stats.unchanged != firstPages) {
            std::fprintf(stderr, "walked %d, unchanged %d, expected %d\n", walked, stats.unchanged, firstPages);
            return 1;
        }
    }
    ratio("reconcile vs stat-only walk", median(reconcile), median(walk), 1.3);

    // Searches at 50,000 pages.
    if (!makePages(root, firstPages, searchPages, prose))
        return 1;
    snapshot = scanner.scan();
    const SearchIndex::Stats grown = index->reconcile(snapshot);
    std::printf("searches at %d pages (%d added):\n", int(snapshot.pagesByID.size()), grown.added);
    const QList<Query> typical = typicalQueries();
    const auto quoted = [](const QByteArray &w) { return QStringLiteral("\"%1\"").arg(QString::fromUtf8(w)); };
    const Query common{QString::fromUtf8(word(40)), quoted(word(40)) + u'*', {QString::fromUtf8(word(40))}};
    const char *sql = kSql;
    Raw raw(index->url(), true);
    // The same connection settings as the index's reader: the comparison is of the work around the statement.
    raw.exec("PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384;");
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    struct Times {
        std::vector<double> ours, raw, rg;
    };
    auto measure = [&](const QList<Query> &queries, Times &times) -> bool {
        auto timeRg = [&] {
            for (const Query &q : queries) {
                QStringList args{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-F")};
                for (const QString &w : q.words)
                    args << QStringLiteral("-e") << w;
                args << root;
                QProcess process;
                process.setStandardOutputFile(QProcess::nullDevice());
                QElapsedTimer t;
                t.start();
                process.start(rg, args);
                process.waitForFinished(-1);
                times.rg.push_back(BenchFigures::msSince(t));
            }
        };
        for (const Query &q : queries) { // warm both, and check that they agree
            SearchQuery query;
            query.text = q.text;
            const qsizetype found = index->search(query).results.size();
            sqlite3_stmt *s = raw.prepare(sql);
            bindText(s, 1, q.match);
            qsizetype rows = 0;
            while (sqlite3_step(s) == SQLITE_ROW)
                ++rows;
            sqlite3_finalize(s);
            if (found != rows || found == 0) {
                std::fprintf(stderr, "%s: %lld results, by hand %lld\n", qPrintable(q.text), qint64(found),
                             qint64(rows));
                return false;
            }
        }
        // 150 timings a side for every group: the 95th percentile of 75 is the fourth slowest, and on a busy
        // machine three hiccups landing on one side decided it.
        const qsizetype rounds = 150 / queries.size();
        // rg's runs are spread among ours, so that a machine that slows down or speeds up over the timings
        // meets both sides alike.
        const qsizetype rgEvery = std::max<qsizetype>(1, rounds / 6);
        for (int round = 0; round < rounds; ++round) {
            if (!rg.isEmpty() && round % rgEvery == 0)
                timeRg();
            for (const Query &q : queries) {
                auto timeOurs = [&] {
                    SearchQuery query;
                    query.text = q.text;
                    QElapsedTimer t;
                    t.start();
                    const SearchOutcome outcome = index->search(query);
                    times.ours.push_back(BenchFigures::msSince(t));
                };
                auto timeByHand = [&] {
                    QElapsedTimer t;
                    t.start();
                    sqlite3_stmt *s = raw.prepare(sql);
                    bindText(s, 1, q.match);
                    while (sqlite3_step(s) == SQLITE_ROW)
                        for (int c = 0; c < 9; ++c)
                            sqlite3_column_text(s, c);
                    sqlite3_finalize(s);
                    times.raw.push_back(BenchFigures::msSince(t));
                };
                // Whichever runs second finds the pages the first just read in the system's cache: taking
                // turns gives both sides that head start equally often.
                if (round % 2 == 0) {
                    timeOurs();
                    timeByHand();
                } else {
                    timeByHand();
                    timeOurs();
                }
            }
        }
        return true;
    };
    Times typicalTimes, commonTimes;
    if (!measure(typical, typicalTimes) || !measure({common}, commonTimes))
        return 1;
    ratio("typical search p50 vs the statement by hand", median(typicalTimes.ours), median(typicalTimes.raw), 1.2);
    ratio("typical search p95 vs the statement by hand", percentile(typicalTimes.ours, 0.95),
          percentile(typicalTimes.raw, 0.95), 1.2);
    ratio("common-word search p50 vs the statement by hand", median(commonTimes.ours), median(commonTimes.raw), 1.2);
    ratio("common-word search p95 vs the statement by hand", percentile(commonTimes.ours, 0.95),
          percentile(commonTimes.raw, 0.95), 1.2);
    if (rg.isEmpty()) {
        // scripts/deps installs it: without it the comparison would pass for one that was made.
        verdict.holds("rg installed, to compare with grepping the folder", false);
    } else {
        ratio("typical search p50 vs rg over the files", median(typicalTimes.ours), median(typicalTimes.rg), 0.05);
        ratio("typical search p95 vs rg over the files", percentile(typicalTimes.ours, 0.95),
              percentile(typicalTimes.rg, 0.95), 0.05);
        std::printf("  common-word search vs rg (no target): p50 %.2f ms vs %.2f ms, p95 %.2f ms vs %.2f ms\n",
                    median(commonTimes.ours), median(commonTimes.rg), percentile(commonTimes.ours, 0.95),
                    percentile(commonTimes.rg, 0.95));
    }
    return verdict.exitCode();
}
