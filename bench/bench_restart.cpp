// The real application on a library of cheat sheets: a start on a library it knew already, which nothing
// changed since, costs at most twice the processor time of the least such a start can cost, which is the
// start of the application on a library of one page plus the walks it cannot avoid (a read of each page's
// header for the scan, a stat of each page and its attachment folder for the index's reconcile); its main
// process keeps under 250 MB of anonymous memory, once a first start has built the index and learned the word
// vectors and all through a restart; and a quit ends within 3 s, also in the middle of the first index build of
// a library seven times that size, after which a second start is not turned away and goes on with the build.
//
// On a library of other people's Markdown (`--foreign`), which the first start adopts: the index is built once,
// each page read into it once over that start and the next; settled, the process keeps under 250 MB of
// anonymous memory and spends under 1 % of a processor over a minute.
//
//   bench_restart [--quick]              38,000 pages (and 268,000 for the quit); --quick 3,800 (and 20,000)
//   bench_restart --make FOLDER PAGES    writes such a library and adopts it, for profilers
//   bench_restart --foreign FOLDER       a copy of FOLDER (pages without our front matter), started twice
#include "Storage/LibraryScanner.h"
#include "AppProcess.h"
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

using AppProcess::Velt;
using BenchFigures::median;
using BenchFigures::Verdict;

constexpr double kQuitSeconds = 3.0;
constexpr double kAnonymousMiB = 250.0;
constexpr double kSettledCorePercent = 1.0;
constexpr int kSettledWindowMs = 60000;

// The application's timing lines this benchmark waits for.
const QRegularExpression kListed(QStringLiteral("snapshot applied: (\\d+) pages"));
const QRegularExpression kReconciled(
    QStringLiteral("index reconciled: (\\d+) added, \\d+ updated, \\d+ removed, (\\d+) unchanged"));
const QRegularExpression kDeepPassEnded(QStringLiteral("deep pass ended: "));
const QRegularExpression kReconciledCounts(QStringLiteral("index reconcile(?:d| stopped): (\\d+) added, (\\d+) updated"));

// Waits until the start has listed all `pages`; false, with the application's last lines, when it did not.
bool listedAll(Velt &velt, int pages)
{
    const std::optional<QRegularExpressionMatch> listed = velt.waitForLine(kListed, 300000);
    if (listed && listed->captured(1).toInt() == pages)
        return true;
    std::fprintf(stderr, "a start did not list the %d pages:\n", pages);
    velt.printTail(12);
    return false;
}

// Cheat sheets, ten to a section as in real libraries, adopted by a scan so that a start finds nothing to repair.
bool makeAdoptedLibrary(const QString &root, int pages)
{
    BenchFigures::LibraryShape shape{pages, 10};
    shape.cheatSheets = true;
    if (!BenchFigures::makeLibrary(root, shape))
        return false;
    LibraryScanner(root).scan();
    return true;
}

// A start until it has settled: the index reconciled and the deep pass over (the application's timing lines),
// then two seconds for what follows them (the palette's preparation, the views' reads).
struct Start {
    bool settled = false;
    double cpuSeconds = 0;      // of the main process, when settled
    double anonymousMiB = 0;    // when settled
    double peakAnonymousMiB = 0; // the most seen, sampled every 100 ms from the start on
};

Start settle(Velt &velt, int timeoutMs)
{
    Start start;
    QTimer sampler;
    const auto sample = [&] {
        if (const std::optional<double> anonymous = AppProcess::rollupMiB(velt.pid(), "Anonymous"))
            start.peakAnonymousMiB = std::max(start.peakAnonymousMiB, *anonymous);
    };
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start(100);
    if (!velt.waitForLine(kReconciled, timeoutMs) || !velt.waitForLine(kDeepPassEnded, timeoutMs))
        return start;
    BenchFigures::spinUntil([&] { return !velt.running(); }, 2000);
    sample();
    const std::optional<double> cpu = AppProcess::cpuSeconds(velt.pid());
    const std::optional<double> anonymous = AppProcess::rollupMiB(velt.pid(), "Anonymous");
    if (!velt.running() || !cpu || !anonymous)
        return start;
    start.settled = true;
    start.cpuSeconds = *cpu;
    start.anonymousMiB = *anonymous;
    return start;
}

// The processor time (ms) of the walks a start with nothing to do cannot avoid: the scan's read of every
// page's header, on as many threads as the scanner reads with, and the reconcile's stat of every page and
// of its attachment folder, on one. The median of `rounds`.
double floorMs(const QString &root, int pages, int rounds)
{
    const QByteArray native = QFile::encodeName(root);
    const int threads = LibraryScanner(root).readThreads;
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round) {
        const double before = BenchFigures::processCpuMs();
        const int read = BenchFigures::baselineWalk(native, threads, true);
        const int stated = BenchFigures::baselineWalk(native, 1, false, true);
        cpu.push_back(BenchFigures::processCpuMs() - before);
        if (read != pages || stated != pages)
            return -1;
    }
    return median(cpu);
}

// Starts the application on `library` in `home` until settled, `runs` times; false (reason printed) when one
// did not settle.
bool settledStarts(const QString &binary, const QString &library, const QString &home, int runs, int timeoutMs,
                   std::vector<Start> &starts)
{
    for (int run = 0; run < runs; ++run) {
        Velt velt(binary, library, home);
        const Start start = settle(velt, timeoutMs);
        if (!start.settled) {
            std::fprintf(stderr, "a start on %s did not settle within %d s:\n", qPrintable(library), timeoutMs / 1000);
            velt.printTail(12);
            return false;
        }
        starts.push_back(start);
        velt.terminate(10000);
    }
    return true;
}

std::vector<double> field(const std::vector<Start> &starts, double Start::*member)
{
    std::vector<double> values;
    for (const Start &start : starts)
        values.push_back(start.*member);
    return values;
}

void printSeries(const char *what, const std::vector<double> &values, const char *unit)
{
    std::printf("  %s:", what);
    for (const double value : values)
        std::printf(" %.2f", value);
    std::printf(" %s\n", unit);
}

// A first start until its index is built and its word vectors are learned, then restarts with nothing
// changed, against restarts on a library of one page (what any start that shows a page costs) and the walks.
bool measureRestart(Verdict &verdict, const QString &binary, const QString &root, int pages, bool quick)
{
    QTemporaryDir homes;
    const QString home = homes.path() + QStringLiteral("/home");
    const QString onePage = homes.path() + QStringLiteral("/One page");
    const QString onePageHome = homes.path() + QStringLiteral("/one-page-home");
    const int timeoutMs = 900000;
    std::vector<Start> unused;
    if (!makeAdoptedLibrary(onePage, 1) || !settledStarts(binary, onePage, onePageHome, 1, timeoutMs, unused))
        return false;

    std::vector<Start> first;
    if (!settledStarts(binary, root, home, 1, timeoutMs, first))
        return false;
    std::printf("  first start: settled with %.0f MB anonymous (at most %.0f MB on the way), %.1f s of processor\n",
                first.front().anonymousMiB, first.front().peakAnonymousMiB, first.front().cpuSeconds);
    verdict.atMost("first start, settled: anonymous memory", first.front().anonymousMiB, kAnonymousMiB, " MB");

    const int runs = quick ? 2 : 5;
    std::vector<Start> restarts, onePageRestarts;
    for (int run = 0; run < runs; ++run) {
        // In turns, so that both meet the same machine.
        if (!settledStarts(binary, root, home, 1, timeoutMs, restarts) ||
            !settledStarts(binary, onePage, onePageHome, 1, timeoutMs, onePageRestarts))
            return false;
    }
    const double walks = floorMs(root, pages, 3) / 1000.0;
    if (walks <= 0) {
        std::fprintf(stderr, "the walks did not see all %d pages\n", pages);
        return false;
    }
    const std::vector<double> restartCpu = field(restarts, &Start::cpuSeconds);
    const std::vector<double> onePageCpu = field(onePageRestarts, &Start::cpuSeconds);
    printSeries("restart, processor time", restartCpu, "s");
    printSeries("restart on a library of one page, processor time", onePageCpu, "s");
    std::printf("  walks of the library (a header read on the scan's threads, a stat of page and attachment folder): "
                "%.2f s; the restart spent %.2f s more than one of one page\n",
                walks, median(restartCpu) - median(onePageCpu));
    verdict.atMost("restart vs one of one page and the walks (median)", median(restartCpu) / (median(onePageCpu) + walks),
                   2.0);
    const std::vector<double> peaks = field(restarts, &Start::peakAnonymousMiB);
    printSeries("restart, most anonymous memory seen", peaks, "MB");
    verdict.atMost("restart: anonymous memory (most seen)", *std::max_element(peaks.begin(), peaks.end()), kAnonymousMiB,
                   " MB");
    return true;
}

// SIGTERM while the first index build of `root` runs (a few seconds after the pages are listed): the process
// must end within the quit's time, and a start made while it quits must come up once it is gone (list the
// pages, where it was once told that Velt was running but did not answer) and, with `tillBuilt`, go on with
// the build where the first left it.
bool measureQuitDuringBuild(Verdict &verdict, const QString &binary, const QString &root, int pages, bool tillBuilt)
{
    QTemporaryDir homes;
    const QString home = homes.path() + QStringLiteral("/home");
    std::optional<double> quit;
    std::optional<Velt> again;
    {
        Velt velt(binary, root, home);
        if (!listedAll(velt, pages))
            return false;
        BenchFigures::spinUntil([] { return false; }, 3000);
        if (velt.waitForLine(kReconciled, 0)) {
            std::fprintf(stderr, "the index of %d pages was built before the quit; nothing measured\n", pages);
            return false;
        }
        velt.sendTerm();
        again.emplace(binary, root, home);
        quit = velt.waitForEnd(30000);
        std::printf("  SIGTERM %.1f s after the start, during the first index build: ended after %s\n",
                    velt.msSinceStart() / 1000.0, quit ? qPrintable(QString::number(*quit / 1000.0, 'f', 2) + " s") : "more than 30 s");
    }
    verdict.atMost("quit during the first index build", quit ? *quit / 1000.0 : 30.0, kQuitSeconds, " s");

    if (!verdict.holds("a start made during the quit came up", listedAll(*again, pages)) || !tillBuilt)
        return true;
    const std::optional<QRegularExpressionMatch> resumed = again->waitForLine(kReconciled, 900000);
    const bool wentOn = resumed && resumed->captured(2).toInt() > 0 &&
                        resumed->captured(1).toInt() + resumed->captured(2).toInt() == pages;
    if (resumed)
        std::printf("  the next start: %s pages added, %s found indexed\n", qPrintable(resumed->captured(1)),
                    qPrintable(resumed->captured(2)));
    else
        again->printTail(12);
    verdict.holds("the next start went on with the build", wentOn);
    return true;
}

// The pages every "index reconciled" line so far read into the index (added or updated).
int pagesIndexed(const Velt &velt)
{
    int pages = 0;
    for (const QRegularExpressionMatch &line : velt.matches(kReconciledCounts))
        pages += line.captured(1).toInt() + line.captured(2).toInt();
    return pages;
}

// Copies the folder tree `from` to `to`, so that the adoption leaves the original as it was.
bool copyTree(const QString &from, const QString &to)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
    return copy.waitForFinished(600000) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
}

// A first start on a copy of `foreign` until settled, then a minute of rest and a second start.
bool measureForeign(Verdict &verdict, const QString &binary, const QString &foreign)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Library");
    const QString home = dir.path() + QStringLiteral("/home");
    if (!copyTree(foreign, root)) {
        std::fprintf(stderr, "could not copy %s\n", qPrintable(foreign));
        return false;
    }
    int pages = 0;
    for (QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++pages;
    verdict.setContext(QByteArray::number(pages) + " foreign pages");
    std::printf("%d pages of foreign Markdown, adopted by the first start:\n", pages);
    const int timeoutMs = 1800000;
    int indexed = 0;
    {
        Velt velt(binary, root, home);
        const Start first = settle(velt, timeoutMs);
        if (!first.settled) {
            std::fprintf(stderr, "the first start did not settle:\n");
            velt.printTail(12);
            return false;
        }
        const std::optional<double> before = AppProcess::cpuSeconds(velt.pid());
        BenchFigures::spinUntil([&] { return !velt.running(); }, kSettledWindowMs);
        const std::optional<double> after = AppProcess::cpuSeconds(velt.pid());
        const std::optional<double> anonymous = AppProcess::rollupMiB(velt.pid(), "Anonymous");
        if (!before || !after || !anonymous) {
            std::fprintf(stderr, "the first start ended while settled\n");
            return false;
        }
        indexed = pagesIndexed(velt);
        std::printf("  first start: settled after %.1f s of processor with %.0f MB anonymous (at most %.0f MB on the "
                    "way), %d pages read into the index\n",
                    first.cpuSeconds, first.anonymousMiB, first.peakAnonymousMiB, indexed);
        verdict.atMost("first start, settled: anonymous memory", std::max(first.anonymousMiB, *anonymous),
                       kAnonymousMiB, " MB");
        verdict.atMost("first start, settled: processor over a minute", (*after - *before) * 100000.0 / kSettledWindowMs,
                       kSettledCorePercent, " % of a core");
        velt.terminate(10000);
    }
    Velt again(binary, root, home);
    if (!again.waitForLine(kReconciled, timeoutMs)) {
        again.printTail(12);
        return false;
    }
    std::printf("  second start: %d pages read into the index\n", pagesIndexed(again));
    indexed += pagesIndexed(again);
    verdict.atMost("pages read into the index over both starts, per page", double(indexed) / pages, 1.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--make") == 0)
        return makeAdoptedLibrary(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3])) ? 0 : 2;
    const bool quick = BenchFigures::quickMode(argc, argv);
    const bool foreign = argc == 3 && qstrcmp(argv[1], "--foreign") == 0;
    const int pages = quick ? 3800 : 38000;
    const int largePages = quick ? 20000 : 268000;
    // VELT_BINARY points at another build of the application.
    const QString binary = qEnvironmentVariable("VELT_BINARY", QStringLiteral(VELT_BINARY));
    if (!QFile::exists(binary)) {
        std::fprintf(stderr, "the application is not built at %s\n", qPrintable(binary));
        return 2;
    }
    Verdict verdict;
    if (foreign)
        return measureForeign(verdict, binary, QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath())
                   ? verdict.exitCode()
                   : 2;
    QTemporaryDir dir;
    // Writes a library of `count` pages in `name`, for the figures that follow; false when it could not.
    const auto library = [&](const QString &name, int count) {
        if (!makeAdoptedLibrary(dir.path() + u'/' + name, count)) {
            std::fprintf(stderr, "could not write the library of %d pages\n", count);
            return false;
        }
        std::printf("%d cheat sheets, 10 per section, adopted before:\n", count);
        verdict.setContext(QByteArray::number(count) + " pages");
        return true;
    };
    const QString root = dir.path() + QStringLiteral("/Library");
    if (!library(QStringLiteral("Library"), pages) || !measureRestart(verdict, binary, root, pages, quick) ||
        !measureQuitDuringBuild(verdict, binary, root, pages, true))
        return 2;
    QDir(root).removeRecursively();
    if (!library(QStringLiteral("Large"), largePages) ||
        !measureQuitDuringBuild(verdict, binary, dir.path() + QStringLiteral("/Large"), largePages, false))
        return 2;
    return verdict.exitCode();
}
