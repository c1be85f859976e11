// What a user waits for: the first start on a folder of pages another program wrote (the window stays
// responsive, the first pages show early and the status line counts them), an edit made by another
// program showing up in the list, and the start of a library already adopted. Measured through the
// session the window uses, with the window's event loop timed for stalls.
#include "App/LibrarySession.h"
#include "App/Messages.h"
#include "Platform/Clock.h"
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

// One page changed by another program, `edits` times, while the library is open and watched.
bool measureOutsideEdit(Verdict &verdict, const QString &root, int pages, int edits)
{
    Messages messages;
    LibrarySession session(root, messages, Clock::system());
    // What the editor session does for the window once a burst of outside changes is over.
    QObject::connect(&session, &LibrarySession::outsideChangesSettled, &session,
                     [&](quint64 generation) { session.finishOutsideReload(generation); });
    session.reloadInBackground();
    if (!BenchFigures::spinUntil([&] { return session.isLoaded() && session.snapshot().pagesByID.size() == pages; },
                                 600000)) {
        std::fprintf(stderr, "the adopted library did not load\n");
        return false;
    }
    session.startWatching();
    std::vector<double> listed, stalls;
    const QList<PageInfo> all = session.snapshot().allPages();
    for (int edit = 0; edit < edits; ++edit) {
        const PageInfo page = all.at((edit * 7919) % all.size());
        QFile file(page.url);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray text = file.readAll();
        file.close();
        const QString title = QStringLiteral("Edited elsewhere %1").arg(edit);
        static const QRegularExpression titleLine(QStringLiteral("^title:.*$"), QRegularExpression::MultilineOption);
        QString changed = QString::fromUtf8(text);
        if (changed.contains(titleLine))
            changed.replace(titleLine, QStringLiteral("title: ") + title);
        else
            changed.insert(4, QStringLiteral("title: ") + title + u'\n');
        BenchFigures::EventLoopGapMeter gaps;
        gaps.start();
        QElapsedTimer t;
        t.start();
        if (!BenchFigures::writeFile(page.url, changed.toUtf8()))
            return false;
        const bool seen = BenchFigures::spinUntil(
            [&] { return session.snapshot().pagesByID.value(page.id).title == title; }, 30000);
        listed.push_back(msSince(t));
        stalls.push_back(gaps.stop());
        if (!seen) {
            std::fprintf(stderr, "the outside edit of %s was not listed\n", qPrintable(page.url));
            return false;
        }
    }
    std::printf("  outside edits listed after (ms):");
    for (const double ms : listed)
        std::printf(" %.0f", ms);
    std::printf("\n");
    verdict.atMost("outside edit: listed (median)", BenchFigures::median(listed), 300, " ms");
    verdict.atMost("outside edit: longest event loop gap", *std::max_element(stalls.begin(), stalls.end()), 16, " ms");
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
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int foreignPages = quick ? 3800 : 38000;
    const int adoptedPages = quick ? 4000 : 20000;
    Verdict verdict;

    QTemporaryDir dir;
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
