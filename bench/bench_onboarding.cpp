// Getting Started's page picking over a large library whose only meeting-like page is the oldest, so every
// page's first bytes are read: against a plain loop reading the same prefixes and scanning them lower-cased.
// The GUI thread's longest stall is measured while the picking runs and while the flow lands on the page. And
// the sample page made with its two side files, against making a page and writing two JSON files by hand.
#include "AI/Onboarding/NotesTour.h"
#include "AI/Onboarding/OnboardingController.h"
#include "Advice/AdviceFiles.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/DemoNote.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Shell/AppModel.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "BenchFigures.h"
#include "GapMeter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using BenchFigures::Verdict;

// `pages` pages in one notebook of twenty sections; page 0 is the oldest and the only meeting.
LibrarySnapshot makeLibrary(const QString &root, int pages)
{
    LibrarySnapshot snapshot;
    snapshot.root = root;
    NotebookInfo notebook;
    notebook.id = QStringLiteral("nb");
    notebook.title = QStringLiteral("Work");
    notebook.url = root + QStringLiteral("/Work");
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    const int sections = 20;
    for (int s = 0; s < sections; ++s) {
        SectionInfo section;
        section.id = QStringLiteral("s%1").arg(s);
        section.title = QStringLiteral("Section %1").arg(s);
        section.url = notebook.url + QLatin1Char('/') + section.title;
        section.notebookID = notebook.id;
        QDir().mkpath(section.url);
        for (int n = s; n < pages; n += sections) {
            PageInfo page;
            page.id = QStringLiteral("p%1").arg(n);
            page.title = n == 0 ? QStringLiteral("Kickoff") : QStringLiteral("Page %1").arg(n);
            page.url = section.url + QStringLiteral("/%1.md").arg(page.title);
            page.modified = base.addSecs(n);
            page.sectionID = section.id;
            QByteArray body = "---\nid: " + page.id.toUtf8() + "\n---\n\n";
            for (int line = 0; line < 24; ++line)
                body += "Line " + QByteArray::number(line) + " of page " + QByteArray::number(n) +
                    ": the garden, its roses and the shed by the fence.\n";
            if (n == 0)
                body += "\nagenda for the week";
            BenchFigures::writeFile(page.url, body);
            section.pages.append(page);
        }
        notebook.children.append(ContainerChild(section));
    }
    snapshot.notebooks.append(notebook);
    snapshot.rebuildLookups();
    return snapshot;
}

template <typename T>
T waitFor(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

// The same reads without the picking: every page's first bytes in the same order, lower-cased and scanned.
std::optional<QString> plainLoop(const LibrarySnapshot &snapshot)
{
    QList<PageInfo> pages = snapshot.allPages();
    std::sort(pages.begin(), pages.end(), [](const PageInfo &a, const PageInfo &b) { return a.modified > b.modified; });
    for (const PageInfo &page : pages) {
        QFile file(page.url);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = (page.title + QLatin1Char('\n') +
                              QString::fromUtf8(file.read(NotesTour::prefixBytes)).left(NotesTour::bodyChars))
                                 .toLower();
        for (const QString &word : NotesTour::meetingWords()) {
            if (text.contains(word))
                return page.id;
        }
    }
    return std::nullopt;
}

// A library of its own for one round, with the sample's notebook already there, so both sides make one page.
struct SampleRound {
    QTemporaryDir dir;
    Prefs prefs{dir.filePath(QStringLiteral("settings.json"))};
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    QString sectionID;

    SampleRound()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Library")));
        AppModelOptions options{.watch = false, .loadSynchronously = true};
        options.saveWriter = &EditorSession::saveWriterThread(); // as the application does
        model = std::make_unique<AppModel>(dir.filePath(QStringLiteral("Library")), nullptr, options, prefs, clock);
        const auto notebook = model->operations().createNotebook(DemoNote::notebookTitle(), std::nullopt,
                                                                 DemoNote::sectionTitle());
        if (notebook && !notebook->allSections().isEmpty())
            sectionID = notebook->allSections().first().id;
        else if (notebook)
            for (const SectionInfo &section : model->library().snapshot().notebooksByID.value(notebook->id).allSections())
                sectionID = section.id;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int pages = quick ? 2000 : 20000;
    const int rounds = quick ? 2 : 5;
    Verdict verdict;
    QTemporaryDir dir;
    std::printf("Library of %d pages, the only meeting-like page the oldest\n", pages);
    const LibrarySnapshot snapshot = makeLibrary(dir.path(), pages);

    // What the machine takes from any thread meanwhile (other processes on a shared machine) is taken off
    // the GUI thread's gaps: the figure is what this code holds the thread for.
    BenchFigures::ProcessorSleepers sleepers;
    std::vector<double> picking;
    std::vector<double> looping;
    double pickStall = 0;
    QObject owner;
    for (int round = 0; round < rounds; ++round) {
        GapMeter meter;
        meter.begin();
        QElapsedTimer timer;
        timer.start();
        const std::optional<PageInfo> picked = waitFor(NotesTour::pickPage(&owner, snapshot, std::nullopt));
        picking.push_back(BenchFigures::msSince(timer));
        meter.end();
        pickStall = std::max(pickStall, meter.longestBeyondMachine(sleepers.held()));
        verdict.holds("the oldest page, the only meeting, is picked", picked && picked->id == QLatin1String("p0"));

        timer.restart();
        const std::optional<QString> found = plainLoop(snapshot);
        looping.push_back(BenchFigures::msSince(timer));
        verdict.holds("the plain loop finds the same page", found == QStringLiteral("p0"));
    }
    const double pick = BenchFigures::median(picking);
    const double loop = BenchFigures::median(looping);
    std::printf("  pickPage %.1f ms, plain loop %.1f ms (medians of %d)\n", pick, loop, rounds);
    verdict.atMost("pickPage / plain loop over the same prefixes", pick / loop, 1.5);
    verdict.atMost("GUI thread's longest stall less the machine's, picking", pickStall, 16.0, " ms");

    // The landing over the same library: nothing open, so the flow picks, opens and shows the page.
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    OnboardingController::Services services;
    services.prefs = &prefs;
    services.hasPages = [] { return true; };
    services.openPageID = [] { return std::optional<QString>(); };
    services.pickPage = [&](const std::optional<QString> &notebook) {
        return NotesTour::pickPage(&owner, snapshot, notebook).then([](std::optional<PageInfo> page) {
            return page ? std::optional<QString>(page->id) : std::nullopt;
        });
    };
    OnboardingController flow(services);
    flow.begin();
    GapMeter meter;
    meter.begin();
    flow.finish();
    while (!flow.landing()->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    meter.end();
    const double landingStall = meter.longestBeyondMachine(sleepers.held());
    verdict.holds("the landing lands on the meeting", flow.landedPageID() == QStringLiteral("p0"));
    verdict.atMost("GUI thread's longest stall less the machine's, landing", landingStall, 16.0, " ms");

    // The sample page: its notebook there, the page and its two side files made, each round in a new library.
    std::vector<double> ensuring;
    std::vector<double> byHand;
    double sampleStall = 0;
    // The two sides take turns going first, so neither always meets the other's writes still being flushed.
    const auto sampleSide = [&] {
        SampleRound sample;
        GapMeter sampleMeter;
        sampleMeter.begin();
        QElapsedTimer timer;
        timer.start();
        // Until the page and its side files are on disk, as the landing waits for them: the thread sleeps
        // meanwhile, as the window's does (a thread spinning here slows the disk writes of this machine's host).
        QFuture<std::optional<PageInfo>> making = DemoNote::ensure(sample.model->operations(), sample.clock);
        while (!making.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const std::optional<PageInfo> made = making.result();
        ensuring.push_back(BenchFigures::msSince(timer));
        QCoreApplication::processEvents();
        sampleMeter.end();
        sampleStall = std::max(sampleStall, sampleMeter.longestBeyondMachine(sleepers.held()));
        verdict.holds("the sample page is made", made.has_value());
    };
    const auto handSide = [&] {
        SampleRound plain;
        QElapsedTimer timer;
        timer.start();
        const std::optional<PageInfo> page = plain.model->operations().createPage(
            plain.sectionID, DemoNote::pageTitle(), DemoNote::body(), std::nullopt, {}, std::nullopt, false);
        if (page) {
            AdviceFiles::savePolished(DemoNote::clean(DemoNote::body(), plain.clock.now()), page->url);
            AdviceFiles::saveAdvice(DemoNote::advice(plain.clock.now()), page->url);
        }
        byHand.push_back(BenchFigures::msSince(timer));
        verdict.holds("the page is made by hand", page.has_value());
    };
    for (int round = 0; round < rounds * 4; ++round) {
        if (round % 2) {
            sampleSide();
            handSide();
        } else {
            handSide();
            sampleSide();
        }
    }
    // Best of each: a few milliseconds of disk writes on a shared machine vary by more than the difference.
    const double ensure = *std::min_element(ensuring.cbegin(), ensuring.cend());
    const double hand = *std::min_element(byHand.cbegin(), byHand.cend());
    std::printf("  DemoNote::ensure %.2f ms, createPage and two JSON writes %.2f ms (best of %d)\n", ensure, hand,
                rounds * 4);
    verdict.atMost("DemoNote::ensure / createPage and two JSON writes", ensure / hand, 1.5);
    verdict.atMost("GUI thread's longest stall less the machine's, sample", sampleStall, 16.0, " ms");
    return verdict.exitCode();
}
