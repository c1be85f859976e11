// A vault of ten thousand pages with about a gigabyte of attachments must come in at no more than three
// times what its bytes cost to write safely (temporary file, sync, rename), with the window's event loop
// never held up and progress arriving at least twice a second. It runs as the wizard runs it, watching paused
// and the library read again afterwards, and the window's event loop is measured until that reload has landed.
#include "BenchFigures.h"

#include "App/Core/Messages.h"
#include "App/Import/ImportRunner.h"
#include "App/Library/LibrarySession.h"
#include "Import/GuidedImport.h"
#include "Platform/Clock.h"
#include "Platform/Job.h"
#include "Platform/JobRegistry.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"
#include "Storage/SafeWrite.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

struct Vault {
    int pages;
    int attachments;
    qint64 attachmentBytes;
};

// Pages in folders of a hundred, each tenth embedding one attachment and every page linking to the next.
bool makeVault(const QString &root, const Vault &shape)
{
    const QByteArray blob(int(shape.attachmentBytes), 'a');
    for (int a = 0; a < shape.attachments; ++a) {
        QByteArray bytes = blob;
        bytes.replace(0, 8, QByteArray::number(a).rightJustified(8, '0'));
        if (!QDir().mkpath(root + QStringLiteral("/Attachments")) ||
            !BenchFigures::writeFile(root + QStringLiteral("/Attachments/file %1.bin").arg(a), bytes))
            return false;
    }
    for (int n = 0; n < shape.pages; ++n) {
        const QString folder = root + QStringLiteral("/Folder %1").arg(n / 100);
        QDir().mkpath(folder);
        QByteArray text = "---\ntags: [work]\n---\n" + BenchFigures::pageBody(n) + "\n[[Page " + QByteArray::number(n + 1) + "]] #topic\n";
        if (n % 10 == 0 && n / 10 < shape.attachments)
            text += "![[file " + QByteArray::number(n / 10) + ".bin]]\n";
        if (!BenchFigures::writeFile(folder + QStringLiteral("/Page %1.md").arg(n), text))
            return false;
    }
    return true;
}

// The floor: the vault's bytes written once each into another folder, the way the library writes.
double floorMs(const QString &vault, const QString &target)
{
    QElapsedTimer timer;
    timer.start();
    QDirIterator it(vault, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        SafeWrite::write(file.readAll(), target + u'/' + QDir(vault).relativeFilePath(path));
    }
    return BenchFigures::msSince(timer);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const Vault shape = quick ? Vault{500, 50, 200 * 1024} : Vault{10000, 1000, 1024 * 1024};
    BenchFigures::Verdict verdict;
    QTemporaryDir dir;
    const QString vault = dir.filePath(QStringLiteral("Vault"));
    const QString library = dir.filePath(QStringLiteral("Library"));
    if (!makeVault(vault, shape) || !QDir().mkpath(library + QStringLiteral("/.velt"))) {
        std::printf("could not make the vault\n");
        return 1;
    }
    std::printf("vault: %d pages, %d attachments of %lld KiB\n", shape.pages, shape.attachments,
                shape.attachmentBytes / 1024);

    const double floor = floorMs(vault, dir.filePath(QStringLiteral("Floor")));
    QDir(dir.filePath(QStringLiteral("Floor"))).removeRecursively();

    JobRegistry registry(Clock::system());
    Messages messages;
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    LibrarySession session(library, messages, Clock::system());
    session.store().trashOverride = dir.filePath(QStringLiteral("Trash"));
    session.loadNow();
    session.startWatching();
    ImportRunner runner(session, registry, prefs, Clock::system());
    runner.temporaryFolder = dir.path();
    QElapsedTimer timer;
    timer.start();
    double lastProgress = 0, longestSilence = 0, silenceFrom = 0, importMs = 0;
    std::optional<ImportOutcome> outcome;
    bool ended = false;
    runner.start(
        runner.makeJob(ImportSource::obsidian, {vault}), &runner,
        [&](const GuidedImport::Progress &progress) {
            const double now = BenchFigures::msSince(timer);
            if (now - lastProgress > longestSilence) {
                longestSilence = now - lastProgress;
                silenceFrom = lastProgress;
            }
            lastProgress = now;
            if (progress.stage == QStringLiteral("Done") && importMs == 0)
                importMs = now;
        },
        [&](const ImportRunner::End &end) {
            outcome = end.outcome;
            ended = true;
        });
    BenchFigures::EventLoopGapMeter gaps;
    gaps.start();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double gap = gaps.stop();
    const double endedMs = BenchFigures::msSince(timer);
    if (importMs == 0)
        importMs = endedMs;
    longestSilence = std::max(longestSilence, importMs - lastProgress);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  floor %.0f ms, import %.0f ms, %d pages and %d attachments imported; peak memory %ld MiB\n", floor,
                importMs, outcome ? outcome->pages : 0, outcome ? outcome->attachments : 0, usage.ru_maxrss / 1024);
    std::printf("  the library read again and shown %.0f ms after the import (%d pages)\n", endedMs - importMs,
                int(session.snapshot().pagesByID.size()));
    std::printf("  the longest time without progress began %.0f ms into the import\n", silenceFrom);
    std::printf("  of the longest gap, %.0f ms on a processor and %.0f ms waiting for one\n", gaps.longestOnProcessor(),
                gaps.longestWaitingForProcessor());
    verdict.holds("every page and attachment came in",
                  outcome && outcome->pages == shape.pages && outcome->attachments == shape.attachments);
    verdict.atMost("import against the floor", importMs / floor, 3.0);
    verdict.atMost("longest event loop gap", gap, 50, " ms");
    verdict.atMost("longest time without progress", longestSilence, 500, " ms");
    return verdict.exitCode();
}
