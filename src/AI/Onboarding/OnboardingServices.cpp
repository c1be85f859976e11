/*
 * Connects the Getting Started flow and the notes tour to the running application. Each forApp
 * fills a struct of callbacks that look up the live objects when called, so the flow and the tour
 * see current state and not the state at set-up time. The small helpers at the top serve both
 * structs, which keeps the two behaving alike when they open a page or show the sample. install
 * hangs the example tour on the page actions, where each run creates its own tour object.
 */
#include "AI/AIFeatures.h"
#include "AI/Backends/AIConnection.h"
#include "AI/CleanView/LayerChoice.h"
#include "AI/Meetings/MeetingPrompt.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "AI/Onboarding/NotesTour.h"
#include "AI/Onboarding/OnboardingController.h"
#include "AI/Onboarding/OnboardingCopy.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/AISetupController.h"
#include "App/Core/AppServices.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Import/BringNotesController.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/DemoNote.h"
#include "App/Operations/PageActions.h"
#include "App/Operations/SampleNotebooks.h"
#include "App/Shell/AppModel.h"
#include "Platform/OffThread.h"

#include <QDesktopServices>

namespace {

bool aiReady(ClaudeService &claude) { return std::holds_alternative<ClaudeCLI::Ready>(claude.status()); }

std::optional<QString> openPageOf(AppModel &model)
{
    const auto &open = model.editor().openPage();
    return open ? std::optional<QString>(open->id) : std::nullopt;
}

void openOnly(AppModel &model, const QString &pageID) { model.editor().openPageByID(pageID, false, std::nullopt); }

void splitLayers(AIFeatures &ai) { ai.layers().setMode(LayerMode::split); }

// Only the page's id is passed on, so callers hold no copy of the page that could go stale. An
// empty result stays empty through the chain.
QFuture<std::optional<QString>> sampleIn(AppModel &model)
{
    return DemoNote::ensure(model.operations(), model.clock()).then([](std::optional<PageInfo> page) {
        return page ? std::optional<QString>(page->id) : std::nullopt;
    });
}

// The id is looked up again in the current library, since the page may have gone after the sample
// was made. An unknown id does nothing.
void showSampleIn(AppModel &model, const QString &pageID)
{
    const LibrarySnapshot &library = model.library().snapshot();
    const auto page = library.pagesByID.constFind(pageID);
    if (page != library.pagesByID.constEnd())
        DemoNote::show(*page, model.editor(), model.window(), model.commands());
}

} // namespace

// The callbacks capture the model, the AI features and the Claude service by reference, so all
// three must outlive the returned struct and every copy of it.
OnboardingController::Services OnboardingController::Services::forApp(AppModel &model, AIFeatures &ai)
{
    ClaudeService &claude = ai.service().claude();
    Services services;
    services.prefs = &model.prefs();
    // Neither a store build nor an on-device model exists on this platform.
    services.appStore = false;
    services.builtInAvailable = false;
    services.provider = [&claude]() -> std::optional<AIProviderKind> { return claude.provider(); };
    // The service and the preferences are read anew on each call, so the name follows a change of
    // provider or preset.
    services.aiName = [&claude, &model] { return OnboardingCopy::name(OnboardingCopy::Service::of(claude, model.prefs())); };
    services.ready = [&claude] { return aiReady(claude); };
    services.checkStatusNow = [&claude] { return claude.checkStatusNow(); };
    services.isPrivate = [&claude](const QString &pageID) { return claude.isPrivate(pageID); };
    services.activateBuiltIn = [&ai, &model, &claude] {
        YourAIs(model.prefs(), ai.service().aiKeys()).activate(AIConnection::builtIn(), claude);
    };
    // The pass's bool is dropped to fit the void future: whoever waits on it learns that the pass
    // ended, not how it went. The tour's version below keeps the bool.
    services.firstPass = [&ai](const QString &pageID) {
        return ai.engine().pass(pageID, PassTrigger::manual).then([](bool) {});
    };
    services.turnOnMeetings = [&ai]() -> QFuture<bool> {
        // The meetings object is the context, so the continuation runs on its thread and is not
        // run once it is destroyed. The continuation itself returns a future, and unwrap flattens
        // the two, so the caller's future finishes only when setEnabled's does. Without a prompt
        // the answer is false.
        return ai.meetings().madePrompt().then(&ai.meetings(), [](MeetingPrompt *prompt) {
            return prompt ? prompt->setEnabled(true) : QtFuture::makeReadyFuture(false);
        }).unwrap();
    };
    services.openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.hasPages = [&model] { return !model.library().snapshot().pagesByID.isEmpty(); };
    services.openPageID = [&model] { return openPageOf(model); };
    services.openPage = [&model](const QString &pageID) { openOnly(model, pageID); };
    services.offerExample = [&model](const QString &pageID) { model.pageActions().offerExample(pageID); };
    services.showAdvice = [&model] { model.window().showAdvice(); };
    services.showSplit = [&ai] { splitLayers(ai); };
    services.startFreshBlank = [&model] { return model.startFresh(FreshStart::blank); };
    services.ensureSample = [&model] { return sampleIn(model); };
    services.showSample = [&model](const QString &pageID) { showSampleIn(model, pageID); };
    // The snapshot is taken when the page is asked for, so pages imported during the flow can be
    // considered.
    services.pickPage = [&model](const std::optional<QString> &preferNotebook) {
        return NotesTour::pickPage(&model, model.library().snapshot(), preferNotebook)
            .then([](std::optional<PageInfo> page) {
                return page ? std::optional<QString>(page->id) : std::nullopt;
            });
    };
    services.makeSetup = [&model, &ai](QObject *parent) {
        return AISetupController::build(model.services(), ai.service(), parent);
    };
    services.makeNotes = [&model](QObject *parent) { return model.makeBringNotes(parent); };
    return services;
}

// The same lifetime rule holds as for the flow's services: the captured references must stay valid
// as long as the tour uses these callbacks.
NotesTour::Peers NotesTour::Peers::forApp(AppModel &model, AIFeatures &ai)
{
    ClaudeService &claude = ai.service().claude();
    Peers peers;
    // A lambda without a declared return type returns by value, so this hands out a copy of the
    // snapshot, not a reference into the library.
    peers.snapshot = [&model] { return model.library().snapshot(); };
    peers.isPrivate = [&claude](const QString &pageID) { return claude.isPrivate(pageID); };
    peers.ready = [&claude] { return aiReady(claude); };
    peers.openPageID = [&model] { return openPageOf(model); };
    peers.openPage = [&model](const QString &pageID) { openOnly(model, pageID); };
    peers.showSplit = [&ai] { splitLayers(ai); };
    peers.pass = [&ai](const QString &pageID) { return ai.engine().pass(pageID, PassTrigger::manual); };
    // Text is returned only while the engine's state is failed, so a message belonging to another
    // state is not mistaken for a failure.
    peers.passFailure = [&ai]() -> std::optional<QString> {
        const EngineState &state = ai.engine().state();
        return state.kind == EngineState::Kind::failed ? std::optional<QString>(state.text) : std::nullopt;
    };
    peers.ensureSample = [&model] { return sampleIn(model); };
    peers.showSample = [&model](const QString &pageID) { showSampleIn(model, pageID); };
    return peers;
}

void NotesTour::install(AppModel &model, AIFeatures &ai)
{
    model.pageActions().runExampleTour = [&model, &ai]() -> QFuture<PageActions::ExampleTour> {
        // The model is the parent, so a tour still under way is deleted with it at the latest.
        auto *tour = new NotesTour(Peers::forApp(model, ai), &model);
        tour->prepare(std::nullopt, true);
        return OffThread::then(tour, tour->accept(), [tour] {
            // deleteLater only queues the deletion for the event loop, so the tour is still alive
            // when the next statement reads its page id and problem.
            tour->deleteLater();
            return PageActions::ExampleTour{tour->pageID(), tour->problem()};
        });
    };
}
