// The command palette ranks every page, section, notebook and command again on each keystroke, so one
// keystroke over a 20,000-page library must stay under a frame (16 ms). Titles are prepared once per
// library version, each title once for as long as it stays: the figures are warm keystrokes and the first
// keystroke after a change of the library, with the very first preparation shown on its own.
#include "App/Shell/AppModel.h"
#include "App/Library/LibrarySession.h"
#include "App/Commands/PaletteModel.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchFigures::percentile;
using BenchFigures::writeFile;

constexpr int kNotebooks = 20;
constexpr int kSectionsPerNotebook = 10;
constexpr int kPagesPerSection = 100;
constexpr int kRuns = 41;
constexpr double kTargetMs = 16.0;

const char *kWords[] = {"Meeting", "budget", "Review", "customer", "roadmap", "follow-up", "Draft",
                        "launch",  "hiring", "notes",  "Design",   "quarter", "agenda",    "Ümlaut risk"};

QByteArray title(int n)
{
    return QByteArray(kWords[n % 14]) + ' ' + kWords[(n * 7) % 13] + ' ' + QByteArray::number(n);
}

bool makeLibrary(const QString &root)
{
    int n = 0;
    for (int b = 0; b < kNotebooks; ++b) {
        const QString nb = root + QStringLiteral("/Notebook %1").arg(b);
        if (!QDir().mkpath(nb) || !writeFile(nb + "/.notebook.yml", "id: NB" + QByteArray::number(b) + "\n"))
            return false;
        for (int s = 0; s < kSectionsPerNotebook; ++s) {
            const QString sec = nb + QStringLiteral("/Section %1").arg(s);
            if (!QDir().mkpath(sec) ||
                !writeFile(sec + "/.section.yml", "id: S" + QByteArray::number(b * 100 + s) + "\n"))
                return false;
            for (int p = 0; p < kPagesPerSection; ++p, ++n) {
                const QByteArray text = "---\nid: P" + QByteArray::number(n) + "\ntitle: " + title(n) +
                                        "\ncreated: 2024-03-01T09:00:00Z\nmodified: 2024-06-01T10:" +
                                        QByteArray::number(10 + n % 50) + ":00Z\n---\n\nText\n";
                if (!writeFile(sec + QStringLiteral("/Page %1.md").arg(n), text))
                    return false;
            }
        }
    }
    return true;
}

// Prints p50 and p95 of one keystroke for the query; false when either misses the target.
bool measure(PaletteModel &palette, const QString &query)
{
    std::vector<double> times;
    qsizetype rows = 0;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        rows = palette.paletteResults(query, 40).size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    bool ok = true;
    for (const auto &[name, p] : {std::pair{"p50", 0.5}, std::pair{"p95", 0.95}}) {
        const double ms = percentile(times, p);
        const bool met = ms <= kTargetMs;
        ok = ok && met;
        std::printf("keystroke \"%s\" %s: %.2f ms (target %.0f ms) %s, %lld rows\n", qPrintable(query), name, ms,
                    kTargetMs, met ? "met" : "MISSED", qlonglong(rows));
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    LibraryStore(root).ensureLibrary();
    if (!makeLibrary(root)) {
        std::fprintf(stderr, "could not write the library into %s\n", qPrintable(root));
        return 2;
    }
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    AppModel model(root, nullptr, AppModelOptions{false, true}, prefs, Clock::system());
    PaletteModel &palette = model.palette();

    QElapsedTimer timer;
    timer.start();
    palette.paletteResults(QStringLiteral("m"), 40);
    std::printf("preparing %d titles after a library change: %.2f ms\n", kNotebooks * kSectionsPerNotebook *
                                                                             kPagesPerSection,
                double(timer.nsecsElapsed()) / 1e6);

    bool ok = measure(palette, QStringLiteral("e"));
    ok = measure(palette, QStringLiteral("mee")) && ok;

    // A save gives the library a new version; the next keystroke prepares only titles it hasn't seen.
    model.library().reload();
    timer.restart();
    palette.paletteResults(QStringLiteral("mee"), 40);
    const double afterChange = double(timer.nsecsElapsed()) / 1e6;
    std::printf("first keystroke after a library change: %.2f ms (target %.0f ms) %s\n", afterChange, kTargetMs,
                afterChange <= kTargetMs ? "met" : "MISSED");
    ok = afterChange <= kTargetMs && ok;
    return ok ? 0 : 1;
}
