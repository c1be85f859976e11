// Throughput of the page facts reader beside cmark-gfm's own parse of the same text, so the cost of
// our walk can be read off directly.
#include "Markdown/MarkdownText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cmark-gfm.h>

#include <cstdio>

namespace {

// Reads the pages in file name order from the first of two candidate folders. A file that can't be
// opened is skipped, and the list comes back empty when neither folder exists, which main turns
// into exit code 2.
QStringList loadPages()
{
    QDir dir(QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book"));
    if (!dir.exists())
        dir.setPath(QStringLiteral(VELT_SOURCE_DIR "/../../shared/corpora/rust-book"));
    QStringList pages;
    const QStringList files = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            pages.append(QString::fromUtf8(file.readAll()));
    }
    return pages;
}

// Calls f `rounds` times and returns the fastest run in seconds. The minimum is kept because other
// work on the machine can only lengthen a run, so the shortest is the closest to the real cost.
template <typename F>
double bestSeconds(int rounds, F &&f)
{
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main()
{
    const QStringList corpus = loadPages();
    if (corpus.isEmpty()) {
        // A benchmark that measures nothing must not pass for one that measured and was fast.
        std::fprintf(stderr, "the rust-book corpus was found neither in %s nor in %s: nothing measured\n",
                     VELT_SOURCE_DIR "/../shared/corpora/rust-book", VELT_SOURCE_DIR "/../../shared/corpora/rust-book");
        return 2;
    }
    // Replicate the book to a library-sized page set.
    QStringList pages;
    // The same pages as UTF-8, converted before any timing so that the parser runs don't pay for
    // it. MarkdownFacts gets the QString form instead.
    QList<QByteArray> utf8;
    qint64 bytes = 0;
    // Whole copies of the corpus are added until the total reaches 40 MB, so it can overshoot: a 3
    // MB corpus is taken 14 times, giving 42 MB.
    while (bytes < 40 * 1024 * 1024) {
        for (const QString &page : corpus) {
            pages.append(page);
            utf8.append(page.toUtf8());
            bytes += utf8.last().size();
        }
    }
    const double mb = bytes / (1024.0 * 1024.0);
    const MarkdownDocument::Options options = MarkdownDocument::pageOptions();

    // Every result that feeds this sum is printed at the end, so the compiler can't drop the
    // measured work as unused.
    qint64 sink = 0;
    const double parseOnly = bestSeconds(3, [&] {
        for (const QByteArray &page : utf8) {
            const MarkdownDocument doc(page, options);
            sink += doc.root() ? 1 : 0;
        }
    });
    const double facts = bestSeconds(3, [&] {
        for (const QString &page : pages) {
            const MarkdownFacts f(page);
            sink += f.plainText.size() + f.todos.size();
        }
    });
    const double plainCmark = bestSeconds(3, [&] {
        for (const QByteArray &page : utf8) {
            cmark_node *root = cmark_parse_document(page.constData(), size_t(page.size()), CMARK_OPT_SMART);
            cmark_node_free(root);
        }
    });

    // The same split inside one pass: time in the parser against time in our walk over its tree.
    double parseShare = 1e9, walkShare = 1e9;
    // The timer restarts between parse and walk on each page, and the document is destroyed after
    // the walk's time is taken, so freeing the tree counts towards neither.
    for (int r = 0; r < 3; ++r) {
        qint64 parseNs = 0, walkNs = 0;
        QElapsedTimer timer;
        for (const QByteArray &page : utf8) {
            timer.start();
            const MarkdownDocument doc(page, options);
            parseNs += timer.nsecsElapsed();
            timer.start();
            FactWalker walker;
            walker.walk(doc.root());
            sink += walker.lines.size();
            walkNs += timer.nsecsElapsed();
        }
        // Each minimum is taken on its own, so the two figures may come from different rounds.
        parseShare = std::min(parseShare, parseNs / 1e9);
        walkShare = std::min(walkShare, walkNs / 1e9);
    }

    std::printf("pages: %lld (%.1f MB of the rust-book, replicated)\n", qlonglong(pages.size()), mb);
    std::printf("cmark-gfm parse (core only):        %8.1f MB/s\n", mb / plainCmark);
    std::printf("cmark-gfm parse (tables, tasks...): %8.1f MB/s\n", mb / parseOnly);
    std::printf("MarkdownFacts (parse + walk):       %8.1f MB/s\n", mb / facts);
    // A walk of 0.1 s beside a parse of 0.4 s prints as 25%.
    std::printf("walk alone, over the parsed trees:  %8.1f MB/s (%.0f%% of the parse time)\n", mb / walkShare,
                100.0 * walkShare / parseShare);
    std::printf("(checksum %lld)\n", sink);
    return 0;
}
