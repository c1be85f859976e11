#include "UI/Onboarding/OnboardingViews.h"

#include "AI/Onboarding/OnboardingController.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/WindowState.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/LaunchOptions.h"
#include "App/Shell/StartRoutine.h"
#include "UI/BringNotes/BringNotesWindow.h"
#include "UI/MainWindow.h"
#include "UI/Onboarding/GettingStartedChecklist.h"
#include "UI/Onboarding/OnboardingAIScreen.h"
#include "UI/Onboarding/OnboardingScreens.h"
#include "UI/Onboarding/OnboardingWindow.h"
#include "UI/ViewHost.h"

#include <QApplication>

namespace OnboardingViews {

OnboardingFrame::ScreenFactory screens(AppModel &model, AIFeatures &ai)
{
    return [&model, &ai](OnboardingController &flow, int step, QWidget *parent) -> QWidget * {
        switch (OnboardingController::Step(step)) {
        case OnboardingController::Step::ai:
            return makeOnboardingAIScreen(flow, model, ai, parent);
        case OnboardingController::Step::meetings:
            return new OnboardingMeetingsScreen(flow, model.window().palette(), parent);
        case OnboardingController::Step::notes:
            return new OnboardingNotesScreen(flow, model.window().palette(), parent);
        }
        return new QWidget(parent);
    };
}

void install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    host.addWindow(sceneID, [&model, &ai, &host]() -> QWidget * {
        const auto makeFlow = [&model, &ai, &host] {
            OnboardingController::Services services = OnboardingController::Services::forApp(model, ai);
            // The notes step chooses its export in the same open panel as Bring Your Notes, over the window
            // the user pressed its button in.
            services.makeNotes = [make = services.makeNotes, main = &host.window()](QObject *parent) {
                BringNotesController *notes = make(parent);
                BringNotesViews::usePickers(*notes, [main] {
                    QWidget *active = QApplication::activeWindow();
                    return active ? active : main;
                });
                return notes;
            };
            return new OnboardingController(std::move(services));
        };
        return new OnboardingWindow(model.window(), makeFlow, screens(model, ai));
    });
    model.commands().add({.id = QStringLiteral("help.gettingStarted"),
                          .title = QStringLiteral("Getting Started…"),
                          .place = {QStringLiteral("Help"), {}, 10},
                          .run = [&host] { host.openWindow(sceneID); }});
    host.install(ViewHost::Place::sidebarBottom,
                 new GettingStartedChecklist(model.prefs(), model.window().palette(),
                                             [&host](const QString &id) { host.openWindow(id); }));
}

void openAtFirstShow(ViewHost &host, AppModel &model, const LaunchOptions &options)
{
    model.lifecycle().addShownStep(QStringLiteral("Getting Started"), [&host, &model, options] {
        if (!StartRoutine::opensGettingStarted(model.prefs(), options))
            return;
        // The main window's show steps run before it is on the screen: a window opened now would be put up
        // first and end behind it, the keyboard in the main window. It opens once that show is over.
        QMetaObject::invokeMethod(
            &host.window(), [&host] { host.openWindow(sceneID); }, Qt::QueuedConnection);
    });
}

} // namespace OnboardingViews
