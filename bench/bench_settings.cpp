// Opening the Settings window as the user does (its command, then the Search tab, until the index's counts
// show, then the AI tab, which reads the keyring and the AI settings) on a library of 38,000 pages with its
// search index open: the main thread's longest stall over it, against the longest of an idle thread measured
// over the same time, since the panes never wait for the index. VELT_BENCH_SLOW_EVENTS=N names the events
// behind a stall.
#include "AI/AIFeatures.h"
#include "AI/Settings/AISettingsTexts.h"
#include "App/Core/CommandRegistry.h"
#include "App/Library/LibrarySession.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "Index/SearchIndex.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "UI/AppWindows.h"
#include "UI/MainWindow.h"
#include "UI/Settings/SettingsWindow.h"
#include "UI/ThemedStyle.h"
#include "UI/UIFeatures.h"
#include "UI/ViewHost.h"
#include "BenchFigures.h"
#include "GapMeter.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using BenchFigures::LibraryShape;
using BenchFigures::Verdict;

struct Opening {
    double longestGap = 0;    // the main thread's, median over the rounds
    double idleThreadGap = 0; // an idle thread's over the same time, median
};

// The library's model with its index built and settled, the main window as the application builds it, and
// the window opened `rounds` times.
std::optional<Opening> measure(const QString &root, int pages, int rounds)
{
    QTemporaryDir support;
    Prefs prefs(support.path() + QStringLiteral("/prefs.json"));
    AppModelOptions options;
    options.indexFolder = support.path();
    AppModel model(root, nullptr, options, prefs, Clock::system());
    AIFeatures ai(model, model.services());
    AppWindows windows(model.scenes());
    MainWindow window(model, nullptr);
    ViewHost host(window, windows);
    UIFeatures::install(host, model, ai);
    window.show();

    SearchIndex *index = model.searchIndex().index();
    const bool settled = BenchFigures::spinUntil(
        [&] { return model.library().isLoaded() && index && model.searchIndex().indexRevision() > 0 && index->pageCount() == pages; },
        30 * 60 * 1000);
    if (!settled) {
        std::fprintf(stderr, "the index of %d pages did not settle\n", pages);
        return std::nullopt;
    }
    // Whatever the first pass started (the deep pass) has its time to end before the rounds.
    BenchFigures::spinUntil([] { return false; }, 3000);

    std::vector<double> gaps, idle;
    GapMeters meters;
    const QString expected = QString::number(pages);
    // The first round makes what every later opening reuses (fonts, the style's caches); it is not counted.
    for (int round = -1; round < rounds; ++round) {
        meters.begin();
        model.commands().run(QStringLiteral("app.settings"));
        QPointer<SettingsWindow> settings = qobject_cast<SettingsWindow *>(windows.window(SettingsScene::sceneID));
        if (!settings) {
            std::fprintf(stderr, "the Settings window did not open\n");
            return std::nullopt;
        }
        settings->showTab(SettingsTexts::search);
        // The pane comes in an event of its own after the tab is chosen.
        const auto countShown = [&] {
            for (QLabel *label : settings->findChildren<QLabel *>())
                if (label->accessibleName() == SettingsTexts::pagesIndexed)
                    return label->text() == expected;
            return false;
        };
        const bool shown = BenchFigures::spinUntil(countShown, 10000);
        // The window's first paints after the counts came.
        BenchFigures::spinUntil([] { return false; }, 200);
        const bool onAI = settings->showTab(AISettingsTexts::title);
        BenchFigures::spinUntil([] { return false; }, 200);
        const GapMeters::Gaps gap = meters.end();
        if (round >= 0) {
            gaps.push_back(gap.own);
            idle.push_back(gap.idle);
        }
        if (!shown) {
            std::fprintf(stderr, "the Search tab did not show %d pages\n", pages);
            return std::nullopt;
        }
        if (!onAI) {
            std::fprintf(stderr, "the Settings window has no AI tab\n");
            return std::nullopt;
        }
        settings->close();
        BenchFigures::spinUntil([&] { return !settings; }, 2000);
    }
    std::printf("  %6d pages: longest gaps", pages);
    for (size_t i = 0; i < gaps.size(); ++i)
        std::printf(" %.1f (idle thread %.1f)", gaps[i], idle[i]);
    std::printf(" ms\n");
    return Opening{BenchFigures::median(gaps), BenchFigures::median(idle)};
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = BenchFigures::quickMode(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchFigures::TimedApplicationOf<QApplication> app(argc, argv);
    // Drawn as the application draws it.
    QApplication::setStyle(new ThemedStyle);
    const int pages = quick ? 3000 : 38000;
    const int rounds = quick ? 3 : 7;

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    if (!BenchFigures::makeLibrary(root, LibraryShape{pages, 100})) {
        std::fprintf(stderr, "the library could not be made\n");
        return 1;
    }
    std::printf("Settings opening on Search, then AI, %d rounds:\n", rounds);
    const std::optional<Opening> opening = measure(root, pages, rounds);
    Verdict verdict;
    if (!verdict.holds("the window opened and showed the counts", opening.has_value()))
        return verdict.exitCode();
    std::printf("  medians: main thread %.1f ms, idle thread %.1f ms\n", opening->longestGap, opening->idleThreadGap);
    verdict.atMost(QByteArray::number(pages) + " pages: main thread's longest gap / idle thread's",
                   opening->longestGap / opening->idleThreadGap, 2.0, "x");
    return verdict.exitCode();
}
