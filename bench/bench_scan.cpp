// The library is scanned at every start and after every outside change, so a scan of a large library
// must cost little more than touching its files: a scanner with an empty cache little more than a stat
// and one 4 KiB read per page, a rescan little more than a stat per page.
#include "Storage/LibraryScanner.h"
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using BenchFigures::median;
using BenchFigures::writeFile;

constexpr int kNotebooks = 20;
constexpr int kSectionsPerNotebook = 10;
constexpr int kPagesPerSection = 100;
constexpr int kRuns = 9;

const char *kWords[] = {"meeting", "budget",  "review", "customer", "roadmap", "follow", "draft",
                        "launch",  "hiring",  "notes",  "design",   "quarter", "agenda", "risk"};

QByteArray pageText(int n)
{
    QByteArray text = "---\nid: " + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() +
                      "\ntitle: Page " + QByteArray::number(n) +
                      "\ncreated: 2024-03-01T09:00:00Z\nmodified: 2024-06-01T10:30:00Z\ntags: [work, " +
                      kWords[n % 14] + "]\n---\n\n# Page " + QByteArray::number(n) + "\n\n";
    // A few KB of prose with a list and a task or two, like a real working page.
    const int target = 2000 + (n * 7919) % 4000;
    int w = n;
    while (text.size() < target) {
        for (int i = 0; i < 12; ++i)
            text += QByteArray(kWords[(w++ * 31) % 14]) + ' ';
        text += (w % 5 == 0) ? "\n- [ ] follow up\n" : ".\n";
    }
    return text;
}

bool makeLibrary(const QString &root)
{
    int n = 0;
    for (int b = 0; b < kNotebooks; ++b) {
        const QString nb = root + QStringLiteral("/Notebook %1").arg(b);
        if (!QDir().mkpath(nb) ||
            !writeFile(nb + "/.notebook.yml", "id: NB" + QByteArray::number(b) + "\ncreated: 2024-01-01T00:00:00Z\n"))
            return false;
        for (int s = 0; s < kSectionsPerNotebook; ++s) {
            const QString sec = nb + QStringLiteral("/Section %1").arg(s);
            if (!QDir().mkpath(sec) ||
                !writeFile(sec + "/.section.yml", "id: S" + QByteArray::number(b * 100 + s) +
                                                      "\ncreated: 2024-01-01T00:00:00Z\n"))
                return false;
            for (int p = 0; p < kPagesPerSection; ++p, ++n)
                if (!writeFile(sec + QStringLiteral("/Page %1.md").arg(n), pageText(n)))
                    return false;
        }
    }
    return true;
}

// The least any scan has to do: list every folder, stat every page and, with `readHead`, read its first
// 4 KiB. Returns the number of pages seen.
int baselineWalk(const QByteArray &folder, int depth, bool readHead)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    int pages = 0;
    char buffer[4096];
    while (const struct dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (depth < 2) {
            if (e->d_type == DT_DIR)
                pages += baselineWalk(folder + '/' + e->d_name, depth + 1, readHead);
            continue;
        }
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0)
            continue;
        ++pages;
        if (readHead) {
            const int fd = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                if (::read(fd, buffer, sizeof buffer) < 0)
                    --pages;
                ::close(fd);
            }
        }
    }
    ::closedir(dir);
    return pages;
}

double processCpuMs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall time and the processor time of all the process's threads (user and system), in milliseconds. On
// a busy machine the processor time of a one-thread scan is the steadier of the two: it leaves out the
// time spent waiting for a processor. A scan on several threads spends more of it than its wall time.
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
    into.wall.push_back(double(t.nsecsElapsed()) / 1e6);
    into.cpu.push_back(processCpuMs() - cpu0);
}

template <typename F>
double timedOnce(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

void report(const char *what, const char *baseline, const Timing &scan, const Timing &base, double target)
{
    const double wallRatio = median(scan.wall) / median(base.wall);
    const double cpuRatio = median(scan.cpu) / median(base.cpu);
    std::printf("%s %7.1f ms (cpu %7.1f)   %s %7.1f ms (cpu %7.1f)   ratio %.2f wall, %.2f cpu (target <= %.2f) %s\n",
                what, median(scan.wall), median(scan.cpu), baseline, median(base.wall), median(base.cpu), wallRatio,
                cpuRatio, target, wallRatio <= target ? "ok" : "MISSED");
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--memory") == 0)
        return measureMemory(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Library");
    QElapsedTimer gen;
    gen.start();
    if (!makeLibrary(root)) {
        std::fprintf(stderr, "could not write the library\n");
        return 1;
    }
    const int total = kNotebooks * kSectionsPerNotebook * kPagesPerSection;
    std::printf("library: %d pages in %d sections, written in %lld ms\n", total, kNotebooks * kSectionsPerNotebook,
                gen.elapsed());

    // Adopt it once, so that the measured scans find nothing to repair.
    {
        LibraryScanner adopting(root);
        const double ms = timedOnce([&] { adopting.scan(); });
        std::printf("first scan (adopting): %.1f ms\n", ms);
    }

    // For a profiler: repeat one kind of scan only, on one thread.
    if (argc == 3 && qstrcmp(argv[1], "--only") == 0) {
        LibraryScanner kept(root);
        kept.readThreads = 1;
        kept.scan();
        for (int run = 0; run < 20; ++run) {
            if (qstrcmp(argv[2], "cold") == 0) {
                LibraryScanner fresh(root);
                fresh.readThreads = 1;
                fresh.scan();
            } else {
                kept.scan();
            }
        }
        return 0;
    }

    // Every kind of scan runs in turn within each round, so that all of them meet the same machine state.
    // The scanner reads sections on a few threads by default; the same scan on one thread shows the work
    // itself against the one-thread baseline.
    const QByteArray nativeRoot = QFile::encodeName(root);
    const int threads = LibraryScanner(root).readThreads;
    Timing coldBase, cold1, coldN, warmBase, warm1, warmN;
    LibraryScanner warmScanner1(root), warmScannerN(root);
    warmScanner1.readThreads = 1;
    int pages = 0;
    bool allScanned = true;
    warmScanner1.scan();
    warmScannerN.scan();
    auto coldScan = [&](Timing &into, int readThreads) {
        // Built and torn down outside the clock: only the scan itself is measured.
        LibraryScanner fresh(root);
        fresh.readThreads = readThreads;
        LibrarySnapshot snap;
        timed(into, [&] { snap = fresh.scan(); });
        allScanned = allScanned && snap.pagesByID.size() == total;
    };
    auto warmScan = [&](Timing &into, LibraryScanner &scanner) {
        LibrarySnapshot snap;
        timed(into, [&] { snap = scanner.scan(); });
        allScanned = allScanned && snap.pagesByID.size() == total;
    };
    for (int run = 0; run < kRuns; ++run) {
        timed(coldBase, [&] { pages = baselineWalk(nativeRoot, 0, true); });
        coldScan(cold1, 1);
        coldScan(coldN, threads);
        timed(warmBase, [&] { pages = baselineWalk(nativeRoot, 0, false); });
        warmScan(warm1, warmScanner1);
        warmScan(warmN, warmScannerN);
    }
    if (pages != total || !allScanned) {
        std::fprintf(stderr, "walked %d pages and scans missed some, expected %d\n", pages, total);
        return 1;
    }

    const QByteArray coldLabel = "cold scan, " + QByteArray::number(threads) + " threads: ";
    const QByteArray warmLabel = "warm rescan, " + QByteArray::number(threads) + " threads:";
    report("cold scan, 1 thread:  ", "baseline (stat + 4 KiB read):", cold1, coldBase, 1.5);
    report(coldLabel.constData(), "baseline (stat + 4 KiB read):", coldN, coldBase, 1.5);
    report("warm rescan, 1 thread:", "baseline (stat only):        ", warm1, warmBase, 1.3);
    report(warmLabel.constData(), "baseline (stat only):        ", warmN, warmBase, 1.3);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), root});
    if (child.waitForFinished(120000) && child.exitCode() == 0) {
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() == 3)
            std::printf("scanner peak memory: %ld KiB over a process start of %ld KiB (peak %ld KiB, %.2f KiB per page)\n",
                        f[1].toLong() - f[0].toLong(), f[0].toLong(), f[1].toLong(),
                        double(f[1].toLong() - f[0].toLong()) / total);
    } else {
        std::printf("scanner peak memory: not measured\n");
    }
    return 0;
}
