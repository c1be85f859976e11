#include "App/Core/AppLog.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/AppScenes.h"
#include "App/Core/AppSettings.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/LaunchOptions.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Operations/PageActions.h"
#include "App/Shell/QuitSequence.h"
#include "App/Operations/SampleNotebook.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Shell/StartRoutine.h"
#include "App/Core/SupportFolder.h"
#include "App/Shell/VeltMigration.h"
#include "App/Shell/WindowMemory.h"
#include "App/Core/WindowState.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Platform/DesktopColorScheme.h"
#include "Platform/DesktopKeyring.h"
#include "Platform/Prefs.h"
#include "Platform/SingleInstance.h"
#include "UI/AppWindows.h"
#include "UI/EditorColumn.h"
#include "UI/MainWindow.h"
#include "UI/SidebarColumn.h"
#include "UI/ThemedStyle.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QScreen>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTimer>

#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// "--screenshot FILE": a debugging aid that saves a picture of the window once the page has had time to
// draw, then quits.
void saveScreenshot(QWidget &window, const QString &path)
{
    QPixmap picture;
    // On a real display the screen holds what the web engine drew; elsewhere the widgets draw themselves.
    if (QGuiApplication::platformName() == u"xcb" && window.screen())
        picture = window.screen()->grabWindow(0, window.x(), window.y(), window.frameGeometry().width(),
                                              window.frameGeometry().height());
    if (picture.isNull())
        picture = window.grab();
    if (!picture.save(path))
        std::fprintf(stderr, "Velt could not save the screenshot to %s.\n", qPrintable(path));
}

// Standard error is for the application's own warnings: the web engine's start-up chatter and the editor
// page's console stay out of it unless the user asked for them.
void quietWebEngine()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) {
        flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    // QT_LOGGING_RULES, when set, still wins over these.
    QLoggingCategory::setFilterRules(QStringLiteral("js=false\n"
                                                    "qt.webenginecontext.debug=false\n"
                                                    "qt.webenginecontext.info=false"));
}

// A logout, Ctrl+C in the terminal or a service stop ends Velt through its one quit path, so the last typing
// is written. The handler only writes a byte; the event loop does the rest.
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    (void)::write(g_signalPipe[1], &byte, 1);
}

void quitOnSignals(QuitSequence &quit)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &quit);
    QObject::connect(notifier, &QSocketNotifier::activated, &quit, [&quit] {
        char byte;
        (void)::read(g_signalPipe[0], &byte, 1);
        quit.request();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

// The session manager ends the process soon after its save request returns, so the request waits for the
// quit to finish (the quit bounds its own wait for the editor).
void quitOnSessionEnd(QApplication &app, QuitSequence &quit)
{
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &quit,
                     [&quit](QSessionManager &) { quit.requestAndWait(std::chrono::seconds(5)); });
}

} // namespace

int main(int argc, char *argv[])
{
    // Blocks of a megabyte or more go back to the system when freed. glibc otherwise raises that bound to the
    // largest block freed so far and keeps such blocks in its heaps, and the first index build of a large
    // library (learning its word vectors) left a hundred megabytes held that nothing used.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // AI tools and web helpers run as children; a closed pipe must not end the app.
    std::signal(SIGPIPE, SIG_IGN);
    // "--help", "--version" and a wrong command line answer without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LaunchOptions options = LaunchOptions::parse(arguments, QDir::homePath(), QDir::currentPath());
    if (options.exit)
        return options.exit->report();

    quietWebEngine();
    // The web engine's sandbox refuses to start as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    EditorController::registerScheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velt"));
    QApplication::setOrganizationName(QStringLiteral("Velt"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tamberfields.velt"));
    // Fusion drawn in the theme's colours: scrollbars, the focus ring and selections follow a theme change.
    QApplication::setStyle(new ThemedStyle);

    // A second start (or a "velt:" link opened elsewhere) hands its arguments to the running Velt and ends.
    SingleInstance instance(SingleInstance::runtimeFolder());
    switch (instance.start(app.arguments(), QDir::currentPath())) {
    case SingleInstance::Role::handedOff:
        return 0;
    case SingleInstance::Role::unreachable:
        std::fprintf(stderr, "%s\n", qPrintable(instance.problem()));
        return 1;
    case SingleInstance::Role::primary:
        break;
    }

    // The earlier products' settings, secrets and library move over before the model opens the library.
    const std::optional<VeltMigration::LaunchResult> migration =
        VeltMigration::forLaunch(options, Prefs::defaults(), DesktopKeyring::shared());
    const QString root = options.library.value_or(migration ? migration->root : AppSettings::libraryRoot());
    if (!QDir().mkpath(root)) {
        std::fprintf(stderr, "Velt couldn't create the library folder %s; check that you may write there.\n",
                     qPrintable(QDir::toNativeSeparators(root)));
        return 1;
    }

    // The library opened without "--library" is the one the next start opens; each library comes back at
    // its own last page.
    Prefs &prefs = Prefs::defaults();
    if (!options.library)
        prefs.set(QStringLiteral("libraryRoot"), root);
    WindowMemory::prepareSelection(prefs, root);

    // The controller outlives the feature objects that call into it.
    EditorController editor(root);
    // Light or dark follows the desktop's setting; without the portal, the look the desktop gave the
    // application before our own palette replaces it.
    DesktopColorScheme desktop(QDBusConnection::sessionBus());
    const bool desktopLooksDark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    AppModel model(root, &editor,
                   AppModelOptions{.desktop = &desktop, .indexFolder = SupportFolder::url(SupportFolder::bundleID())});
    AppearanceSettings &appearance = model.appearance();
    appearance.setFallbackIsDark([desktopLooksDark] { return desktopLooksDark; });
    const auto applyTheme = [&model, &appearance] {
        // The application's palette recolours every widget; the window state then takes the theme to the style,
        // the brand and the editor page, which the palette cannot reach.
        QApplication::setPalette(MainWindow::paletteFor(appearance.current()));
        model.window().setPalette(appearance.current());
    };
    QObject::connect(&appearance, &AppearanceSettings::paletteChanged, &app, applyTheme);
    appearance.refresh();
    applyTheme();
    // Files and web or mail addresses open with the desktop's handlers.
    const auto openWithDesktop = [](const QString &target) {
        QProcess::startDetached(QStringLiteral("xdg-open"), {target});
    };
    QObject::connect(&model.pageActions(), &PageActions::fileOpenRequested, &app, openWithDesktop);
    QObject::connect(&model.pageActions(), &PageActions::webLinkOpenRequested, &app, openWithDesktop);
    // Links open once the library is loaded, whether they came with this start or a later one.
    const auto openLinks = [&model](const QStringList &links) {
        if (links.isEmpty())
            return;
        model.library().whenLibraryLoaded(&model, [&model, links] {
            for (const QString &link : links)
                model.pageActions().openLink(link);
        });
    };

    MainWindow window(model, editor.webView());
    AppWindows windows;
    windows.adopt(AppScenes::mainWindow, &window);
    window.restoreGeometry(WindowMemory::geometry(prefs));
    QObject::connect(&model.editor(), &EditorSession::openPageChanged, &app, [&model, &prefs, root] {
        if (const std::optional<OpenPage> &open = model.editor().openPage())
            WindowMemory::rememberPage(prefs, root, open->id);
    });

    QuitSequence quit;
    QObject::connect(&window, &MainWindow::quitRequested, &quit, &QuitSequence::request);
    QObject::connect(&quit, &QuitSequence::mayEnd, &app, [&window, &prefs] {
        WindowMemory::setGeometry(prefs, window.saveGeometry());
        // A session that ends may not wait for the event loop to return.
        prefs.flush();
        window.closeForQuit();
        QApplication::quit();
    });
    quitOnSignals(quit);
    quitOnSessionEnd(app, quit);
    // A start during the quit waits for this process to end and takes over, rather than handing off to it.
    instance.accepting = [quit = QPointer<QuitSequence>(&quit)] { return quit && quit->state() == QuitSequence::State::idle; };
    quit.addQuitHook([&model] { model.searchIndex().prepareForQuit(); });

    // Showing the window again (after a minimise, or from another start) must not start anything twice.
    StartRoutine start(model.library());
    start.addShownStep([&model, &migration, &options] { AppScenes::mainWindowAppeared(model, migration, options); });
    QObject::connect(&window, &MainWindow::shown, &start, &StartRoutine::windowShown);
    quit.setModel(&model);
    // A moved folder leaves the index keyed on its old place: the pages' paths are all new.
    if (migration && migration->migratedFolder)
        model.library().whenLibraryLoaded(&model, [&model] { model.searchIndex().rebuildIndex(); });
    if (SidebarColumn *sidebar = window.sidebar())
        sidebar->openWindow = [&windows](const QString &id) { windows.open(id); };
    windows.open(AppScenes::mainWindow);
    openLinks(options.links);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &window,
                     [&window, &model, root, openLinks](const QStringList &received, const QString &workingDirectory) {
                         const LaunchOptions later = LaunchOptions::parse(received, QDir::homePath(), workingDirectory);
                         qCDebug(lcApp) << "A later start handed over" << later.links.size() << "link(s)";
                         AppWindows::bringToFront(&window);
                         if (const std::optional<QString> message = AppScenes::libraryOfLaterStart(later, root))
                             model.messages().setStatusMessage(message);
                         openLinks(later.links);
                     });

    if (options.screenshot) {
        QTimer::singleShot(8000, &window, [&window, &quit, path = *options.screenshot] {
            saveScreenshot(window, path);
            quit.request();
        });
    }
    const int status = app.exec();
    // The settings are written on their own thread; the last changes (the window's place) must land.
    prefs.flush();
    return status;
}
