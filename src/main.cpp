#include "App/Core/AppSettings.h"
#include "App/Shell/LaunchOptions.h"
#include "App/Shell/VeltMigration.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Editor/PageEdits.h"
#include "Platform/CrashWriter.h"
#include "Platform/DesktopKeyring.h"
#include "Platform/Prefs.h"
#include "Platform/SingleInstance.h"
#include "UI/MainWindow.h"
#include "UI/TextEditCommands.h"
#include "UI/VeltApplication.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <unistd.h>

namespace {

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
    // The web engine's sandbox refuses to start as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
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
    EditorController::registerScheme();
    QApplication app(argc, argv);
    VeltApplication::prepare();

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
    Prefs &prefs = Prefs::defaults();
    const auto migration = VeltMigration::forLaunch(options, prefs, DesktopKeyring::shared());
    const QString root = options.library.value_or(migration ? migration->root : AppSettings::libraryRoot(prefs));
    if (!QDir().mkpath(root)) {
        std::fprintf(stderr, "Velt couldn't create the library folder %s; check that you may write there.\n",
                     qPrintable(QDir::toNativeSeparators(root)));
        return 1;
    }

    // The controller outlives the feature objects that call into it.
    EditorController editor(root);
    // After the web engine has started, so that its own start-up leaves the fatal signals to the writer.
    CrashWriter::install();
    VeltApplication velt({options, migration, root}, prefs, &editor, editor.webView(), instance);
    // The Edit menu reaches the page through the web view's own edit actions.
    QObject::connect(&velt.mainWindow().textEdits(), &TextEditCommands::pageEditRequested, editor.webView(),
                     [view = editor.webView()](QKeySequence::StandardKey action) { PageEdits::run(*view, action); });
    return velt.exec();
}
