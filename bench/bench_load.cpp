// What a user waits for: the first start on a folder of pages another program wrote (the window stays
// responsive, the first pages show early and the status line counts them), an edit made by another
// program showing up in the list, and the start of a library already adopted. Measured through the
// session the window uses, with the window's event loop timed for stalls. An edit's or an operation's
// longest gap must stay within a frame (16 ms) less what the machine took from it: the larger of the time in
// it that the thread waited for a processor and the time its processor was stopped meanwhile, as a thread
// bound to it saw (BenchFigures::OwnGaps). On a quiet machine both are nil and the figure is the gap itself;
// on a busy one the scheduler, or the host of a virtual machine, alone can hold a thread that long. The raw
// gaps are printed beside it.
#include "App/Shell/AppModel.h"
#include "App/Editing/EditorSession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Organize/PageListModel.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Library/Selection.h"
#include "App/Core/SidebarItem.h"
#include "App/Organize/SidebarTreeModel.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryScanner.h"
#include "BenchFigures.h"
#include "SessionFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using BenchFigures::LibraryShape;
using BenchFigures::msSince;
using BenchFigures::Verdict;

// The first start on pages without front matter, in folders without folder files.
bool measureFirstStart(Verdict &verdict, const QString &root, const QString &floorRoot, int pages)
{
    const SessionFigures::FirstStart start = SessionFigures::firstStart(root, pages);
    if (!SessionFigures::adoptionAgainstFloor(verdict, start, root, floorRoot, pages))
        return false;
    QByteArray counts;
    for (const long long n : start.progress)
        counts += QByteArray::number(n) + ' ';
    std::printf("  progress counts seen: %s\n", counts.isEmpty() ? "none" : counts.constData());
    verdict.atMost("first start: first pages listed", start.firstListed, 2000, " ms");
    verdict.atMost("first start: longest event loop gap", start.longestGap, 50, " ms");
    verdict.holds("first start: the progress line counts up", start.progressCountsUp());
    return true;
}

// The page's bytes with its title changed as another program would change it (a page without front matter
// gets a title line); none when the page can't be read.
std::optional<QByteArray> retitled(const QString &url, const QString &title)
{
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression titleLine(QStringLiteral("^title:.*$"), QRegularExpression::MultilineOption);
    QString changed = QString::fromUtf8(file.readAll());
    if (changed.contains(titleLine))
        changed.replace(titleLine, QStringLiteral("title: ") + title);
    else
        changed.insert(4, QStringLiteral("title: ") + title + u'\n');
    return changed.toUtf8();
}

// Starts timing the window's event loop and the wait for the edit to show, then writes it.
bool writeTimed(BenchFigures::EventLoopGapMeter &gaps, QElapsedTimer &sinceWrite, const QString &url, const QByteArray &bytes)
{
    gaps.start();
    sinceWrite.start();
    return BenchFigures::writeFile(url, bytes);
}

// One page changed by another program, `edits` times, while the library is open and watched.
bool measureOutsideEdit(Verdict &verdict, const QString &root, int pages, int edits)
{
    Messages messages;
    LibrarySession session(root, messages, Clock::system());
    // What the editor session does for the window once a burst of outside changes is over.
    QObject::connect(&session, &LibrarySession::outsideChangesSettled, &session,
                     [&](LatestRequest::Ticket generation) { session.finishOutsideReload(generation); });
    session.reloadInBackground();
    if (!BenchFigures::spinUntil([&] { return session.isLoaded() && session.snapshot().pagesByID.size() == pages; },
                                 600000)) {
        std::fprintf(stderr, "the adopted library did not load\n");
        return false;
    }
    session.startWatching();
    std::vector<double> listed, stalls, ownStalls;
    BenchFigures::ProcessorSleepers sleepers;
    const QList<PageInfo> all = session.snapshot().allPages();
    for (int edit = 0; edit < edits; ++edit) {
        const PageInfo page = all.at((edit * 7919) % all.size());
        const QString title = QStringLiteral("Edited elsewhere %1").arg(edit);
        const std::optional<QByteArray> text = retitled(page.url, title);
        if (!text)
            return false;
        BenchFigures::EventLoopGapMeter gaps;
        QElapsedTimer t;
        if (!writeTimed(gaps, t, page.url, *text))
            return false;
        const bool seen = BenchFigures::spinUntil(
            [&] { return session.snapshot().pagesByID.value(page.id).title == title; }, 30000);
        listed.push_back(msSince(t));
        stalls.push_back(gaps.stop());
        ownStalls.push_back(gaps.longestBeyondMachine(&sleepers.held()));
        if (!seen) {
            std::fprintf(stderr, "the outside edit of %s was not listed\n", qPrintable(page.url));
            return false;
        }
    }
    std::printf("  outside edits listed after (ms):");
    for (const double ms : listed)
        std::printf(" %.0f", ms);
    std::printf("\n  longest event loop gap per edit, and less what the machine took (ms):");
    for (size_t i = 0; i < stalls.size(); ++i)
        std::printf(" %.0f/%.0f", stalls[i], ownStalls[i]);
    std::printf("\n");
    verdict.atMost("outside edit: listed (median)", BenchFigures::median(listed), 300, " ms");
    verdict.atMost("outside edit: longest gap less the machine's", *std::max_element(ownStalls.begin(), ownStalls.end()),
                   16, " ms");
    return true;
}

// The first start and outside edits as the window meets them: the whole application model (sidebar tree,
// search index, palette, tags, to-dos) with the page list of a section on top. An edit counts as listed
// once the page list shows its title; the event loop is timed from the write until the index, the tags and
// to-dos and the palette have followed it. Edits alternate between the shown section and another one,
// which the page list must leave alone.
bool measureWithViews(Verdict &verdict, const QString &root, int pages, int edits)
{
    QTemporaryDir support;
    Prefs prefs(support.path() + QStringLiteral("/prefs.json"));
    AppModelOptions options;
    options.indexFolder = support.path();
    options.saveWriter = &EditorSession::saveWriterThread(); // as the application does
    QElapsedTimer sinceStart;
    sinceStart.start();
    AppModel app(root, nullptr, options, prefs, Clock::system());
    SidebarTreeModel sidebar(app.operations(), app.selection());
    PageListModel pageList(app.library(), app.selection(), app.editor(), app.operations(), app.undo());
    pageList.readSnippetsFrom(app.searchIndex());
    // The window shows once the model and its views are made: from then on a stall is a frozen window.
    // Making them is the start's own time, which the start benchmark measures.
    std::printf("  with the views: model and views made in %.0f ms\n", msSince(sinceStart));
    BenchFigures::ProcessorSleepers sleepers;
    BenchFigures::EventLoopGapMeter startGaps;
    startGaps.start();
    int resets = 0;
    QObject::connect(&pageList, &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
    LibrarySession &library = app.library();
    if (!BenchFigures::spinUntil([&] { return library.isLoaded() && library.snapshot().pagesByID.size() == pages; },
                                 600000)) {
        std::fprintf(stderr, "the library did not load with the views attached\n");
        return false;
    }
    const double listedAfter = msSince(sinceStart);
    // The user picks a section as soon as the pages show.
    if (const std::optional<SectionInfo> first = Selection::firstSidebarSection(library.snapshot()))
        app.selection().setSidebarSelection(SidebarItem::section(first->id));
    // Settled: the repairs are written, and the library and the index have stopped moving for two seconds.
    bool adopted = false;
    QObject::connect(&library, &LibrarySession::adoptionFinished, [&] { adopted = true; });
    quint64 revision = app.searchIndex().indexRevision();
    QElapsedTimer quiet;
    quiet.start();
    int changes = 0;
    QObject::connect(&library, &LibrarySession::libraryChanged, [&] { ++changes; });
    int changesSeen = 0;
    const bool settled = BenchFigures::spinUntil(
        [&] {
            if (app.searchIndex().indexRevision() != revision || changes != changesSeen) {
                changesSeen = changes;
                revision = app.searchIndex().indexRevision();
                quiet.start();
            }
            return adopted && revision > 0 && quiet.elapsed() > 2000;
        },
        900000);
    const double startGap = startGaps.stop();
    const double startGapBeyondMachine = startGaps.longestBeyondMachine(&sleepers.held());
    std::printf("  with the views: listed after %.0f ms, settled after %.0f ms, index revision %llu; longest gap %.0f ms, "
                "%.0f ms of it on a processor, %.0f ms less what the machine took\n",
                listedAfter, msSince(sinceStart), static_cast<unsigned long long>(revision), startGap,
                startGaps.longestOnProcessor(), startGapBeyondMachine);
    if (!settled) {
        std::fprintf(stderr, "the index did not settle with the views attached\n");
        return false;
    }
    verdict.atMost("first start with the views: longest gap less the machine's", startGapBeyondMachine, 50, " ms");
    const QList<PageInfo> all = library.snapshot().allPages();

    // What this machine does to an event loop with nothing to do: the floor under the gaps below.
    BenchFigures::EventLoopGapMeter idle;
    idle.start();
    BenchFigures::spinUntil([] { return false; }, 2000);
    std::printf("  with the views, longest event loop gap over 2 s with nothing to do: %.0f ms\n", idle.stop());
    std::vector<double> listed, stalls, stallsOnProcessor, stallsWaiting, idleThreadStalls, ownStalls;
    BenchFigures::IdleThreadGapMeter idleThread;
    int resetsOnOtherSections = 0;
    for (int edit = 0; edit < edits; ++edit) {
        const PageInfo shown = all.at((edit * 7919) % all.size());
        const bool inShownSection = edit % 2 == 0;
        const PageInfo page = inShownSection ? shown : all.at((edit * 7919 + all.size() / 2) % all.size());
        app.selection().setSidebarSelection(SidebarItem::section(shown.sectionID));
        BenchFigures::spinUntil([] { return false; }, 300);
        const QString title = QStringLiteral("Edited elsewhere %1").arg(edit);
        const std::optional<QByteArray> text = retitled(page.url, title);
        if (!text)
            return false;
        const quint64 indexBefore = app.searchIndex().indexRevision();
        const int resetsBefore = resets;
        BenchFigures::EventLoopGapMeter gaps;
        QElapsedTimer t;
        idleThread.restart();
        if (!writeTimed(gaps, t, page.url, *text))
            return false;
        // Generous: the first edit after a first start has been seen to read the whole library.
        const bool seen = BenchFigures::spinUntil(
            [&] {
                if (!inShownSection)
                    return library.snapshot().pagesByID.value(page.id).title == title;
                const int row = pageList.rowOf(page.id);
                return row >= 0 && pageList.rows().at(row).page.title == title;
            },
            120000);
        listed.push_back(msSince(t));
        // What follows the listing: the index takes the page, tags and to-dos read again, the palette
        // prepares its titles a second after the change.
        BenchFigures::spinUntil([&] { return app.searchIndex().indexRevision() != indexBefore; }, 30000);
        BenchFigures::spinUntil([] { return false; }, 1500);
        stalls.push_back(gaps.stop());
        stallsOnProcessor.push_back(gaps.longestOnProcessor());
        stallsWaiting.push_back(gaps.longestWaitingForProcessor());
        idleThreadStalls.push_back(idleThread.longestMs());
        ownStalls.push_back(gaps.longestBeyondMachine(&sleepers.held()));
        if (!inShownSection)
            resetsOnOtherSections += resets - resetsBefore;
        if (!seen) {
            std::fprintf(stderr, "the outside edit of %s was not listed with the views attached (the library has \"%s\")\n",
                         qPrintable(page.url), qPrintable(library.snapshot().pagesByID.value(page.id).title));
            return false;
        }
    }
    std::printf("  with the views, outside edits listed after (ms):");
    for (const double ms : listed)
        std::printf(" %.0f", ms);
    std::printf("\n  with the views, longest event loop gap per edit, of it on a processor, and waiting for one; the longest "
                "gap of an idle thread meanwhile (ms):");
    for (size_t i = 0; i < stalls.size(); ++i)
        std::printf(" %.0f/%.0f/%.0f;%.0f", stalls[i], stallsOnProcessor[i], stallsWaiting[i], idleThreadStalls[i]);
    std::printf("\n");
    double beyondIdle = 0;
    for (size_t i = 0; i < stalls.size(); ++i)
        beyondIdle = std::max(beyondIdle, stalls[i] - idleThreadStalls[i]);
    std::printf("  with the views, the most an edit's longest gap exceeded the idle thread's: %.0f ms\n", beyondIdle);
    std::printf("  with the views, longest event loop gap per edit less what the machine took (ms):");
    for (const double ms : ownStalls)
        std::printf(" %.0f", ms);
    std::printf("\n");
    verdict.atMost("outside edit with the views: listed (median)", BenchFigures::median(listed), 300, " ms");
    verdict.atMost("outside edit with the views: longest gap less the machine's",
                   *std::max_element(ownStalls.begin(), ownStalls.end()), 16, " ms");
    verdict.holds("outside edit in another section: the page list keeps its rows", resetsOnOtherSections == 0);

    // The user's own operations: a new page, shown and opened before the call returns, then its rename,
    // timed until the index, tags, to-dos and palette have followed them.
    std::vector<double> operationStalls, operationsOnProcessor, operationsWaiting, operationsIdleThread, operationsOwn;
    const QString section = all.first().sectionID;
    app.selection().setSidebarSelection(SidebarItem::section(section));
    BenchFigures::spinUntil([] { return false; }, 300);
    for (int op = 0; op < edits / 2; ++op) {
        BenchFigures::EventLoopGapMeter gaps;
        gaps.start();
        idleThread.restart();
        const std::optional<PageInfo> created = app.operations().createPage(
            section, QStringLiteral("Made here %1").arg(op), QString(), std::nullopt, {}, std::nullopt, true);
        if (!created || pageList.rowOf(created->id) < 0) {
            std::fprintf(stderr, "a new page was not listed at once\n");
            return false;
        }
        const QString title = QStringLiteral("Renamed here %1").arg(op);
        QFuture<void> renamed = app.operations().renamePage(created->id, title);
        BenchFigures::spinUntil([&] { return renamed.isFinished(); }, 30000);
        const int row = pageList.rowOf(created->id);
        if (row < 0 || pageList.rows().at(row).page.title != title) {
            std::fprintf(stderr, "a renamed page was not listed under its new title at once\n");
            return false;
        }
        BenchFigures::spinUntil([] { return false; }, 1500);
        operationStalls.push_back(gaps.stop());
        operationsOnProcessor.push_back(gaps.longestOnProcessor());
        operationsWaiting.push_back(gaps.longestWaitingForProcessor());
        operationsIdleThread.push_back(idleThread.longestMs());
        operationsOwn.push_back(gaps.longestBeyondMachine(&sleepers.held()));
    }
    std::printf("  with the views, longest event loop gap per new page and rename, of it on a processor, and waiting "
                "for one; the longest gap of an idle thread meanwhile (ms):");
    for (size_t i = 0; i < operationStalls.size(); ++i)
        std::printf(" %.0f/%.0f/%.0f;%.0f", operationStalls[i], operationsOnProcessor[i], operationsWaiting[i],
                    operationsIdleThread[i]);
    std::printf("\n  with the views, longest event loop gap per new page and rename less what the machine took (ms):");
    for (const double ms : operationsOwn)
        std::printf(" %.0f", ms);
    std::printf("\n");
    verdict.atMost("new page and rename with the views: longest gap less the machine's",
                   *std::max_element(operationsOwn.begin(), operationsOwn.end()), 16, " ms");
    return true;
}

// The start of a library adopted before, up to its pages being listed.
bool measureStart(Verdict &verdict, const QString &root, int pages, int runs)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        Messages messages;
        LibrarySession session(root, messages, Clock::system());
        session.reloadInBackground();
        if (!BenchFigures::spinUntil([&] { return session.isLoaded() && session.snapshot().pagesByID.size() == pages; },
                                     600000))
            return false;
        times.push_back(msSince(t));
    }
    std::printf("  start to listed (ms):");
    for (const double ms : times)
        std::printf(" %.0f", ms);
    std::printf("\n");
    verdict.atMost("start to listed, adopted library (median)", BenchFigures::median(times), 1000, " ms");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const auto home = SessionFigures::isolate();
    BenchFigures::TimedApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int foreignPages = quick ? 3800 : 38000;
    const int adoptedPages = quick ? 4000 : 20000;
    Verdict verdict;

    QTemporaryDir dir;
    // "--views": only the first start and outside edits with the window's models attached.
    const bool viewsOnly = QCoreApplication::arguments().contains(QStringLiteral("--views"));
    {
        const QString root = dir.path() + QStringLiteral("/Views");
        if (!BenchFigures::makeLibrary(root, LibraryShape{foreignPages, 10, 10, true})) {
            std::fprintf(stderr, "could not write the library\n");
            return 2;
        }
        std::printf("%d pages without front matter, 10 per section, with the window's models:\n", foreignPages);
        verdict.setContext(QByteArray::number(foreignPages) + " pages without front matter, with the views");
        if (!measureWithViews(verdict, root, foreignPages, quick ? 4 : 8))
            return 2;
        QDir(root).removeRecursively();
        if (viewsOnly)
            return verdict.exitCode();
    }

    const QString foreign = dir.path() + QStringLiteral("/Foreign");
    const QString floorCopy = dir.path() + QStringLiteral("/Floor");
    const LibraryShape foreignShape{foreignPages, 10, 10, true};
    if (!BenchFigures::makeLibrary(foreign, foreignShape) || !BenchFigures::makeLibrary(floorCopy, foreignShape)) {
        std::fprintf(stderr, "could not write the library\n");
        return 2;
    }
    std::printf("%d pages without front matter, 10 per section:\n", foreignPages);
    verdict.setContext(QByteArray::number(foreignPages) + " pages without front matter");
    if (!measureFirstStart(verdict, foreign, floorCopy, foreignPages) ||
        !measureOutsideEdit(verdict, foreign, foreignPages, quick ? 3 : 7))
        return 2;
    QDir(floorCopy).removeRecursively();

    for (const int perSection : {100, 10}) {
        const QString root = dir.path() + QStringLiteral("/Adopted%1").arg(perSection);
        if (!BenchFigures::makeLibrary(root, LibraryShape{adoptedPages, perSection})) {
            std::fprintf(stderr, "could not write the library\n");
            return 2;
        }
        LibraryScanner(root).scan();
        std::printf("%d pages, %d per section, adopted before:\n", adoptedPages, perSection);
        verdict.setContext(QByteArray::number(adoptedPages) + " pages, " + QByteArray::number(perSection) +
                           " per section");
        if (!measureStart(verdict, root, adoptedPages, quick ? 3 : 5))
            return 2;
        QDir(root).removeRecursively();
    }
    return verdict.exitCode();
}
