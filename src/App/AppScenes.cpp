/*
 * Lists the app's windows with their titles and sizes, and does the main window's work on
 * appearing: it reports the migration result and, when the launch options ask for it, adds the
 * sample notebook.
 */
#include "App/AppScenes.h"

#include "App/AppModel.h"
#include "App/LaunchOptions.h"
#include "App/LibrarySession.h"
#include "App/Messages.h"
#include "App/SampleNotebook.h"

QList<SceneSpec> AppScenes::all()
{
    return {
        {mainWindow, QStringLiteral("Velt"), {1400, 880}, {910, 560}},
        {QStringLiteral("connect-ai"), QStringLiteral("Connect your AI"), {860, 620}, {}},
        {QStringLiteral("onboarding"), QStringLiteral("Getting Started"), {880, 680}, {}},
        {QStringLiteral("transcript"), QStringLiteral("Transcript"), {420, 560}, {}},
        {QStringLiteral("bring-notes"), QStringLiteral("Bring Your Notes"), {880, 640}, {}},
    };
}

std::optional<SceneSpec> AppScenes::scene(const QString &id)
{
    for (const SceneSpec &spec : all())
        if (spec.id == id)
            return spec;
    return std::nullopt;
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
        // A failed migration is reported even when its text is empty; a successful one only when
        // it has something to say.
        if (migration->failed)
            model.messages().showError(text);
        else if (!text.isEmpty())
            model.messages().setStatusMessage(text);
    }
    if (options.sample) {
        // Waits for the library, because the skipped message depends on which notebooks are
        // already there. The lambda holds the model by reference, so the model must outlive the
        // wait.
        model.library().whenLibraryLoaded(&model, [&model] {
            if (!createSampleNotebook(model.operations(), model.editor()))
                model.messages().setStatusMessage(sampleSkipped());
        });
    }
}
