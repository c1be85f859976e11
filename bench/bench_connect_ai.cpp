// Opening the Connect-AI window at the choice of options until its tiles are there, against opening the
// "bring-notes" window the same way until its first card shows: each window is made afresh every round, as a
// closed Connect-AI window is. The setup's effects answer at once and its catalog is the built-in one, so the
// figure is the window's own making, laying out and first paint. Then the window on screen while a local
// model downloads from a stub with a progress line every 10 ms: the GUI thread's longest wait against an idle
// thread's over the same time, from the download's start to its end.
#include "AI/AIFeatures.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/Service/AIService.h"
#include "AI/Setup/AISetupController.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "UI/AppWindows.h"
#include "UI/ConnectAI/ChooseOptionView.h"
#include "UI/ConnectAI/ConnectAIViews.h"
#include "UI/ConnectAI/ConnectAIWindow.h"
#include "UI/MainWindow.h"
#include "UI/ThemedStyle.h"
#include "UI/UIFeatures.h"
#include "UI/ViewHost.h"
#include "BenchFigures.h"
#include "GapMeter.h"
#include "Support/AIStub.h"
#include "Support/ConnectAIRig.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using BenchFigures::Verdict;

// Milliseconds from asking for the window until `ready` holds, then the window is closed and deleted.
std::optional<double> openOnce(AppWindows &windows, const std::function<void()> &open, const QString &scene,
                               const std::function<bool(QWidget *)> &ready)
{
    QElapsedTimer timer;
    timer.start();
    open();
    const bool shown = BenchFigures::spinUntil(
        [&] {
            QWidget *window = windows.window(scene);
            return window && window->isVisible() && ready(window);
        },
        10000);
    const double ms = BenchFigures::msSince(timer);
    QPointer<QWidget> window = windows.window(scene);
    if (window) {
        window->close();
        delete window.data();
    }
    BenchFigures::spinUntil([] { return false; }, 20);
    return shown ? std::optional(ms) : std::nullopt;
}

// What one download in the window came to.
struct PullRound {
    bool finished = false;
    int shown = 0;
    GapMeters::Gaps gaps;
};

PullRound pullOnce(AppWindows &windows, ViewHost &host, GapMeters &meters)
{
    PullRound round;
    ConnectAIViews::openAt(host, SetupOptionID::ollama);
    auto *window = qobject_cast<ConnectAIWindow *>(windows.window(ConnectAIViews::sceneID));
    if (!window)
        return round;
    AISetupController &setup = window->controller();
    const auto stepID = [&] { return setup.step() ? setup.step()->id : QString(); };
    if (BenchFigures::spinUntil([&] { return window->isVisible() && stepID() == QLatin1String("model"); }, 10000)) {
        QObject::connect(&setup, &AISetupController::transferChanged, window, [&] { ++round.shown; });
        // The pull ends where the setup stops being busy with it, before it moves on to the next step: that
        // step's entry is the stepping benchmark's to measure.
        std::optional<GapMeters::Gaps> pulled;
        QObject::connect(&setup, &AISetupController::busyChanged, window, [&] {
            if (!setup.busy() && !pulled)
                pulled = meters.end();
        });
        meters.begin();
        setup.startPull();
        BenchFigures::spinUntil([&] { return pulled && !setup.busy(); }, 120000);
        round.gaps = pulled ? *pulled : meters.end();
        round.finished = stepID() == QLatin1String("test");
    }
    const QPointer<QWidget> open = window;
    window->close();
    if (open)
        delete open.data();
    BenchFigures::spinUntil([] { return false; }, 20);
    return round;
}

// A pull of 300 progress lines, one every 10 ms, through the live transport and line reader, shown in the
// window's download bar; the medians of a few downloads.
void windowWhileAModelDownloads(BenchFigures::Verdict &verdict, AppWindows &windows, ViewHost &host, bool quick)
{
    GapMeters meters;
    GapMedians gaps;
    bool finished = true;
    int shown = 0;
    const int rounds = quick ? 1 : 5;
    for (int r = 0; r < rounds; ++r) {
        const PullRound round = pullOnce(windows, host, meters);
        finished = finished && round.finished;
        shown = round.shown;
        gaps.add(round.gaps);
    }
    std::printf("The window while a model downloads, a progress line every 10 ms, %d updates shown, medians of %d:\n",
                shown, rounds);
    gaps.print();
    if (verdict.holds("every download finished and moved on to the test", finished))
        gaps.judge(verdict);
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = BenchFigures::quickMode(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchFigures::TimedApplicationOf<QApplication> app(argc, argv);
    QApplication::setStyle(new ThemedStyle);
    const int rounds = quick ? 5 : 25;

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    if (!BenchFigures::makeLibrary(root, BenchFigures::LibraryShape{200, 100})) {
        std::fprintf(stderr, "the library could not be made\n");
        return 1;
    }
    QTemporaryDir support;
    Prefs prefs(support.path() + QStringLiteral("/prefs.json"));
    prefs.set(QStringLiteral("ai.ollama.host"), QStringLiteral("http://127.0.0.1:1"));
    AppModelOptions options;
    options.watch = false;
    options.loadSynchronously = true;
    AppModel model(root, nullptr, options, prefs, Clock::system());
    AIFeatures ai(model, model.services());
    AppWindows windows(model.scenes());
    MainWindow window(model, nullptr);
    ViewHost host(window, windows);
    UIFeatures::install(host, model, ai);
    ConnectAIRig::NoServer http;
    NetworkTransport network;
    bool pulling = false;
    ConnectAIRig::registerWindow(windows, prefs, ai, model.window(), [&] {
        SetupServices s = ConnectAIRig::answeringAtOnce(http, support.path());
        if (pulling) {
            s.http = &network;
            s.streamLines = OllamaUpgrade::linesOver(network);
        }
        return s;
    });
    window.show();
    BenchFigures::spinUntil([&] { return model.library().isLoaded(); }, 60000);

    const auto tilesShown = [](QWidget *w) {
        auto *choose = w->findChild<ChooseOptionView *>();
        return choose && !choose->tiles().isEmpty() && choose->tiles().first()->isVisible();
    };
    // Its first screen's cards, the first of them "Bring Your Notes".
    const auto importTilesShown = [](QWidget *w) {
        auto *card = w->findChild<QWidget *>(QStringLiteral("bringYourNotes"));
        return card && card->isVisible();
    };
    std::vector<double> connect, bring;
    bool opened = true;
    // The first round of each makes what later openings reuse (fonts, icons, the style's caches).
    for (int round = -1; round < rounds && opened; ++round) {
        const std::optional<double> c = openOnce(
            windows, [&] { ConnectAIViews::openAtChoices(host); }, ConnectAIViews::sceneID, tilesShown);
        const std::optional<double> b = openOnce(
            windows, [&] { host.openWindow(QStringLiteral("bring-notes")); }, QStringLiteral("bring-notes"),
            importTilesShown);
        opened = c && b;
        if (opened && round >= 0) {
            connect.push_back(*c);
            bring.push_back(*b);
        }
    }
    Verdict verdict;
    if (!verdict.holds("both windows opened to their tiles", opened))
        return verdict.exitCode();
    const double c = BenchFigures::median(connect), b = BenchFigures::median(bring);
    std::printf("Opening to the tiles, median of %d rounds: connect-ai %.1f ms, bring-notes %.1f ms\n", rounds, c, b);
    verdict.atMost("connect-ai / bring-notes", c / b, 1.5, "x");

    AIStub stub;
    const QString digest = QStringLiteral("sha256:") + QString(64, QLatin1Char('c'));
    const int lines = 300;
    AIStub::Reply pull = AIStub::Reply::lines("application/x-ndjson", {AIStub::pullStatus("pulling manifest")});
    for (int i = 1; i <= lines; ++i)
        pull.then(AIStub::pullProgress(digest, qint64(i) * 1'000'000, qint64(lines) * 1'000'000), 10);
    pull.then(AIStub::pullStatus("verifying sha256 digest")).then(AIStub::pullStatus("success"));
    stub.script("/api/pull", {pull});
    stub.script("/api/tags", {AIStub::ollamaTags({})});
    prefs.set(QStringLiteral("ai.ollama.host"), stub.base().toString());
    pulling = true;
    windowWhileAModelDownloads(verdict, windows, host, quick);
    return verdict.exitCode();
}
