#pragma once

#include "App/Shell/VeltMigration.h"

#include <QSize>
#include <QString>

#include <optional>

class AppModel;
struct LaunchOptions;

// The application's windows, each opened by its identifier and never twice: asking for an open one brings
// it to the front. The main window opens at launch; the others when a feature asks for them.
struct WindowScene {
    QString id;
    QString title;
    QSize defaultSize;
    QSize minimumSize; // empty: the content's own minimum
    bool operator==(const WindowScene &) const = default;
};

namespace AppScenes {

inline const QString mainWindow = QStringLiteral("main");

// The identifiers in the order the application declares them: "main", "connect-ai", "onboarding",
// "transcript", "bring-notes".
QList<WindowScene> all();
// Nothing for an identifier the application does not know.
std::optional<WindowScene> scene(const QString &id);

// What the main window does once it has appeared: shows what the launch migration said (an alert when a
// move failed, else the status line) and makes the sample notebook for "--sample" once the library has
// loaded, or says in the status line why it did not. Never fails; runs on the main thread.
void mainWindowAppeared(AppModel &model, const std::optional<VeltMigration::LaunchResult> &migration,
                        const LaunchOptions &options);

// A later start asked for another library than the one open: the running Velt keeps its library and says
// so in the status line. Nothing when it asked for none or for this one.
std::optional<QString> libraryOfLaterStart(const LaunchOptions &later, const QString &openRoot);

// The status line's sentence for "--sample" on a library that already has notebooks.
QString sampleSkipped();

} // namespace AppScenes
