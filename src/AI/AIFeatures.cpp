#include "AI/AIFeatures.h"

#include "AI/AskNotes/ClaudeSearch.h"
#include "AI/AskNotes/NotesSummarizer.h"
#include "AI/CleanView/LayerChoice.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "AI/Feedback/FeedbackProvider.h"
#include "AI/FollowThrough/RecordedCallQuestions.h"
#include "AI/FollowThrough/RecordingSummarizer.h"
#include "AI/FollowThrough/RecapSharer.h"
#include "AI/FollowThrough/FollowUpDrafter.h"
#include "AI/Links/LinksEngine.h"
#include "AI/Onboarding/NotesTour.h"
#include "AI/Panel/RemovedPacks.h"
#include "AI/Proactive/ActionItemTodos.h"
#include "AI/Proactive/AdviceFinishing.h"
#include "AI/Proactive/CleanAcceptor.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/PassPrompts.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Recording/RecordingController.h"
#include "AI/Research/ResearchEngine.h"
#include "AI/Research/ResearchKindRules.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ConnectHelpStart.h"
#include "AI/Settings/AISettingsController.h"
#include "AI/Setup/AISetupController.h"
#include "App/Core/AppServices.h"
#include "App/Feedback/CrashReporter.h"
#include "App/Core/Lifecycle.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/PageActions.h"
#include "App/Shell/AppModel.h"

AIFeatures::AIFeatures(AppModel &model, AppServices &services, ClaudeService::SessionFactory sessions,
                       QObject *parent)
    : QObject(parent), m_model(model), m_services(services)
{
    m_service = new AIService(model, services, std::move(sessions), this);
    m_settings = new AISettingsController({m_service->claude(), services.prefs, services.messages, services.commands,
                                           services.transport, m_service->aiKeys(), services.scenes}, this);
    m_cleanVersion = new CleanVersionFeature(model, services.commands, this);
    m_engine = new ProactiveEngine(model, m_service->claude(), m_cleanVersion->files(), this);
    m_engine->setResults({.finish = &AIFeatures::finishedByRule,
                          .writeActionItems =
                              [todos = &m_cleanVersion->todos()](const QString &pageID, const QList<ActionItem> &items) {
                                  todos->writeActionItems(pageID, items);
                              },
                          // The clean-version feature writes every page's rows again after a reconcile.
                          .syncActionItems = {}});
    // An accept waits for the pass writing the clean version, and the whole of a version cut short is never
    // taken for the whole note.
    CleanAcceptor &acceptor = m_cleanVersion->acceptor();
    acceptor.updating = [engine = m_engine](const QString &pageID) { return engine->isInFlight(pageID); };
    acceptor.longNote = [engine = m_engine](const QString &pageID) { return engine->longNotes().contains(pageID); };
    // Once the library has been read: a notebook's note type that is no longer offered would otherwise stay
    // checked in its menu and steer its pages' passes.
    services.lifecycle.addStartStep(QStringLiteral("removed note types"), [&model] {
        RemovedPacks::clear(model.library().snapshot(), model.operations(), model.messages());
    });
    ConnectHelpStart::add(services.lifecycle, services.transport, services.prefs, services.messages, this);
    m_layers = new LayerChoice(services.prefs, services.commands, this);
    m_recorder = RecordingController::build(model, services, *m_engine, this);
    m_callQuestions = RecordedCallQuestions::build({model, m_service->claude(), *m_engine, *m_recorder}, *m_recorder, this);
    m_summarizer = RecordingSummarizer::build(model, m_service->claude(), *m_engine, *m_recorder, this);
    m_meetings = new MeetingsFeature(model, services, *m_engine, *m_recorder, this);
    m_feedback = new FeedbackFeature(model, services, FeedbackProvider::of(m_service->claude(), services.prefs), {}, this);
    m_crashes = CrashReporter::build(model, services, &m_feedback->outbox(), this);
    m_followUp = FollowUpDrafter::build(model, services, m_service->claude(), *m_engine, this);
    m_recaps = new RecapSharer(model, services, m_service->claude(), *m_engine,
                               [clean = m_cleanVersion](const QString &pageID) { return clean->acceptor().isStale(pageID); }, this);
    m_setup = AISetupController::build(services, *m_service, this);
    NotesTour::install(model, *this);
    model.pageActions().guessKind = &ResearchKindRules::guess;
    m_askNotes = ClaudeSearch::build(model, services, m_service->claude(), this);
    m_notesSummarizer = NotesSummarizer::build(model, m_service->claude(), *m_engine, this);
    m_research = ResearchEngine::build(
        model, services, m_service->claude(), m_service->aiKeys(), *m_callQuestions,
        [acceptor = &m_cleanVersion->acceptor()](const QString &markdown, const QString &pageID) {
            return acceptor->appendSection(markdown, pageID);
        },
        ResearchHosts::fromEnvironment(), this);
    m_links = LinksEngine::build(model, services, m_service->claude(), *m_engine, m_service->aiKeys(), *m_callQuestions,
                                 ResearchHosts::fromEnvironment(), this);
}

PageAdvice AIFeatures::finishedByRule(const PageAdvice &advice, const PassContext &context)
{
    const QString &dataFolder = context.dataFolder;
    PageAdvice out = advice;
    if (context.pageID.isEmpty()) {
        AdviceFinishing::finish(out, nullptr);
        return out;
    }
    const AdviceFinishing::Inputs inputs{
        .title = context.title,
        .body = context.body,
        .heard = context.heard,
        .methodology = context.methodology,
        .stage = context.stage,
        .chosen = context.chosen,
        .dataFolder = dataFolder,
        .instructions = AdviceFinishing::instructionLines(
            dataFolder, {PassPrompts::adviceSystemPrompt(), PassPrompts::subjectSystemPrompt()}),
    };
    AdviceFinishing::finish(out, &inputs);
    return out;
}

AIFeatures::~AIFeatures() = default;
