/*
 * Describes the main window to the scene registry and carries out what a launch asks for once that
 * window is up. mainWindowAppeared() reports the migration at once but leaves the sample until the
 * library has loaded; the two functions returning sentences only compose text and show nothing
 * themselves.
 */
#include "App/Shell/AppScenes.h"

#include "App/Core/AppServices.h"
#include "App/Core/SceneRegistry.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/LaunchOptions.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"

#include <QDir>

void AppScenes::registerWith(AppServices &services)
{
    services.scenes.add({mainWindow, QStringLiteral("Velt"), {1400, 880}, {910, 560}});
}

std::optional<QString> AppScenes::libraryOfLaterStart(const LaunchOptions &later, const QString &openRoot)
{
    // Cleaning makes "/a/Notes/" and "/a/Notes" count as the same library.
    if (!later.library || QDir::cleanPath(*later.library) == QDir::cleanPath(openRoot))
        return std::nullopt;
    return QStringLiteral("Velt is already open on %1. To open %2, quit Velt and start it again.")
        .arg(VeltMigration::display(openRoot), VeltMigration::display(*later.library));
}

QString AppScenes::sampleSkipped()
{
    return QStringLiteral("The library already has notebooks, so Velt did not add the sample notebook.");
}

void AppScenes::mainWindowAppeared(AppModel &model, const std::optional<VeltMigration::LaunchResult> &migration,
                                   const LaunchOptions &options)
{
    if (migration) {
        const QString text = migration->text();
        // A failure is shown whatever its text, while a migration that went well with nothing to
        // say stays silent.
        if (migration->failed)
            model.messages().showError(text);
        else if (!text.isEmpty())
            model.messages().setStatusMessage(text);
    }
    if (options.sample) {
        // The notebooks are looked at inside the callback because a snapshot taken before the load
        // couldn't tell an empty library from an unread one.
        model.library().whenLibraryLoaded(&model, [&model] {
            // Only a library without notebooks gets it: the sample must never land among the user's own.
            if (!model.library().snapshot().notebooks.isEmpty()) {
                // Said while the window is still coming up, when the user may not be looking yet.
                model.messages().setStatusMessage(sampleSkipped(), Messages::StatusKind::untilDismissed);
                return;
            }
            model.createSampleNotebook();
        });
    }
}
