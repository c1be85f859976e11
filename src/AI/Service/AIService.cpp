#include "AI/Service/AIService.h"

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
        factory = commandLineSessions(host, services.clock);
    m_claude = new ClaudeService({services.prefs, services.clock, services.transport, aiKeys(), host},
                                 std::move(factory), this);
    m_claude->setModel(&model);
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
            AIMigration::removeTaskAppKeys(m_services.secrets);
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
