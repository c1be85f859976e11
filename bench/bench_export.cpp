// Exporting a notebook of a thousand pages (the book corpus's chapters repeated, with pictures) in each format,
// against what the same work costs the everyday tools: cp -r, zip -r, cmark-gfm and base64, cmark-gfm's XML
// with zip, chromium printing to PDF. Exports run as the window runs them, so the window's event loop is timed
// for stalls; the process's peak memory is printed.
#include "App/Core/Messages.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/Export/Exporter.h"
#include "App/Shell/AppModel.h"
#include "Editor/EditorController.h"
#include "Editor/Core/ChildPDFRenderer.h"
#include "Export/ZipWriter.h"
#include "Platform/Clock.h"
#include "Platform/JobRegistry.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "AppProcess.h"
#include "BenchFigures.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using BenchFigures::msSince;
using BenchFigures::Verdict;


QByteArray picture(int n)
{
    QImage image(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + n) & 255, (y * 3 + n * 5) & 255, ((x ^ y) + n) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The notebook "Book" with sections of a hundred chapters; every tenth page has a picture. Returns the notebook's
// folder.
QString makeBook(LibraryStore &store, int pages)
{
    const QString corpus = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book");
    QStringList chapters = QDir(corpus).entryList({"ch*.md"}, QDir::Files, QDir::Name);
    const QString notebook = store.createFolder(QStringLiteral("Book"), store.root(), FolderKind::notebook);
    QString section;
    for (int i = 0; i < pages; ++i) {
        if (i % 100 == 0)
            section = store.createFolder(QStringLiteral("Part %1").arg(i / 100 + 1), notebook, FolderKind::section);
        QFile file(corpus + u'/' + chapters.at(i % chapters.size()));
        QString body = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("Text\n");
        LibraryStore::NewPage page;
        page.title = QStringLiteral("Chapter %1").arg(i + 1);
        const bool withPicture = i % 10 == 0;
        if (withPicture)
            body += QStringLiteral("\n\n![figure](Chapter%20%1.assets/figure.png)\n").arg(i + 1);
        page.body = body;
        const QString url = store.createPage(page, section).url;
        if (withPicture) {
            const QString assets = QFileInfo(url).path() + QStringLiteral("/Chapter %1.assets").arg(i + 1);
            QDir().mkpath(assets);
            BenchFigures::writeFile(assets + QStringLiteral("/figure.png"), picture(i));
        }
    }
    return notebook;
}

// Milliseconds a shell command takes, or NaN when it failed, so that every ratio made with it misses its target.
// With `nice`, the whole command runs at that nice value.
double timed(const QString &command, int nice = 0)
{
    QElapsedTimer t;
    t.start();
    QProcess shell;
    if (nice > 0)
        shell.start(QStringLiteral("nice"), {QStringLiteral("-n"), QString::number(nice), QStringLiteral("bash"), QStringLiteral("-c"), command});
    else
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    shell.waitForFinished(-1);
    const double ms = msSince(t);
    if (shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
        std::printf("  floor failed: %s\n%s\n", qPrintable(command), shell.readAllStandardError().constData());
        return std::numeric_limits<double>::quiet_NaN();
    }
    return ms;
}

// Gives the session `leader` has made its own the scheduling weight of `nice`, as the application's printing
// program does for itself: where Linux groups processors by session, a session's share counts before nice values.
void lowerSessionOf(qint64 leader, int nice)
{
    QFile group(QStringLiteral("/proc/%1/autogroup").arg(leader));
    if (!group.exists())
        return;
    // Written before setsid has run, it would lower this benchmark's own session.
    for (int tries = 0; tries < 1000; ++tries) {
        const QList<QByteArray> fields = AppProcess::statFields(leader);
        if (fields.isEmpty())
            return;
        if (fields.size() > 3 && fields[3].toLongLong() == leader) { // the session id
            if (!group.open(QIODevice::WriteOnly) || group.write(QByteArray::number(nice)) < 0 || !group.flush())
                std::printf("  the floor's session was not lowered: %s\n", qPrintable(group.errorString()));
            return;
        }
        QThread::usleep(1000);
    }
}

// Chromium has been seen to go on running for good after printing a document this long, its renderer growing
// past 8 GB: the floor's time is when its PDF was whole (ending in "%%EOF", and no longer growing), or when it
// ended, whichever came first. A PDF not whole after `limitMs` leaves the limit as the floor, with a line
// saying that the ratio is then at most what is printed; a chromium that ended without a PDF failed.
double timedChromiumPrint(const QString &chromium, const QString &html, const QString &pdf, double limitMs, int nice)
{
    QElapsedTimer t;
    t.start();
    QProcess print;
    // A session of its own, so that its renderers end with it.
    print.setProgram(QStringLiteral("setsid"));
    print.setArguments({QStringLiteral("nice"), QStringLiteral("-n"), QString::number(nice), chromium, QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                        QStringLiteral("--no-pdf-header-footer"), QStringLiteral("--print-to-pdf=") + pdf, html});
    print.setStandardErrorFile(QProcess::nullDevice());
    print.setStandardOutputFile(QProcess::nullDevice());
    print.start();
    lowerSessionOf(print.processId(), nice);
    const auto whole = [&pdf] {
        QFile file(pdf);
        if (!file.open(QIODevice::ReadOnly) || file.size() < 8)
            return false;
        file.seek(std::max<qint64>(0, file.size() - 64));
        return file.readAll().contains("%%EOF");
    };
    qint64 lastSize = -1;
    double lastGrowth = 0;
    double floorMs = std::numeric_limits<double>::quiet_NaN();
    while (!print.waitForFinished(100)) {
        const qint64 size = QFileInfo(pdf).size();
        if (size != lastSize) {
            lastSize = size;
            lastGrowth = msSince(t);
        } else if (whole()) {
            floorMs = lastGrowth;
            break;
        }
        if (msSince(t) > limitMs) {
            std::printf("  chromium had no whole PDF after %.0f minutes: the floor is that long at least, and the "
                        "PDF ratio at most what is printed\n", limitMs / 60000);
            floorMs = limitMs;
            break;
        }
    }
    if (print.state() != QProcess::NotRunning) {
        ::kill(-pid_t(print.processId()), SIGKILL);
        print.waitForFinished(10000);
    } else if (print.exitStatus() == QProcess::NormalExit && print.exitCode() == 0 && whole()) {
        floorMs = msSince(t);
    } else if (std::isnan(floorMs)) {
        std::printf("  floor failed: chromium --print-to-pdf ended without a whole PDF\n");
    }
    return floorMs;
}

// Formats whose export takes about a second or less, timed several times as their floors are.
constexpr int kFastRuns = 5;
bool fast(ExportFormat format)
{
    return format == ExportFormat::markdown || format == ExportFormat::html || format == ExportFormat::docx;
}

QString quoted(const QString &path) { return u'\'' + QString(path).replace(u'\'', QLatin1String("'\\''")) + u'\''; }

QStringList filesBelow(const QString &folder, const QStringList &patterns)
{
    QStringList files;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << quoted(it.next());
    files.sort();
    return files;
}

long peakMemoryMB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = BenchFigures::quickMode(argc, argv);
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    EditorController::registerScheme();
    BenchFigures::TimedApplicationOf<QApplication> app(argc, argv);
    Verdict verdict;
    for (const char *tool : {"cp", "zip", "cmark-gfm", "base64", "unzip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("%s is not installed: nothing to compare with\n", tool);
            return verdict.holds(QByteArray("floor tool ") + tool + " present", false) ? 0 : verdict.exitCode();
        }
    }
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    // VELT_BENCH_EXPORT_ONLY ("markdown,html") runs only those formats, each against its floor; for chasing a
    // stall, VELT_BENCH_EXPORT_PAGES sets the notebook's size and gives the stall and the memory alone.
    const int pagesAsked = qEnvironmentVariableIntValue("VELT_BENCH_EXPORT_PAGES");
    const int pages = pagesAsked > 0 ? pagesAsked : quick ? 100 : 1000;
    QList<ExportFormat> formats;
    for (const QString &word : qEnvironmentVariable("VELT_BENCH_EXPORT_ONLY").split(u',', Qt::SkipEmptyParts))
        if (const std::optional<ExportFormat> format = ExportFormats::fromRaw(word.trimmed()))
            formats << *format;
    const bool partial = pagesAsked > 0;
    if (formats.isEmpty())
        formats = ExportFormats::all();
    if (QDir(QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book")).entryList({"ch*.md"}, QDir::Files).isEmpty()) {
        std::printf("the book corpus is not there (" VELT_SOURCE_DIR "/../shared/corpora/rust-book): nothing to export\n");
        return 2;
    }
    QString notebookFolder;
    {
        LibraryStore store(root);
        store.ensureLibrary();
        notebookFolder = makeBook(store, pages);
    }
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    AppModel model(root, nullptr, AppModelOptions{false, true}, prefs, Clock::system());
    const QString notebookID = model.library().snapshot().notebooksByID.keys().value(0);
    std::printf("export of a notebook of %d pages, one in ten with a picture\n", pages);
    ChildPDFRenderer printer(QStringLiteral(VELT_PDF_PROGRAM), Clock::system(), std::chrono::minutes(60));
    Exporter &exporter = model.exporter();
    exporter.setPDFRenderer(&printer);
    const ExportTarget target{ExportTarget::Kind::notebook, notebookID};
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    // The printing program's start (its own web engine's) is part of each PDF export, as it is in the
    // application; a first print only brings the program and its libraries into the page cache.
    {
        QFuture<QByteArray> warm = printer.print("<!doctype html><p>warm</p>");
        BenchFigures::spinUntil([&] { return warm.isFinished(); }, 120000);
    }
    // Beside a build, the window's raw gaps are mostly the machine's: a wait for a processor, or a processor the
    // host stopped. The stall is judged less that, as the other window benchmarks judge theirs.
    BenchFigures::ProcessorSleepers sleepers;
    BenchFigures::EventLoopGapMeter gaps;
    double longestGap = 0;
    double longestOwnGap = 0;
    // Each floor runs right after the export it is the floor of, run for run: beside a build the machine's load
    // swings over minutes, and a floor timed after the whole series would meet another machine than ours did.
    // And at the nice value the export's thread runs at: an export gives way to the window, and beside a build
    // a floor at the normal one would measure that choice rather than the work.
    constexpr int exportNice = 10;
    const QStringList pagesOnDisk = filesBelow(notebookFolder, {QStringLiteral("*.md")});
    const QStringList pictures = filesBelow(notebookFolder, {QStringLiteral("*.png")});
    const QString runTag = QStringLiteral("-%1");
    const QHash<ExportFormat, std::function<double(int, const QString &)>> floorOf{
        {ExportFormat::markdown,
         [&](int run, const QString &) {
             return timed(QStringLiteral("cp -r %1 %2").arg(quoted(notebookFolder), quoted(out + QStringLiteral("/cp") + runTag.arg(run))),
                          exportNice);
         }},
        {ExportFormat::html,
         [&](int, const QString &) {
             return timed(QStringLiteral("cat %1 | cmark-gfm -e table -e strikethrough -e autolink -e tasklist > /dev/null && cat %2 | base64 -w0 > /dev/null")
                              .arg(pagesOnDisk.join(u' '), pictures.join(u' ')),
                          exportNice);
         }},
        {ExportFormat::docx,
         [&](int run, const QString &written) {
             const QString unpacked = out + QStringLiteral("/docx-parts") + runTag.arg(run);
             timed(QStringLiteral("mkdir -p %1 && cd %1 && unzip -q %2").arg(quoted(unpacked), quoted(written)));
             return timed(QStringLiteral("cat %1 | cmark-gfm -t xml -e table -e strikethrough -e autolink -e tasklist > /dev/null && cd %2 && zip -r -q %3 .")
                              .arg(pagesOnDisk.join(u' '), quoted(unpacked),
                                   quoted(out + QStringLiteral("/floor") + runTag.arg(run) + QStringLiteral(".docx"))),
                          exportNice);
         }},
        {ExportFormat::pdf,
         [&](int, const QString &) {
             // Chromium prints the HTML we exported.
             if (chromium.isEmpty() || !QFileInfo::exists(out + QStringLiteral("/Book.html")))
                 return std::numeric_limits<double>::quiet_NaN();
             return timedChromiumPrint(chromium, out + QStringLiteral("/Book.html"), out + QStringLiteral("/floor.pdf"),
                                       20 * 60 * 1000, exportNice);
         }},
    };
    QHash<ExportFormat, double> ours;
    QHash<ExportFormat, double> floors;
    // The whole archive is judged against the four formats one by one, and the PDF is nearly all of both: the
    // archive is made right after the PDF, and the PDF's floor (twenty minutes of chromium at worst) waits until
    // both are done, so the two long exports meet the same machine rather than ones half an hour apart.
    std::function<void()> pdfFloorLater;
    QList<ExportFormat> order = formats;
    if (order.contains(ExportFormat::pdf) && order.contains(ExportFormat::zip)) {
        order.removeAll(ExportFormat::zip);
        order.insert(order.indexOf(ExportFormat::pdf) + 1, ExportFormat::zip);
    }
    for (const ExportFormat format : order) {
        // An export of a second or less is timed five times, as its floor is, and the medians compared: one
        // run of either is at the mercy of a single scheduling delay. The last run writes where the archive
        // step reads.
        const int runs = fast(format) ? kFastRuns : 1;
        std::vector<double> times;
        std::vector<double> floorTimes;
        double gap = 0;
        double ownGap = 0;
        for (int run = runs - 1; run >= 0; --run) {
            const QString folder = run == 0 ? out : out + QStringLiteral("/run-") + QString::number(run);
            QDir().mkpath(folder);
            const QString destination = folder + QStringLiteral("/Book") +
                                        (format == ExportFormat::markdown ? QString() : u'.' + ExportFormats::raw(format));
            QElapsedTimer t;
            gaps.start();
            t.start();
            QFuture<Exporter::Result> future = exporter.exportTo(target, format, destination);
            const bool ended = BenchFigures::spinUntil([&] { return future.isFinished(); }, 30 * 60 * 1000);
            times.push_back(msSince(t));
            gap = std::max(gap, gaps.stop());
            ownGap = std::max(ownGap, gaps.longestBeyondMachine(&sleepers.held()));
            // Waiting on the result here would wait for good: the export ends on this thread's event loop.
            if (!ended) {
                std::printf("  %s did not end within 30 minutes\n", qPrintable(ExportFormats::label(format)));
                verdict.holds(ExportFormats::label(format).toUtf8() + " export ends within 30 minutes", false);
                model.jobs().cancelAll();
                continue;
            }
            try {
                future.result();
            } catch (const VeltError &error) {
                std::printf("  %s failed: %s (%s)\n", qPrintable(ExportFormats::label(format)), error.what(),
                            qPrintable(error.details()));
                verdict.holds(ExportFormats::label(format).toUtf8() + " export succeeds", false);
            }
            if (!partial && format == ExportFormat::pdf && order.contains(ExportFormat::zip))
                pdfFloorLater = [&, format, run, destination] { floors.insert(format, floorOf.value(format)(run, destination)); };
            else if (!partial && floorOf.contains(format))
                floorTimes.push_back(floorOf.value(format)(run, destination));
        }
        ours.insert(format, BenchFigures::median(times));
        if (!floorTimes.empty())
            floors.insert(format, BenchFigures::median(floorTimes));
        longestGap = std::max(longestGap, gap);
        longestOwnGap = std::max(longestOwnGap, ownGap);
        std::printf("  %-20s %9.1f ms%s, the window's longest stall %.1f ms (%.1f ms less the machine's)\n",
                    qPrintable(ExportFormats::label(format)), ours.value(format), runs > 1 ? " (median of 5)" : "", gap,
                    ownGap);
    }
    if (pdfFloorLater)
        pdfFloorLater();

    const auto stallAndMemory = [&] {
        std::printf("  the window's longest stall, raw: %.1f ms\n", longestGap);
        verdict.atMost("the window's longest stall less the machine's", longestOwnGap, 100, " ms");
        std::printf("  peak memory: %ld MB\n", peakMemoryMB());
        return verdict.exitCode();
    };
    if (partial)
        return stallAndMemory();

    const auto ratio = [&](ExportFormat format) { return ours.value(format) / floors.value(format, std::numeric_limits<double>::quiet_NaN()); };
    if (formats.contains(ExportFormat::markdown)) {
        verdict.atMost("Markdown vs cp -r", ratio(ExportFormat::markdown), 1.5, "x");

        // The archive step alone: our writer over the Markdown folder against zip over the same folder, run
        // for run.
        const QString md = out + QStringLiteral("/Book");
        std::vector<double> archives;
        std::vector<double> zips;
        for (int run = 0; run < kFastRuns; ++run) {
            QElapsedTimer t;
            t.start();
            ZipWriter zip;
            zip.addContentsOf(md, QStringLiteral("Book"));
            BenchFigures::writeFile(out + QStringLiteral("/ours") + runTag.arg(run) + QStringLiteral(".zip"), zip.finish());
            archives.push_back(msSince(t));
            zips.push_back(timed(QStringLiteral("cd %1 && zip -r -q %2 Book")
                                     .arg(quoted(out), quoted(out + QStringLiteral("/floor") + runTag.arg(run) + QStringLiteral(".zip")))));
        }
        verdict.atMost("archive step vs zip -r -q", BenchFigures::median(archives) / BenchFigures::median(zips), 1.3, "x");
    }
    if (formats.contains(ExportFormat::html))
        verdict.atMost("HTML vs cmark-gfm and base64", ratio(ExportFormat::html), 2.0, "x");
    if (formats.contains(ExportFormat::docx))
        verdict.atMost("Word vs cmark-gfm -t xml and zip", ratio(ExportFormat::docx), 2.0, "x");
    if (formats.contains(ExportFormat::pdf) && formats.contains(ExportFormat::html)) {
        if (chromium.isEmpty())
            std::printf("  chromium is not installed: the PDF has no floor to compare with\n");
        else
            verdict.atMost("PDF vs chromium --print-to-pdf", ratio(ExportFormat::pdf), 1.5, "x");
    }
    if (formats == ExportFormats::all()) {
        const double four = ours.value(ExportFormat::markdown) + ours.value(ExportFormat::html) +
                            ours.value(ExportFormat::pdf) + ours.value(ExportFormat::docx);
        verdict.atMost("Everything vs the four formats one by one", ours.value(ExportFormat::zip) / four, 1.2, "x");
    }
    return stallAndMemory();
}
