// Start to listed of the real application: the process is started on a library adopted before and timed
// until its own timing lines say the snapshot of every page was applied. Several starts, the median counts.
#include "Storage/LibraryScanner.h"
#include "AppProcess.h"
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

// Milliseconds from the start of the process to the line that says all `pages` are listed; nothing when
// that line did not come within the time limit (the reason printed).
std::optional<double> startToListed(const QString &binary, const QString &library, int pages)
{
    AppProcess::Velt velt(binary, library);
    static const QRegularExpression applied(QStringLiteral("snapshot applied: (\\d+) pages"));
    std::optional<double> listed;
    while (const std::optional<QRegularExpressionMatch> m = velt.waitForLine(applied, 30000)) {
        if (m->captured(1).toInt() == pages) {
            listed = velt.matchedMs();
            break;
        }
    }
    velt.terminate(10000);
    if (!listed)
        std::printf("  no \"snapshot applied: %d pages\" line within 30 s (the application's velt.timing lines)\n",
                    pages);
    return listed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int pages = quick ? 4000 : 20000;
    // VELT_BINARY points at another build of the application.
    const QString binary = qEnvironmentVariable("VELT_BINARY", QStringLiteral(VELT_BINARY));
    if (!QFile::exists(binary)) {
        std::fprintf(stderr, "the application is not built at %s\n", qPrintable(binary));
        return 2;
    }
    BenchFigures::Verdict verdict;
    for (const int perSection : {100, 10}) {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Library");
        if (!BenchFigures::makeLibrary(root, BenchFigures::LibraryShape{pages, perSection})) {
            std::fprintf(stderr, "could not write the library\n");
            return 2;
        }
        LibraryScanner(root).scan();
        std::printf("%d pages, %d per section, adopted before:\n", pages, perSection);
        verdict.setContext(QByteArray::number(pages) + " pages, " + QByteArray::number(perSection) + " per section");
        std::vector<double> times;
        for (int run = 0; run < (quick ? 2 : 5); ++run)
            if (const std::optional<double> ms = startToListed(binary, root, pages))
                times.push_back(*ms);
        if (!verdict.holds("the application said when its pages were listed", !times.empty()))
            continue;
        std::printf("  start to listed (ms):");
        for (const double ms : times)
            std::printf(" %.0f", ms);
        std::printf("\n");
        verdict.atMost("application start to listed (median)", BenchFigures::median(times), 1000, " ms");
    }
    return verdict.exitCode();
}
