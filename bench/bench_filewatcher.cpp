// Figures for the folder watcher and the title collation on a library of tens of thousands of pages.
#include "Platform/Collation.h"
#include "Storage/FileWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Opening with WriteOnly truncates, so calling this on a page that already exists rewrites it with
// the same bytes; a file that can't be opened is skipped silently.
void touch(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("---\nid: x\n---\n# Page\n");
}

// Runs the event loop until done() or the time limit; returns the elapsed milliseconds.
template<typename F>
double waitFor(F done, int limitMs = 10000)
{
    // The clock starts here, after the caller's change has been made. A time-out is not reported
    // separately: a result near limitMs means done() never became true.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString root = temp.path() + "/Library";
    int pages = 0, folders = 0;
    // 50 notebooks of 10 sections with 40 pages each give 20,000 pages. Every fourth page (0, 4,
    // ... 36) gets an assets folder, so folders reaches 500 + 5,000; the notebook folders that
    // mkpath creates on the way are not counted.
    for (int n = 0; n < 50; ++n) {
        for (int s = 0; s < 10; ++s) {
            const QString section = QStringLiteral("%1/Notebook %2/Section %3").arg(root).arg(n).arg(s);
            QDir().mkpath(section);
            folders += 1;
            for (int p = 0; p < 40; ++p) {
                touch(QStringLiteral("%1/Page %2.md").arg(section).arg(p));
                ++pages;
                if (p % 4 == 0) {
                    QDir().mkpath(QStringLiteral("%1/Page %2.assets").arg(section).arg(p));
                    ++folders;
                }
            }
        }
    }
    std::printf("library: %d pages, %d folders\n", pages, folders);

    QStringList seen;
    // The callback appends to seen by reference, so seen has to be declared first and outlive the
    // watcher. It is never cleared; the two waits below look for different paths.
    FileWatcher watcher(root, 300ms, [&](const QStringList &paths) { seen += paths; });
    QElapsedTimer t;
    t.start();
    watcher.start();
    std::printf("start (watch every folder): %.1f ms%s\n", double(t.nsecsElapsed()) / 1e6,
                watcher.problem() ? " (degraded)" : "");

    const QString edited = root + "/Notebook 7/Section 3/Page 12.md";
    t.restart();
    touch(edited);
    std::printf("first change handed over after: %.1f ms\n", waitFor([&] { return seen.contains(edited); }));

    // A folder of 2,000 pages arriving at once (an import or a sync client) is walked and reported whole.
    const QString incoming = temp.path() + "/Incoming";
    // Filled outside the watched root, so the pages reach the library through the single rename
    // rather than as 2,000 separate writes.
    QDir().mkpath(incoming);
    for (int p = 0; p < 2000; ++p)
        touch(QStringLiteral("%1/Imported %2.md").arg(incoming).arg(p));
    const QString last = root + "/Notebook 0/Incoming/Imported 1999.md";
    QDir().rename(incoming, root + "/Notebook 0/Incoming");
    std::printf("folder of 2000 pages moved in, all reported after: %.1f ms\n",
                waitFor([&] { return seen.contains(last); }));
    watcher.stop();

    QStringList titles;
    // 7919 shares no factor with 20,000, so the numbers come out scattered without repeats: 0,
    // 7919, 15838, 3757.
    for (int i = 0; i < pages; ++i)
        titles << QStringLiteral("%1 Meeting notes %2").arg(i % 3 ? u"Réunion"_qs : u"reunion"_qs).arg((i * 7919) % 20000);
    // The copy leaves titles unsorted for the second measurement.
    QStringList a = titles;
    t.restart();
    std::sort(a.begin(), a.end(), [](const QString &x, const QString &y) { return Collation::compare(x, y) < 0; });
    std::printf("sort %d titles by compare: %.1f ms\n", pages, double(t.nsecsElapsed()) / 1e6);
    t.restart();
    // Building the keys counts towards this figure. The index leads back to the title and orders
    // equal keys.
    std::vector<std::pair<QByteArray, int>> keyed;
    keyed.reserve(titles.size());
    for (int i = 0; i < titles.size(); ++i)
        keyed.emplace_back(Collation::sortKey(titles.at(i)), i);
    std::sort(keyed.begin(), keyed.end());
    std::printf("sort %d titles by sort keys: %.1f ms\n", pages, double(t.nsecsElapsed()) / 1e6);
    return 0;
}
