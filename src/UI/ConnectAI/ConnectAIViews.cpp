/*
 * Puts the Connect-AI window into the host and opens it in different ways. The start request
 * travels through AISetupState, not through openWindow, so a door that wants a certain screen has
 * to store the request first; reopen stores none.
 */
#include "UI/ConnectAI/ConnectAIViews.h"

#include "AI/AIFeatures.h"
#include "AI/Service/AIService.h"
#include "AI/Setup/AIPicker.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/AISetupState.h"
#include "App/Core/WindowState.h"
#include "App/Shell/AppModel.h"
#include "UI/AI/FoundOnThisDevice.h"
#include "UI/ConnectAI/ConnectAIWindow.h"
#include "UI/DesktopOpener.h"
#include "UI/ViewHost.h"

namespace ConnectAIViews {

void install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    // The factory keeps references to the model and the features, so both must live as long as the
    // host can still open this window.
    host.addWindow(sceneID, [&model, &ai] {
        // The window's constructor becomes the controller's parent, so nothing here deletes it.
        AISetupController *controller = AISetupController::build(model.services(), ai.service(), nullptr);
        controller->setOpener([](const QUrl &url) { openWithDesktop(url.toString()); });
        auto found = [&model](AISetupController &setup, QWidget *parent) -> QWidget * {
            return new FoundOnThisDevice(setup, model.prefs(), model.window().palette(), parent);
        };
        return new ConnectAIWindow(controller, model.window(),
                                   {model.prefs(), ai.service().aiKeys(), ai.service().claude(), found});
    });
}

void openAtChoices(ViewHost &host)
{
    // An empty option stands for the choice itself.
    AISetupState::request(std::nullopt);
    host.openWindow(sceneID);
}

void openAt(ViewHost &host, SetupOptionID option)
{
    AISetupState::request(option);
    host.openWindow(sceneID);
}

void reopen(ViewHost &host) { host.openWindow(sceneID); }

bool pick(ViewHost &host, const AIConnection &connection, const YourAIs &yours, ClaudeService &claude)
{
    if (AIPicker::pick(connection, yours, claude))
        return true;
    host.openWindow(sceneID);
    return false;
}

} // namespace ConnectAIViews
