// Opening the Connect-AI window at the choice of options until its tiles are there, against opening the
// "bring-notes" window the same way until its tiles are listed: each window is made afresh every round, as a
// closed Connect-AI window is. The setup's effects answer at once and its catalog is the built-in one, so the
// figure is the window's own making, laying out and first paint.
#include "AI/AIFeatures.h"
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

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QPromise>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using BenchFigures::Verdict;

class Unanswered : public HTTPTransport {
public:
    QFuture<HTTPResponse> send(const HTTPRequest &) override
    {
        QPromise<HTTPResponse> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(
            HTTPTransport::Failure(HTTPTransport::Failure::Kind::cannotConnect, "No server.", QString())));
        promise.finish();
        return promise.future();
    }
};

SetupServices answeringAtOnce(HTTPTransport &http, const QString &home)
{
    SetupServices s;
    s.http = &http;
    s.check = [](AIProviderKind) { return QtFuture::makeReadyFuture(ClaudeCLI::Status(ClaudeCLI::NotInstalled{})); };
    s.locate = [](AIProviderKind) -> std::optional<QString> { return std::nullopt; };
    s.suggestions = [] { return QtFuture::makeReadyFuture(QList<AIConnection>()); };
    s.memoryBytes = [] { return quint64(16) << 30; };
    s.freeDiskBytes = [] { return qint64(500'000'000'000); };
    s.open = [](const QUrl &) {};
    s.home = home;
    return s;
}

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
    Unanswered http;
    windows.registerWindow(ConnectAIViews::sceneID, [&] {
        auto *controller = new AISetupController(prefs, ai.service().aiKeys(), answeringAtOnce(http, support.path()));
        return new ConnectAIWindow(controller, model.window(),
                                   {prefs, ai.service().aiKeys(), ai.service().claude(), {}});
    });
    window.show();
    BenchFigures::spinUntil([&] { return model.library().isLoaded(); }, 60000);

    const auto tilesShown = [](QWidget *w) {
        auto *choose = w->findChild<ChooseOptionView *>();
        return choose && !choose->tiles().isEmpty() && choose->tiles().first()->isVisible();
    };
    const auto importTilesShown = [](QWidget *w) {
        auto *tiles = w->findChild<QListWidget *>(QStringLiteral("tiles"));
        return tiles && tiles->count() > 0 && tiles->isVisible();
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
    return verdict.exitCode();
}
