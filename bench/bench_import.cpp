// Two sources must come in at no more than a few times what their bytes cost to write safely (temporary file,
// sync, rename), with the window's event loop never held up. A vault of ten thousand pages with about a
// gigabyte of attachments goes to the folder import directly, progress arriving at least twice a second; an
// Evernote export of ten thousand notes with a gigabyte of pictures is read, staged and imported, its memory
// bounded by one note, never by the export. Each runs as the wizard runs it, watching paused and the library
// read again afterwards, and the window's event loop is measured until that reload has landed.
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
#include <QCryptographicHash>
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


// Notes of a few KB of text, each showing one picture of its own (unique bytes, so no two share a hash).
struct Export {
    int notes;
    int pictureBytes;
};

QByteArray picture(const Export &shape, int n)
{
    QByteArray bytes(shape.pictureBytes, Qt::Uninitialized);
    quint32 state = 2166136261u ^ quint32(n);
    for (char &c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    bytes.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    return bytes;
}

QByteArray noteText(int n)
{
    // The page's prose as paragraphs; its "#" heading would only be text in ENML.
    return BenchFigures::pageBody(n).mid(2).replace("\n- [ ] follow up\n", ".\n").replace('\n', ' ');
}

// Streamed to disk note by note: the file may be larger than the memory the import is allowed.
bool makeExport(const QString &path, const Export &shape)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE en-export SYSTEM "
               "\"http://xml.evernote.com/pub/evernote-export3.dtd\">\n<en-export application=\"Evernote\">\n");
    for (int n = 0; n < shape.notes; ++n) {
        const QByteArray bytes = picture(shape, n);
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
        QByteArray note = "<note><title>Note " + QByteArray::number(n) + "</title><content><![CDATA[<en-note><div>" +
                          noteText(n) + "</div><en-media hash=\"" + hash + "\" type=\"image/png\"/></en-note>]]></content>"
                          "<created>20240301T090000Z</created><updated>20240601T103000Z</updated><tag>work</tag>"
                          "<resource><data encoding=\"base64\">\n";
        const QByteArray base64 = bytes.toBase64();
        for (qsizetype at = 0; at < base64.size(); at += 76)
            note += base64.mid(at, 76) + '\n';
        note += "</data><mime>image/png</mime><resource-attributes><file-name>picture " + QByteArray::number(n) +
                ".png</file-name></resource-attributes></resource></note>\n";
        if (file.write(note) != note.size())
            return false;
    }
    file.write("</en-export>\n");
    return file.flush();
}

// The export's floor: each note's page and picture bytes written once, the way the library writes.
double exportFloorMs(const Export &shape, const QString &target)
{
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < shape.notes; ++n) {
        SafeWrite::write("---\ntitle: Note " + QByteArray::number(n) + "\n---\n\n" + noteText(n),
                         target + QStringLiteral("/Note %1.md").arg(n));
        SafeWrite::write(picture(shape, n), target + QStringLiteral("/image-%1.png").arg(n));
    }
    return BenchFigures::msSince(timer);
}

struct Run {
    std::optional<ImportOutcome> outcome;
    double importMs = 0;
    double endedMs = 0;
    double gap = 0;
    double longestSilence = 0;
    double silenceFrom = 0;
    double gapOnProcessor = 0;
    double gapWaiting = 0;
    int pagesShown = 0;
};

// One import as the wizard runs it, into a library of its own, the event loop measured until the reload.
Run importInto(const QString &library, const QString &temporary, ImportSource source, const QString &input)
{
    Run run;
    QDir().mkpath(library + QStringLiteral("/.velt"));
    JobRegistry registry(Clock::system());
    Messages messages;
    Prefs prefs(temporary + QStringLiteral("/settings.json"));
    LibrarySession session(library, messages, Clock::system());
    session.store().trashOverride = temporary + QStringLiteral("/Trash");
    session.loadNow();
    session.startWatching();
    ImportRunner runner(session, registry, prefs, Clock::system());
    runner.temporaryFolder = temporary;
    QElapsedTimer timer;
    timer.start();
    double lastProgress = 0;
    bool ended = false;
    runner.start(
        runner.makeJob(source, {input}), &runner,
        [&](const GuidedImport::Progress &progress) {
            const double now = BenchFigures::msSince(timer);
            if (now - lastProgress > run.longestSilence) {
                run.longestSilence = now - lastProgress;
                run.silenceFrom = lastProgress;
            }
            lastProgress = now;
            if (progress.stage == QStringLiteral("Done") && run.importMs == 0)
                run.importMs = now;
        },
        [&](const ImportRunner::End &end) {
            run.outcome = end.outcome;
            ended = true;
        });
    BenchFigures::EventLoopGapMeter gaps;
    gaps.start();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.gap = gaps.stop();
    run.gapOnProcessor = gaps.longestOnProcessor();
    run.gapWaiting = gaps.longestWaitingForProcessor();
    run.endedMs = BenchFigures::msSince(timer);
    if (run.importMs == 0)
        run.importMs = run.endedMs;
    run.longestSilence = std::max(run.longestSilence, run.importMs - lastProgress);
    run.pagesShown = int(session.snapshot().pagesByID.size());
    return run;
}

long peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void print(const Run &run, double floor)
{
    std::printf("  floor %.0f ms, import %.0f ms, %d pages and %d attachments imported; peak memory %ld MiB\n", floor,
                run.importMs, run.outcome ? run.outcome->pages : 0, run.outcome ? run.outcome->attachments : 0, peakMiB());
    std::printf("  the library read again and shown %.0f ms after the import (%d pages)\n", run.endedMs - run.importMs,
                run.pagesShown);
    std::printf("  the longest time without progress began %.0f ms into the import\n", run.silenceFrom);
    std::printf("  of the longest gap, %.0f ms on a processor and %.0f ms waiting for one\n", run.gapOnProcessor,
                run.gapWaiting);
}

} // namespace

int main(int argc, char **argv)
{
    BenchFigures::TimedApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    BenchFigures::Verdict verdict;
    QTemporaryDir dir;

    // The export first: the peak memory the process reaches is its own.
    const Export exportShape = quick ? Export{300, 75 * 1024} : Export{10000, 75 * 1024};
    const QString enex = dir.filePath(QStringLiteral("Notes.enex"));
    if (!makeExport(enex, exportShape)) {
        std::printf("could not make the export\n");
        return 1;
    }
    std::printf("export: %d notes with a picture of %d KiB each, %lld MiB\n", exportShape.notes,
                exportShape.pictureBytes / 1024, QFileInfo(enex).size() / (1024 * 1024));
    const double enexFloor = exportFloorMs(exportShape, dir.filePath(QStringLiteral("Floor")));
    QDir(dir.filePath(QStringLiteral("Floor"))).removeRecursively();
    const Run staged = importInto(dir.filePath(QStringLiteral("Library from the export")), dir.path(), ImportSource::evernote, enex);
    print(staged, enexFloor);
    const long stagedPeak = peakMiB();
    verdict.holds("every note and picture of the export came in", staged.outcome &&
                                                                       staged.outcome->pages == exportShape.notes &&
                                                                       staged.outcome->attachments == exportShape.notes);
    verdict.atMost("export import against the floor", staged.importMs / enexFloor, 4.0);
    verdict.atMost("longest event loop gap importing the export", staged.gap, 50, " ms");
    verdict.atMost("peak memory importing the export", double(stagedPeak), 1024, " MiB");
    QFile::remove(enex);

    const Vault shape = quick ? Vault{500, 50, 200 * 1024} : Vault{10000, 1000, 1024 * 1024};
    const QString vault = dir.filePath(QStringLiteral("Vault"));
    if (!makeVault(vault, shape)) {
        std::printf("could not make the vault\n");
        return 1;
    }
    std::printf("vault: %d pages, %d attachments of %lld KiB\n", shape.pages, shape.attachments,
                shape.attachmentBytes / 1024);
    const double floor = floorMs(vault, dir.filePath(QStringLiteral("Floor")));
    QDir(dir.filePath(QStringLiteral("Floor"))).removeRecursively();
    const Run direct = importInto(dir.filePath(QStringLiteral("Library")), dir.path(), ImportSource::obsidian, vault);
    print(direct, floor);
    verdict.holds("every page and attachment came in",
                  direct.outcome && direct.outcome->pages == shape.pages && direct.outcome->attachments == shape.attachments);
    verdict.atMost("import against the floor", direct.importMs / floor, 3.0);
    verdict.atMost("longest event loop gap", direct.gap, 50, " ms");
    verdict.atMost("longest time without progress", direct.longestSilence, 500, " ms");
    return verdict.exitCode();
}
