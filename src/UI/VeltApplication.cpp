#include "UI/VeltApplication.h"

#include "AI/AIFeatures.h"
#include "UI/AI/AISymbols.h"
#include "App/Core/AppLog.h"
#include "App/Core/AppSettings.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/Messages.h"
#include "Platform/SupportFolder.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/PageActions.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/AppScenes.h"
#include "App/Shell/QuitSequence.h"
#include "App/Shell/StartRoutine.h"
#include "App/Shell/WindowMemory.h"
#include "Net/HTTPTransport.h"
#include "Net/StandInAddress.h"
#include "Platform/Clock.h"
#include "Platform/DesktopColorScheme.h"
#include "Platform/DesktopKeyring.h"
#include "Platform/Prefs.h"
#include "Platform/SingleInstance.h"
#include "UI/AppWindows.h"
#include "UI/CaretRest.h"
#include "UI/DesktopOpener.h"
#include "UI/LayoutAudit.h"
#include "UI/MainWindow.h"
#include "UI/ThemedStyle.h"
#include "UI/Onboarding/OnboardingViews.h"
#include "UI/UIFeatures.h"
#include "UI/ViewHost.h"

#include <QApplication>
#include <QIcon>
#include <QDBusConnection>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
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

} // namespace

void VeltApplication::prepare()
{
    QApplication::setApplicationName(QStringLiteral("Velt"));
    QApplication::setOrganizationName(QStringLiteral("Velt"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tamberfields.velt"));
    // Fusion drawn in the theme's colours: scrollbars, the focus ring and selections follow a theme change.
    QApplication::setStyle(new ThemedStyle);
}

VeltApplication::VeltApplication(Launch launch, Prefs &prefs, EditorBridge *editor, QWidget *editorView,
                                 SingleInstance &instance, QObject *parent)
    : QObject(parent), m_launch(std::move(launch)), m_prefs(prefs)
{
    // Xvfb and bare desktops name no icon theme: the AI views' symbols come from Adwaita there.
    AISymbols::useFallbackTheme();
    // The library opened without "--library" is the one the next start opens; each library comes back at
    // its own last page.
    if (!m_launch.options.library)
        AppSettings::storedLibraryRoot.write(prefs, m_launch.root);
    WindowMemory::prepareSelection(prefs, m_launch.root);

    // Light or dark follows the desktop's setting; without the portal, the look the desktop gave the
    // application before our own palette replaces it.
    m_desktop = std::make_unique<DesktopColorScheme>(QDBusConnection::sessionBus());
    m_motion = std::make_unique<DesktopMotion>(QDBusConnection::sessionBus());
    const bool desktopLooksDark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    m_transport = std::make_unique<NetworkTransport>();
    AppModelOptions options{.desktop = m_desktop.get(), .indexFolder = SupportFolder::url(SupportFolder::bundleID()),
                            .secrets = &DesktopKeyring::shared(), .transport = m_transport.get()};
    options.motion = m_motion.get();
    options.saveWriter = &EditorSession::saveWriterThread();
    options.oneNote.loginBase = standInAddress("VELT_ONENOTE_LOGIN_BASE");
    options.oneNote.graphBase = standInAddress("VELT_ONENOTE_GRAPH_BASE");
    m_model = std::make_unique<AppModel>(m_launch.root, editor, options, prefs, Clock::system());
    m_ai = std::make_unique<AIFeatures>(*m_model, m_model->services());
    followTheDesktopsLook(desktopLooksDark);
    openWhatThePagesAskFor();

    m_windows = std::make_unique<AppWindows>(m_model->scenes());
    m_window = std::make_unique<MainWindow>(*m_model, editorView);
    m_host = std::make_unique<ViewHost>(*m_window, *m_windows);
    UIFeatures::install(*m_host, *m_model, *m_ai);
    m_windows->adopt(AppScenes::mainWindow, m_window.get());
    m_window->restoreGeometry(WindowMemory::geometry(prefs));
    connect(&m_model->editor(), &EditorSession::openPageChanged, this, [this] {
        if (const std::optional<OpenPage> &open = m_model->editor().openPage())
            WindowMemory::rememberPage(m_prefs, m_launch.root, open->id);
    });

    m_caretRest = std::make_unique<CaretRest>(Clock::system());
    quitTheOneWay();
    LayoutAudit::auditOnSignal();
    startOnceShown();
    m_windows->open(AppScenes::mainWindow);
    openLinks(m_launch.options.links);
    takeLaterStarts(instance);
    if (m_launch.options.screenshot) {
        QTimer::singleShot(8000, m_window.get(), [this, path = *m_launch.options.screenshot] {
            saveScreenshot(*m_window, path);
            m_quit->request();
        });
    }
}

VeltApplication::~VeltApplication() = default;

int VeltApplication::exec()
{
    const int status = QApplication::exec();
    // The settings are written on their own thread; the last changes (the window's place) must land.
    m_prefs.flush();
    return status;
}

void VeltApplication::followTheDesktopsLook(bool desktopLooksDark)
{
    AppearanceSettings &appearance = m_model->appearance();
    appearance.setFallbackIsDark([desktopLooksDark] { return desktopLooksDark; });
    const auto applyTheme = [this, &appearance] {
        // The application's palette recolours every widget; the window state then takes the theme to the
        // style, the brand and the editor page, which the palette cannot reach.
        QApplication::setPalette(MainWindow::paletteFor(appearance.current()));
        m_model->window().setPalette(appearance.current());
    };
    connect(&appearance, &AppearanceSettings::paletteChanged, this, applyTheme);
    appearance.refresh();
    applyTheme();
}

void VeltApplication::openWhatThePagesAskFor()
{
    // Files and web or mail addresses open with the desktop's handlers.
    connect(&m_model->pageActions(), &PageActions::fileOpenRequested, this, &openWithDesktop);
    connect(&m_model->pageActions(), &PageActions::webLinkOpenRequested, this, &openWithDesktop);
}

void VeltApplication::quitTheOneWay()
{
    m_quit = std::make_unique<QuitSequence>();
    connect(m_window.get(), &MainWindow::quitRequested, m_quit.get(), &QuitSequence::request);
    connect(m_quit.get(), &QuitSequence::mayEnd, this, [this] {
        WindowMemory::setGeometry(m_prefs, m_window->saveGeometry());
        // A session that ends may not wait for the event loop to return.
        m_prefs.flush();
        m_window->closeForQuit();
        QApplication::quit();
    });
    quitOnSignals(*m_quit);
    // The session manager ends the process soon after its save request returns, so the request waits for
    // the quit to finish (the quit bounds its own wait for the editor).
    connect(qApp, &QGuiApplication::commitDataRequest, m_quit.get(),
            [quit = m_quit.get()](QSessionManager &) { quit->requestAndWait(std::chrono::seconds(5)); });
    m_quit->setModel(m_model.get());
}

void VeltApplication::startOnceShown()
{
    // Showing the window again (after a minimise, or from another start) must not start anything twice.
    Lifecycle &lifecycle = m_model->lifecycle();
    lifecycle.addShownStep(QStringLiteral("launch messages"), [this] {
        AppScenes::mainWindowAppeared(*m_model, m_launch.migration, m_launch.options);
    });
    // A moved folder leaves the index keyed on its old place: the pages' paths are all new.
    if (m_launch.migration && m_launch.migration->migratedFolder)
        lifecycle.addStartStep(QStringLiteral("index rebuild after the move"),
                               [this] { m_model->searchIndex().rebuildIndex(); });
    OnboardingViews::openAtFirstShow(*m_host, *m_model, m_launch.options);
    m_start = std::make_unique<StartRoutine>(m_model->library(), lifecycle);
    connect(m_window.get(), &MainWindow::shown, m_start.get(), &StartRoutine::windowShown);
}

void VeltApplication::openLinks(const QStringList &links)
{
    // Links open once the library is loaded, whether they came with this start or a later one.
    if (links.isEmpty())
        return;
    m_model->library().whenLibraryLoaded(m_model.get(), [this, links] {
        for (const QString &link : links)
            m_model->pageActions().openLink(link);
    });
}

void VeltApplication::takeLaterStarts(SingleInstance &instance)
{
    // A start during the quit waits for this process to end and takes over, rather than handing off to it.
    instance.accepting = [quit = QPointer<QuitSequence>(m_quit.get())] {
        return quit && quit->state() == QuitSequence::State::idle;
    };
    connect(&instance, &SingleInstance::argumentsReceived, m_window.get(),
            [this](const QStringList &received, const QString &workingDirectory) {
                const LaunchOptions later = LaunchOptions::parse(received, QDir::homePath(), workingDirectory);
                qCDebug(lcApp) << "A later start handed over" << later.links.size() << "link(s)";
                AppWindows::bringToFront(m_window.get());
                if (const std::optional<QString> message = AppScenes::libraryOfLaterStart(later, m_launch.root))
                    m_model->messages().setStatusMessage(message);
                openLinks(later.links);
            });
}
