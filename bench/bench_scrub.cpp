// A crash report scrubbed at launch against a large library: every title and body line of 38,000 pages is a
// text to remove. The note-text step (the one matcher built over those texts, then one pass over the report) is
// timed against `grep -F -o -f` of the same texts over the same report, in the same run, and must stay within
// twice grep's time; the whole scrub, which also reads every page file, is printed beside it, with the peak
// memory; and while the scrub runs off the main thread, as the launch runs it, the main thread's longest gap
// must stay within a frame (16 ms) less what the machine took from it.
#include "App/Feedback/CrashScrubber.h"
#include "App/Feedback/NoteTextMatcher.h"
#include "Platform/OffThread.h"
#include "BenchFigures.h"
#include "GapMeter.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using BenchFigures::msSince;

// On Linux ru_maxrss counts KiB, hence the division. It is a high-water mark over the whole life
// of the process, and for RUSAGE_CHILDREN the largest single child already waited for, not a sum.
long peakMiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024;
}

// Builds the snapshot in memory instead of scanning for it, so ids and titles are made up here,
// while the paths must match the files makeLibrary wrote: the body lines can only come from those
// files.
LibrarySnapshot snapshotOf(const QString &root, int pages, int perSection)
{
    LibrarySnapshot library;
    library.root = root;
    const BenchFigures::LibraryShape shape{pages, perSection};
    for (int n = 0; n < pages; ++n) {
        PageInfo page;
        page.id = QStringLiteral("P%1").arg(n);
        page.title = QStringLiteral("Page %1").arg(n);
        // With ten pages per section, n = 25 lands in section 2 as "Page 25.md".
        page.url = BenchFigures::sectionFolder(root, shape, n / perSection) + QStringLiteral("/Page %1.md").arg(n);
        library.pagesByID.insert(page.id, page);
    }
    for (int s = 0; s < BenchFigures::sectionCount(shape); ++s) {
        SectionInfo section;
        section.id = QStringLiteral("S%1").arg(s);
        section.title = QStringLiteral("Section %1").arg(s);
        library.sectionsByID.insert(section.id, section);
    }
    return library;
}

// About 100,000 characters of frames and paths, with some of the library's titles and lines quoted in it.
QString reportQuoting(const QStringList &texts, const QString &root)
{
    // The home folder stands here with JSON's escaped slashes and in the frames below with plain
    // ones, so the report holds both spellings.
    QString report = QStringLiteral("{\"app_name\":\"Velt\",\"bug_type\":\"crash\"}\n{\"procPath\":\"\\/home\\/annlee\\/bin\\/velt\","
                                    "\"signal\":\"SIGSEGV\"}\n\nThread backtrace:\n");
    for (int i = 0; report.size() < 100000; ++i) {
        // The offset and address only make the frames differ: i = 10 gives +0x82 and
        // [0x55d100000a].
        report += QStringLiteral("/home/annlee/bin/velt(LibraryScanner::rescanSections(QList<QString> const&)+0x%1) [0x55d1%2]\n")
                      .arg(i * 13, 0, 16)
                      .arg(i, 6, 16, QChar(u'0'));
        // Frame 0 quotes texts.at(0), which is why main can look for texts.first() afterwards. The
        // stride of 7919 spreads later quotes over the list; the remainder needs at least one
        // text.
        if (i % 7 == 0)
            report += QStringLiteral("  while reading \"%1/Notebook 1/Section 3/Page %2.md\": %3\n")
                          .arg(root)
                          .arg(i)
                          .arg(texts.at((i * 7919) % texts.size()));
    }
    return report + QStringLiteral("\nApplication Specific Information:\nThe index is damaged\n");
}

// Milliseconds from before the fork until grep has ended, so starting the process and loading the
// patterns count too; -1 when grep failed.
double grepMs(const QString &patterns, const QString &report)
{
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        execlp("grep", "grep", "-F", "-o", "-f", QFile::encodeName(patterns).constData(),
               QFile::encodeName(report).constData(), static_cast<char *>(nullptr));
        // Reached only when exec failed. _exit keeps the child from flushing the parent's copied
        // stdio buffers or running its exit handlers.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // grep exits with 0 for a match and 1 for none; 2 or more is an error, as is the 127 above.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? msSince(clock) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int pages = quick ? 3800 : 38000;
    BenchFigures::Verdict verdict;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Notes"));
    if (!BenchFigures::makeLibrary(root, BenchFigures::LibraryShape{pages, 10})) {
        std::printf("couldn't write the library\n");
        return 2;
    }
    const LibrarySnapshot library = snapshotOf(root, pages, 10);
    // Needs the library on disk first. The same list feeds the report's quotes, grep's patterns
    // and the matcher.
    QStringList texts = CrashScrubber::titlesOf(library) + CrashScrubber::noteLines(CrashScrubber::pagesOf(library));
    const QString report = reportQuoting(texts, root);
    const QString patternsFile = dir.filePath(QStringLiteral("patterns.txt"));
    const QString reportFile = dir.filePath(QStringLiteral("report.txt"));
    // grep -f takes one pattern per line, so joining with newlines hands it the texts the matcher
    // gets.
    if (!BenchFigures::writeFile(patternsFile, texts.join(u'\n').toUtf8())
        || !BenchFigures::writeFile(reportFile, report.toUtf8())) {
        std::printf("couldn't write grep's files\n");
        return 2;
    }
    std::printf("%d pages, %lld distinct titles and lines, a report of %lld characters\n", pages,
                static_cast<long long>(texts.size()), static_cast<long long>(report.size()));

    CrashScrubber scrubber;
    scrubber.home = QStringLiteral("/home/annlee");
    scrubber.names = {QStringLiteral("Ann Lee"), QStringLiteral("annlee")};
    scrubber.root = root;
    // Shared, so that copying the scrubber into each round's task does not copy the snapshot of
    // every page.
    scrubber.library = std::make_shared<const LibrarySnapshot>(library);

    const int rounds = quick ? 2 : 5;
    std::vector<double> steps, ours, greps, guiGaps, idleGaps, beyond;
    GapMeters meters;
    QString scrubbed;
    for (int r = 0; r < rounds; ++r) {
        // Both sides run within each round, so that a slow spell of the machine falls on both.
        greps.push_back(grepMs(patternsFile, reportFile));
        QElapsedTimer step;
        step.start();
        // Building the matcher is inside the clock, as loading the patterns is inside grep's.
        const QString matched = NoteTextMatcher(texts).replaceAll(report, QStringLiteral("[note text removed]"));
        steps.push_back(msSince(step));
        if (!matched.contains(QStringLiteral("[note text removed]")))
            steps.back() = -1;
        // Begun only now: grep and the matcher block the main thread, and their time would
        // otherwise show up as its gap.
        meters.begin();
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        // The task takes copies, since it runs on another thread. The callback may refer to locals
        // because the loop below does not leave this round before done is set; a plain bool
        // suffices only if the callback runs on this thread.
        OffThread::run(&app, [scrubber, report] { return scrubber.run(report); },
                       [&](QString text) {
                           scrubbed = std::move(text);
                           done = true;
                       });
        // Sleeps between events instead of spinning, which would take processor time from the
        // scrub being measured.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ours.push_back(msSince(clock));
        const GapMeters::Gaps gaps = meters.end();
        guiGaps.push_back(gaps.own);
        idleGaps.push_back(gaps.idle);
        beyond.push_back(gaps.ownBeyondMachine);
    }
    const double step = BenchFigures::median(steps), grep = BenchFigures::median(greps);
    std::printf("  note-text step (one matcher built over the texts, one pass) %.0f ms, grep -F -o -f %.0f ms; the "
                "whole scrub, reading every page, %.0f ms (medians of %d)\n",
                step, grep, BenchFigures::median(ours), rounds);
    std::printf("  longest gap while the scrub runs: main thread %.2f ms, idle thread %.2f ms\n",
                BenchFigures::median(guiGaps), BenchFigures::median(idleGaps));
    // This process's peak also covers making the library, the text list and the report, not the
    // scrub alone.
    std::printf("  peak memory: this process %ld MiB, grep %ld MiB\n", peakMiB(RUSAGE_SELF), peakMiB(RUSAGE_CHILDREN));
    // Guards the ratio below: a failed grep's -1 would turn it negative, well under the limit.
    verdict.holds("grep ran", grep > 0);
    // "Page 1" also catches Page 14 or Page 105. The minimum is tested rather than the median,
    // which would hide a single failed round: 90, 91, -1, 92, 93 still has the median 91.
    verdict.holds("no quoted title or line is left", !scrubbed.contains(QStringLiteral("Page 1")) &&
                                                         !scrubbed.contains(texts.first()) &&
                                                         scrubbed.contains(QStringLiteral("[note text removed]")) &&
                                                         *std::min_element(steps.begin(), steps.end()) > 0);
    verdict.atMost("note-text step / grep -F -o -f", step / grep, 2.0);
    verdict.atMost("main thread's longest gap, beyond the machine's", BenchFigures::median(beyond), 16, " ms");
    return verdict.exitCode();
}
