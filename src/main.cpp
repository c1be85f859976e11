#include "App/LaunchOptions.h"
#include "Editor/EditorController.h"
#include "UI/StartWindow.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>

int main(int argc, char *argv[])
{
    // AI tools and web helpers run as children; a closed pipe must not end the app.
    std::signal(SIGPIPE, SIG_IGN);
    EditorController::registerScheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velt"));
    QApplication::setOrganizationName(QStringLiteral("Velt"));

    const LaunchOptions options = LaunchOptions::parse(app.arguments(), QDir::homePath());
    QString root = options.library.value_or(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Notes Library"));
    QDir().mkpath(root);

    StartWindow window(root);
    window.show();
    return app.exec();
}
