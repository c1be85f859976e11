// The library is scanned at every start and after every outside change, so a scan of a large library
// must cost little more than touching its files: a scanner with an empty cache little more than a stat
// and one 4 KiB read per page, a rescan little more than a stat per page. Both sides run on the same
// number of threads, in both shapes of library: sections of a hundred pages, and the ten of real ones.
#include "Storage/LibraryScanner.h"
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using BenchFigures::LibraryShape;
using BenchFigures::median;

using BenchFigures::baselineWalk;
using BenchFigures::processCpuMs;

// Wall time and the processor time of all the process's threads (user and system), in milliseconds. On
// a busy machine the processor time of a one-thread scan is the steadier of the two: it leaves out the
// time spent waiting for a processor.
struct Timing {
    std::vector<double> wall, cpu;
};

template <typename F>
void timed(Timing &into, F &&f)
{
    QElapsedTimer t;
    const double cpu0 = processCpuMs();
    t.start();
    f();
    into.wall.push_back(BenchFigures::msSince(t));
    into.cpu.push_back(processCpuMs() - cpu0);
}

void compare(BenchFigures::Verdict &verdict, const QByteArray &what, const Timing &scan, const Timing &base,
             double target)
{
    verdict.atMost(what, median(scan.wall) / median(base.wall), target);
    std::printf("    %.1f ms (cpu %.1f) against %.1f ms (cpu %.1f)\n", median(scan.wall), median(scan.cpu),
                median(base.wall), median(base.cpu));
}

long statusField(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').first().toLong();
    return -1;
}

// Run in a child process, so that the high-water mark belongs to the scan alone.
int measureMemory(const QString &root)
{
    const long before = statusField("VmHWM:");
    LibraryScanner scanner(root);
    const LibrarySnapshot snap = scanner.scan();
    const long after = statusField("VmHWM:");
    std::printf("%ld %ld %lld\n", before, after, (long long)snap.pagesByID.size());
    return 0;
}

void reportMemory(const QString &root, int total)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), root});
    if (child.waitForFinished(120000) && child.exitCode() == 0) {
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() == 3) {
            std::printf("  scanner peak memory: %ld KiB over a process start of %ld KiB (%.2f KiB per page)\n",
                        f[1].toLong() - f[0].toLong(), f[0].toLong(), double(f[1].toLong() - f[0].toLong()) / total);
            return;
        }
    }
    std::printf("  scanner peak memory: not measured\n");
}

// Measures one shape; false when the library could not be written or a scan missed pages.
bool measureShape(BenchFigures::Verdict &verdict, const LibraryShape &shape, int runs)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Library");
    QElapsedTimer gen;
    gen.start();
    if (!BenchFigures::makeLibrary(root, shape)) {
        std::fprintf(stderr, "could not write the library\n");
        return false;
    }
    const QByteArray shapeName =
        QByteArray::number(shape.pages) + " pages, " + QByteArray::number(shape.pagesPerSection) + " per section";
    std::printf("%s (written in %lld ms):\n", shapeName.constData(), gen.elapsed());
    verdict.setContext(shapeName);

    // Adopt it once, so that the measured scans find nothing to repair. A library is rescanned long after
    // its folder files were written, when the scanner trusts what it remembers of them; files written
    // seconds ago are read again by every rescan until they have settled, which the first rounds would
    // otherwise measure.
    LibraryScanner(root).scan();
    QThread::msleep(static_cast<unsigned long>(LibraryScanner::settleTime.count()) + 500);

    // Every kind of scan runs in turn within each round, so that all of them meet the same machine state.
    const QByteArray nativeRoot = QFile::encodeName(root);
    const int threads = LibraryScanner(root).readThreads;
    Timing coldBase1, coldBaseN, cold1, coldN, warmBase1, warmBaseN, warm1, warmN;
    LibraryScanner warmScanner1(root), warmScannerN(root);
    warmScanner1.readThreads = 1;
    warmScannerN.readThreads = threads;
    warmScanner1.scan();
    warmScannerN.scan();
    bool allSeen = true;
    auto walk = [&](Timing &into, int walkThreads, bool readHead) {
        int pages = 0;
        timed(into, [&] { pages = baselineWalk(nativeRoot, walkThreads, readHead); });
        allSeen = allSeen && pages == shape.pages;
    };
    auto coldScan = [&](Timing &into, int readThreads) {
        // Built and torn down outside the clock: only the scan itself is measured.
        LibraryScanner fresh(root);
        fresh.readThreads = readThreads;
        LibrarySnapshot snap;
        timed(into, [&] { snap = fresh.scan(); });
        allSeen = allSeen && snap.pagesByID.size() == shape.pages;
    };
    auto warmScan = [&](Timing &into, LibraryScanner &scanner) {
        LibrarySnapshot snap;
        timed(into, [&] { snap = scanner.scan(); });
        allSeen = allSeen && snap.pagesByID.size() == shape.pages;
    };
    for (int run = 0; run < runs; ++run) {
        walk(coldBase1, 1, true);
        coldScan(cold1, 1);
        walk(coldBaseN, threads, true);
        coldScan(coldN, threads);
        walk(warmBase1, 1, false);
        warmScan(warm1, warmScanner1);
        walk(warmBaseN, threads, false);
        warmScan(warmN, warmScannerN);
    }
    if (!allSeen) {
        std::fprintf(stderr, "a walk or a scan did not see all %d pages\n", shape.pages);
        return false;
    }
    const QByteArray n = QByteArray::number(threads);
    compare(verdict, "cold scan vs stat + 4 KiB walk, 1 thread", cold1, coldBase1, 1.5);
    compare(verdict, "cold scan vs stat + 4 KiB walk, " + n + " threads", coldN, coldBaseN, 1.5);
    compare(verdict, "rescan vs stat walk, 1 thread", warm1, warmBase1, 1.3);
    compare(verdict, "rescan vs stat walk, " + n + " threads", warmN, warmBaseN, 1.3);
    reportMemory(root, shape.pages);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--memory") == 0)
        return measureMemory(QString::fromLocal8Bit(argv[2]));
    // For a profiler, which must not count the writing of the library: `--make FOLDER [per section]
    // [pages]` writes a library and adopts it once; `--run FOLDER KIND [threads] [rounds]` then only
    // scans it, KIND being "cold" (a new scanner each round), "rescan" (one scanner, warmed outside the
    // rounds), or the walks they are held against, "walk" (stat + 4 KiB) and "statwalk"; "pair" ("coldpair")
    // takes a rescan and a stat walk (a cold scan and a stat + 4 KiB walk) in turn and prints their ratio.
    if (argc >= 3 && qstrcmp(argv[1], "--make") == 0) {
        const QString root = QString::fromLocal8Bit(argv[2]);
        const int perSection = argc > 3 ? std::atoi(argv[3]) : 100;
        const int pages = argc > 4 ? std::atoi(argv[4]) : 20000;
        if (perSection < 1 || pages < 1 || !BenchFigures::makeLibrary(root, LibraryShape{pages, perSection}))
            return 2;
        LibraryScanner(root).scan();
        return 0;
    }
    if (argc >= 4 && qstrcmp(argv[1], "--run") == 0) {
        const QString root = QString::fromLocal8Bit(argv[2]);
        const QByteArray kind = argv[3];
        const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
        const int rounds = argc > 5 ? std::atoi(argv[5]) : 10;
        LibraryScanner kept(root);
        kept.readThreads = threads;
        if (kind == "rescan" || kind == "pair")
            kept.scan();
        Timing timing;
        if (kind == "pair" || kind == "coldpair") {
            // A scan and its walk in turn, as the full benchmark holds them against each other.
            const bool cold = kind == "coldpair";
            Timing walks;
            for (int run = 0; run < rounds; ++run) {
                timed(walks, [&] { baselineWalk(QFile::encodeName(root), threads, cold); });
                if (cold) {
                    LibraryScanner fresh(root);
                    fresh.readThreads = threads;
                    timed(timing, [&] { fresh.scan(); });
                } else {
                    timed(timing, [&] { kept.scan(); });
                }
            }
            std::printf("%s against %s, %d threads: %.1f ms (cpu %.1f) against %.1f ms (cpu %.1f): %.2f\n",
                        cold ? "cold scan" : "rescan", cold ? "stat + 4 KiB walk" : "stat walk", threads,
                        median(timing.wall), median(timing.cpu), median(walks.wall), median(walks.cpu),
                        median(timing.wall) / median(walks.wall));
            return 0;
        }
        for (int run = 0; run < rounds; ++run) {
            if (kind == "cold") {
                LibraryScanner fresh(root);
                fresh.readThreads = threads;
                timed(timing, [&] { fresh.scan(); });
            } else if (kind == "rescan") {
                timed(timing, [&] { kept.scan(); });
            } else if (kind == "walk" || kind == "statwalk") {
                timed(timing, [&] { baselineWalk(QFile::encodeName(root), threads, kind == "walk"); });
            } else {
                return 2;
            }
        }
        std::printf("%s, %d threads: %.1f ms (cpu %.1f)\n", kind.constData(), threads, median(timing.wall),
                    median(timing.cpu));
        return 0;
    }
    // For a profiler: one kind of scan only, repeated on one thread; optionally the pages per section,
    // the pages and the rounds.
    if (argc >= 3 && qstrcmp(argv[1], "--only") == 0) {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Library");
        const int perSection = argc > 3 ? std::atoi(argv[3]) : 100;
        const int pages = argc > 4 ? std::atoi(argv[4]) : 20000;
        const int rounds = argc > 5 ? std::atoi(argv[5]) : 20;
        if (perSection < 1 || pages < 1 || !BenchFigures::makeLibrary(root, LibraryShape{pages, perSection}))
            return 2;
        LibraryScanner kept(root);
        kept.readThreads = 1;
        kept.scan();
        for (int run = 0; run < rounds; ++run) {
            LibraryScanner fresh(root);
            fresh.readThreads = 1;
            (qstrcmp(argv[2], "cold") == 0 ? fresh : kept).scan();
        }
        return 0;
    }
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int pages = quick ? 4000 : 20000;
    const int runs = quick ? 3 : 7;
    BenchFigures::Verdict verdict;
    for (const int perSection : {100, 10})
        if (!measureShape(verdict, LibraryShape{pages, perSection}, runs))
            return 2;
    return verdict.exitCode();
}
