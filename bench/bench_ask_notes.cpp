// Ask Notes on a library of 20,000 pages (the rust-book's sections over and over, word and page vectors learned by
// the application's own deep pass), each figure beside the least the same work could cost, side by side in one
// run: the keyword half of 50 questions against the same MATCH run by hand through the SQLite C API, and the
// sources of a question with meaning on against that plus a plain dot product with every stored page vector.
#include "AI/AIFeatures.h"
#include "AI/AskNotes/ClaudeSearch.h"
#include "AI/Service/AIService.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Search/SearchSettings.h"
#include "App/Shell/AppModel.h"
#include "Index/Embedder.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Support/ScriptedSession.h"
#include "AskNotesSummaryRow.h"
#include "AskNotesWindow.h"
#include "BenchFigures.h"

#include <QApplication>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

using BenchFigures::median;

constexpr int kQuestions = 50;

BenchFigures::Verdict verdict;
// Where the floor's dot products go, so that the compiler keeps them.
volatile double g_kept = 0;

// The rust-book's chapters cut at their second-level headings: a few hundred sections of working prose.
struct Section {
    QString heading;
    QByteArray text;
};

QList<Section> bookSections()
{
    QList<Section> sections;
    for (const char *place : {VELT_SOURCE_DIR "/../shared/corpora/rust-book", VELT_SOURCE_DIR "/../../shared/corpora/rust-book"}) {
        QDirIterator chapters(QString::fromUtf8(place), {QStringLiteral("ch*.md")}, QDir::Files);
        QStringList files;
        while (chapters.hasNext())
            files << chapters.next();
        files.sort();
        for (const QString &file : std::as_const(files)) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            Section current{QFileInfo(file).baseName(), {}};
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (line.startsWith("## ") && !current.text.isEmpty()) {
                    sections.append(current);
                    current = {QString::fromUtf8(line.mid(3)).trimmed(), {}};
                }
                current.text += line + '\n';
            }
            if (!current.text.isEmpty())
                sections.append(current);
        }
        if (!sections.isEmpty())
            break;
    }
    return sections;
}

// Page n is the book's section n (modulo their number), titled by its heading and n.
BenchFigures::LibraryShape shapeOf(int pages, const QList<Section> &sections)
{
    return {.pages = pages, .pagesPerSection = 100, .content = [&sections](int n) {
                const Section &from = sections[n % sections.size()];
                QByteArray title = from.heading.toUtf8() + ' ' + QByteArray::number(n);
                title.replace(':', ' ');
                return std::pair(title, from.text);
            }};
}

// Questions as a user asks them, about the book's headings.
QStringList questions(const QList<Section> &sections)
{
    QStringList out;
    for (qsizetype i = 0; out.size() < kQuestions && i < sections.size(); i += std::max<qsizetype>(1, sections.size() / kQuestions))
        out << QStringLiteral("What did we decide about %1?").arg(sections[i].heading.toLower());
    return out;
}

template <class T>
T waitFor(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return future.result();
}

// The statement the index runs for the keyword half, written out by hand.
const char *kSql = "SELECT p.id, p.title, p.path, p.section_id, p.notebook_id, p.created, p.modified,\n"
                   "       snippet(fts, -1, char(2), char(3), '\xE2\x80\xA6', 16), fts.rank AS rank\n"
                   "FROM fts JOIN pages p ON p.rid = fts.rowid\n"
                   "WHERE fts MATCH ? AND fts.rank MATCH 'bm25(10.0, 1.0, 4.0, 0.6)'\nORDER BY fts.rank LIMIT 30";

struct Raw {
    sqlite3 *db = nullptr;
    explicit Raw(const QString &url)
    {
        sqlite3_open_v2(QFile::encodeName(url).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384;", nullptr, nullptr, nullptr);
    }
    ~Raw() { sqlite3_close_v2(db); }
    int match(const QString &match) const
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, kSql, -1, &s, nullptr);
        const QByteArray utf8 = match.toUtf8();
        sqlite3_bind_text(s, 1, utf8.constData(), -1, SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < 9; ++c)
                sqlite3_column_text(s, c);
            ++rows;
        }
        sqlite3_finalize(s);
        return rows;
    }
    // Every stored page vector, in one block of rows.
    std::vector<float> vectors(int &dimension) const
    {
        std::vector<float> rows;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "SELECT dim, vec FROM vectors", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            dimension = sqlite3_column_int(s, 0);
            const auto *values = static_cast<const float *>(sqlite3_column_blob(s, 1));
            rows.insert(rows.end(), values, values + dimension);
        }
        sqlite3_finalize(s);
        return rows;
    }
};

void ratio(const char *what, double ours, double base, double target)
{
    verdict.atMost(what, ours / base, target);
    std::printf("    %.2f ms against %.2f ms\n", ours, base);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchFigures::TimedApplicationOf<QApplication> app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int pages = quick ? 2000 : 20000;
    const int rounds = quick ? 2 : 5;

    const QList<Section> sections = bookSections();
    if (sections.isEmpty()) {
        std::fprintf(stderr, "the rust-book corpus is not available\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    if (!BenchFigures::makeLibrary(root, shapeOf(pages, sections))) {
        std::fprintf(stderr, "could not write the library\n");
        return 1;
    }
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    SearchSettings::semanticSearch.write(prefs, true);
    AppModelOptions options;
    options.watch = false;
    options.indexFolder = dir.filePath(QStringLiteral("support"));
    AppModel model(root, nullptr, options, prefs, Clock::system());
    ScriptedSessions sessions;
    AIFeatures features(model, model.services(), sessions.factory());
    ClaudeSearch &search = features.askNotes();

    // The application learns the vectors after its first reconcile; the figures are taken once it has.
    QElapsedTimer learning;
    learning.start();
    while (!model.searchIndex().index() || model.searchIndex().index()->storedWordVectorsStamp().isEmpty() ||
           model.searchIndex().index()->vectorCount() < pages) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 200);
        if (learning.elapsed() > 30 * 60 * 1000) {
            std::fprintf(stderr, "the deep pass never stored the vectors\n");
            return 1;
        }
    }
    SearchIndex &index = *model.searchIndex().index();
    std::printf("library: %d pages, %d book sections, indexed and vectors learned in %lld s\n", pages,
                int(sections.size()), learning.elapsed() / 1000);
    const QStringList asked = questions(sections);
    Raw raw(index.url());
    int dimension = 0;
    const std::vector<float> pageVectors = raw.vectors(dimension);
    const std::shared_ptr<const Embedder> embedder = index.storedWordVectors();

    // Row 1: the keyword half.
    std::printf("the keyword half of %d questions (median of %d rounds):\n", int(asked.size()), rounds);
    std::vector<double> ours, floor;
    for (const QString &question : asked) { // warm both, and check that they agree
        const SearchQuery query = ClaudeSearch::keywordQuery(ClaudeSearch::keywordTerms(question), std::nullopt);
        if (index.search(query).results.size() != raw.match(SearchIndex::anyOfMatch(query.anyOf))) {
            std::fprintf(stderr, "%s: the index and the statement by hand disagree\n", qPrintable(question));
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        for (const QString &question : asked)
            index.search(ClaudeSearch::keywordQuery(ClaudeSearch::keywordTerms(question), std::nullopt));
        ours.push_back(BenchFigures::msSince(t));
        t.start();
        for (const QString &question : asked)
            raw.match(SearchIndex::anyOfMatch(
                ClaudeSearch::keywordQuery(ClaudeSearch::keywordTerms(question), std::nullopt).anyOf));
        floor.push_back(BenchFigures::msSince(t));
    }
    ratio("keyword half vs the same MATCH by hand", median(ours), median(floor), 1.5);

    // Row 2: the sources of each question with meaning on, as the engine finds them. Judged on the processor
    // time of the whole process: the engine hands each question to a thread of its own and back, and beside a
    // build every hand-off waits for a processor, which the floor, all on this thread, never does.
    std::printf("candidates with meaning on, %d questions (median of %d rounds):\n", int(asked.size()), rounds);
    ours.clear();
    floor.clear();
    std::vector<double> oursWall, floorWall;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        double processor = BenchFigures::processCpuMs();
        for (const QString &question : asked)
            waitFor(search.candidates(question));
        ours.push_back(BenchFigures::processCpuMs() - processor);
        oursWall.push_back(BenchFigures::msSince(t));
        t.start();
        processor = BenchFigures::processCpuMs();
        for (const QString &question : asked) {
            raw.match(SearchIndex::anyOfMatch(
                ClaudeSearch::keywordQuery(ClaudeSearch::keywordTerms(question), std::nullopt).anyOf));
            if (const std::optional<Embedder::Vector> vector = embedder ? embedder->vector(question) : std::nullopt) {
                double best = -2;
                for (size_t row = 0; row + size_t(dimension) <= pageVectors.size(); row += size_t(dimension)) {
                    double dot = 0;
                    for (int d = 0; d < dimension; ++d)
                        dot += double(pageVectors[row + size_t(d)]) * double((*vector)[d]);
                    best = std::max(best, dot);
                }
                g_kept = best;
            }
        }
        floor.push_back(BenchFigures::processCpuMs() - processor);
        floorWall.push_back(BenchFigures::msSince(t));
    }
    std::printf("    wall time %.2f ms against %.2f ms\n", median(oursWall), median(floorWall));
    ratio("candidates vs MATCH + dot product with every page (processor)", median(ours), median(floor), 2.0);

    // Row 3: a 200-note summary run.
    askNotesSummaryRow(verdict, quick);

    // Rows 4 and 5: the window while the search runs and an answer streams into the shown tab.
    AskNotesWindow::measure(verdict, model, asked.value(0), quick);

    return verdict.exitCode();
}
