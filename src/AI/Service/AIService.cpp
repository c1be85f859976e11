#include "AI/Service/AIService.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/HTTPChatSession.h"
#include "AI/Backends/ModelChoice.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/Backends/OllamaWindow.h"
#include "AI/Backends/OnDevice/BuiltInSession.h"
#include "AI/Backends/PassSchemas.h"

#include "AI/AILog.h"
#include "AI/Backends/AICLI.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/ClaudeSession.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/OneShotCLISession.h"
#include "AI/Service/AIMigration.h"
#include "App/Core/AppServices.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/Messages.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Shell/AppModel.h"
#include "Platform/Clock.h"
#include "Platform/KeyFormats.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

namespace {

// The seven accounts of the AI keyring that may hold a key: the web search key and one per preset.
QStringList keyAccounts()
{
    QStringList accounts{QStringLiteral("websearch")};
    for (const OpenAIPreset &preset : OpenAIPreset::all())
        accounts.append(AIKeys::account(preset));
    return accounts;
}

} // namespace

ClaudeService::SessionFactory AIService::allSessions(CLIHost host, Clock &clock, HTTPTransport &transport, Prefs &prefs)
{
    ClaudeService::SessionFactory tools = commandLineSessions(host, clock);
    // One memory of warm-ups for all the sessions made here: the roles of a pass often share a model.
    auto warmUps = std::make_shared<HTTPChatSession::WarmUps>();
    return [tools, &clock, &transport, &prefs, warmUps](const SessionSpec &spec) -> std::shared_ptr<AISession> {
        switch (spec.provider) {
        case AIProviderKind::ollama:
        case AIProviderKind::openAICompatible: {
            HTTPChatSession::Setup setup;
            const bool ollama = spec.provider == AIProviderKind::ollama;
            if (ollama)
                setup.api = HTTPChatSession::Ollama{QUrl(spec.address)};
            else
                setup.api = HTTPChatSession::OpenAI{QUrl(spec.address), spec.key};
            setup.model = spec.model;
            setup.systemPrompt = spec.systemPrompt;
            setup.profile = spec.profile;
            setup.providerName = spec.providerName;
            setup.statusName = spec.statusName;
            setup.timeout = spec.timeout;
            setup.warmUps = warmUps;
            if (spec.schema) {
                setup.schema = spec.schema->json;
                if (!ollama)
                    setup.structured = StructuredOutput::forPreset(AIConfig(prefs).openAIPreset().id);
            }
            if (ollama) {
                // The window as large as the input needs and this machine can hold for the model.
                setup.contextCap = int(OllamaWindow::cap(spec.model, OllamaUpgrade::physicalMemory()));
                setup.sizeWindow = [](qint64 inputChars, bool pass, int cap) {
                    const OllamaWindow::Sizes sizes = OllamaWindow::sizes(inputChars, pass, cap);
                    return HTTPChatSession::WindowSizes{int(sizes.ctx), int(sizes.predict), sizes.tooLong};
                };
            }
            return std::make_shared<HTTPChatSession>(std::move(setup), transport, clock, ClaudeTiming::process());
        }
        case AIProviderKind::builtIn: {
            auto session = std::make_shared<BuiltInSession>(spec.systemPrompt, spec.profile);
            if (spec.schema)
                session->setSchema(spec.schema->json, spec.schema->name);
            return session;
        }
        default:
            return tools(spec);
        }
    };
}

ClaudeService::SessionFactory AIService::commandLineSessions(CLIHost host, Clock &clock)
{
    return [host, &clock](const SessionSpec &spec) -> std::shared_ptr<AISession> {
        switch (spec.provider) {
        case AIProviderKind::claudeCode: {
            ClaudeSession::Setup setup{spec.address, spec.model,   spec.systemPrompt,
                                       spec.caps,    spec.extraEnvironment, spec.profile,
                                       spec.statusName};
            return std::make_shared<ClaudeSession>(std::move(setup), host, clock, ClaudeTiming::process());
        }
        case AIProviderKind::codex:
        case AIProviderKind::gemini: {
            OneShotCLISession::Setup setup;
            setup.kind = spec.provider;
            setup.binary = spec.address;
            setup.model = spec.model;
            setup.systemPrompt = spec.systemPrompt;
            setup.profile = spec.profile;
            setup.extraEnvironment = spec.extraEnvironment;
            setup.jsonEvents = spec.jsonEvents;
            setup.timeout = spec.timeout;
            setup.statusName = spec.statusName;
            return std::make_shared<OneShotCLISession>(std::move(setup), host, clock);
        }
        default:
            // The HTTP chat and the on-device model come with their own back ends.
            return nullptr;
        }
    };
}

AIService::AIService(AppModel &model, AppServices &services, ClaudeService::SessionFactory factory, QObject *parent)
    : QObject(parent), m_model(model), m_services(services)
{
    CLIHost host = CLIHost::current();
    host.clock = &services.clock;
    if (!factory)
        factory = allSessions(host, services.clock, services.transport, services.prefs);
    m_claude = new ClaudeService({services.prefs, services.clock, services.transport, aiKeys(), host},
                                 std::move(factory), this);
    m_claude->setModel(&model);
    // Each decision reads the catalog in use afresh.
    Prefs *prefs = &services.prefs;
    m_claude->setModelChoice(
        [](const QString &text) { return ModelChoice::isModelMissing(text); },
        [prefs](const AIConnection &connection, const QString &missing) {
            return ModelChoice(*prefs).fallBack(connection, missing);
        },
        [prefs](const AIConnection &connection) { return ModelChoice(*prefs).passModel(connection); });
    m_claude->setApplyModelChoice([prefs](const AIConnection &connection) { return ModelChoice(*prefs).apply(connection); });
    m_claude->setStatusMessageSink(
        [messages = &services.messages](const QString &message) { messages->setStatusMessage(message); });
    KeyFormats::holdKeysOf(KeyFormats::HeldKeys{aiKeys(), keyAccounts()});
    registerWith(services);
}

AIService::~AIService() { KeyFormats::holdKeysOf(std::nullopt); }

void AIService::setClaudePrivate(const QString &notebookID, bool isPrivate)
{
    m_model.operations().setAIPrivateNotebook(notebookID, isPrivate);
    if (isPrivate)
        m_claude->shutdownSessions();
}

KeychainStore AIService::aiKeys() const { return KeychainStore(AIKeys::serviceName(), m_services.secrets); }

void AIService::registerWith(AppServices &services)
{
    services.lifecycle.addStartStep(QStringLiteral("AI clean-ups"), [this] {
        AIMigration::Probes probes;
        CLIHost host = CLIHost::current();
        probes.locate = [host, prefs = &m_services.prefs](AIProviderKind kind) {
            return AICLI::locate(kind, AIConfig(*prefs).cliPath(kind), host).path;
        };
        probes.check = [this](AIProviderKind kind) {
            return m_claude->probe().check(kind).then([](const ProbeResult &result) { return result.status; });
        };
        AIMigration::fillYourAIs(this, m_services.prefs, aiKeys(), probes).then(this, [this] {
            AIMigration::removeWithdrawnPresets(*m_claude, m_services.prefs, aiKeys());
            // Every keyring call is a round trip over the session bus: never on the window's thread.
            OffThread::run(this, [&secrets = m_services.secrets] { AIMigration::removeTaskAppKeys(secrets); }, [] {});
        });
        m_claude->checkStatus();
        followDefaultLater();
    });
    // No child of a session may outlive the application.
    services.lifecycle.addQuitStep(QStringLiteral("AI sessions"), [this] {
        m_follow.cancel();
        m_claude->quit();
    });
}

void AIService::followDefaultLater()
{
    if (m_services.prefs.string(QStringLiteral("ai.provider")) || m_claude->provider() == AIProviderKind::builtIn)
        return;
    m_follow = m_services.clock.schedule(std::chrono::seconds(60), this, [this] {
        m_claude->followDefault();
        followDefaultLater();
    });
}
