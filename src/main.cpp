#include "App/AppModel.h"
#include "App/EditorSession.h"
#include "App/LaunchOptions.h"
#include "App/LibraryOperations.h"
#include "App/LibrarySession.h"
#include "App/PageActions.h"
#include "App/SampleNotebook.h"
#include "App/WindowState.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "UI/EditorColumn.h"
#include "UI/MainWindow.h"
#include "App/AppSettings.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTimer>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// "--screenshot FILE": a debugging aid that saves a picture of the window once the page has had time to
// draw, then quits.
std::optional<QString> screenshotPath(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--screenshot"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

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

// A logout or Ctrl+C in the terminal ends Velt like closing its window, so the last typing is written.
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    (void)::write(g_signalPipe[1], &byte, 1);
}

void closeOnQuitSignals(QWidget &window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        (void)::read(g_signalPipe[0], &byte, 1);
        window.close();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    // AI tools and web helpers run as children; a closed pipe must not end the app.
    std::signal(SIGPIPE, SIG_IGN);
    // The web engine's sandbox refuses to start as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    EditorController::registerScheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velt"));
    QApplication::setOrganizationName(QStringLiteral("Velt"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    const LaunchOptions options = LaunchOptions::parse(app.arguments(), QDir::homePath());
    const QString root = options.library.value_or(AppSettings::libraryRoot());
    QDir().mkpath(root);

    // The controller outlives the feature objects that call into it.
    EditorController editor(root);
    AppModel model(root, &editor);
    QApplication::setPalette(MainWindow::paletteFor(model.window().palette()));
    // Files and web or mail addresses open with the desktop's handlers.
    const auto openWithDesktop = [](const QString &target) {
        QProcess::startDetached(QStringLiteral("xdg-open"), {target});
    };
    QObject::connect(&model.pageActions(), &PageActions::fileOpenRequested, &app, openWithDesktop);
    QObject::connect(&model.pageActions(), &PageActions::webLinkOpenRequested, &app, openWithDesktop);
    MainWindow window(model, editor.webView());
    window.show();
    closeOnQuitSignals(window);
    if (options.sample)
        model.library().whenLibraryLoaded(&model, [&model] { createSampleNotebook(model.operations(), model.editor()); });

    if (const std::optional<QString> shot = screenshotPath(app.arguments())) {
        QTimer::singleShot(8000, &window, [&window, path = *shot] {
            saveScreenshot(window, path);
            QApplication::quit();
        });
    }
    return app.exec();
}
