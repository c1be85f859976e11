#include "AI/Service/ClaudeService.h"

#include "AI/AILog.h"
#include "AI/Backends/AICLI.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/BuiltInAI.h"
#include "AI/Backends/HTTPChatSession.h"
#include "AI/Service/AIDetector.h"
#include "AI/Service/MainThreadOutcome.h"
#include "AI/Service/YourAIs.h"
#include "Platform/OffThread.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Platform/Clock.h"
#include "Platform/Graphemes.h"
#include "Platform/Overloaded.h"
#include "Platform/KeyFormats.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"

#include <QPromise>
#include <QUrl>

#include <cmath>

namespace {

void letGo(std::shared_ptr<AISession> session);

template <class T>
bool holds(const ClaudeCLI::Status &status)
{
    return std::holds_alternative<T>(status);
}

QString profileName(SessionProfile profile)
{
    switch (profile) {
    case SessionProfile::chat: return QStringLiteral("chat");
    case SessionProfile::pass: return QStringLiteral("pass");
    case SessionProfile::research: return QStringLiteral("research");
    }
    return {};
}

// A reset time further ahead than this is a back end's mistake, not a pause to keep.
constexpr qint64 longestReset = 7LL * 24 * 3600;
constexpr qint64 usageLimitPause = 1800;

const Setting<bool> everConnected{"aiSetup.everConnected", false};

} // namespace

struct ClaudeService::Pending {
    AIRequest request;
    std::shared_ptr<AISession> session;
    QPromise<ClaudeTurn> promise;
};

ClaudeService::ClaudeService(Setup setup, SessionFactory factory, QObject *parent)
    : QObject(parent), m_prefs(setup.prefs), m_clock(setup.clock), m_aiKeys(setup.aiKeys),
      m_factory(std::move(factory)), m_consent(new AIConsentPrompt(setup.prefs, this)),
      m_probe(new ProviderProbe(setup.prefs, setup.clock, setup.transport, setup.aiKeys, setup.host, this)),
      m_provider(AIConfig(setup.prefs).provider())
{
    // The address, key and consent of a request are always those the settings hold now.
    connect(&m_prefs, &Prefs::changed, this, [this](const QString &key) {
        if (key.startsWith(QLatin1String("ai.")))
            m_current.reset();
    });
}

ClaudeService::~ClaudeService() = default;

void ClaudeService::setModelChoice(ModelMissing isMissing, ModelFallback fallBack, PassModel passModel)
{
    m_isModelMissing = std::move(isMissing);
    m_fallBack = std::move(fallBack);
    m_passModel = std::move(passModel);
}

void ClaudeService::setModel(AppModel *model) { m_model = model; }

void ClaudeService::showStatusMessage(const QString &message)
{
    if (m_statusSink && m_model)
        m_statusSink(KeyFormats::redactKeys(message));
}

// ---- the request road ------------------------------------------------------------------------------------

QFuture<ClaudeTurn> ClaudeService::run(AIRequest request)
{
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    pending->promise.start();
    QFuture<ClaudeTurn> future = pending->promise.future();
    const auto refuse = [&](const ClaudeFailure &failure) {
        pending->promise.setException(std::make_exception_ptr(ClaudeFailureError(failure, statusName())));
        pending->promise.finish();
        return future;
    };
    const AIRequest &r = pending->request;

    if (!holds<ClaudeCLI::Ready>(m_status)) {
        if (m_provider != AIProviderKind::claudeCode)
            return refuse(ClaudeFailure::Other{statusMessage()});
        if (holds<ClaudeCLI::NotLoggedIn>(m_status))
            return refuse(ClaudeFailure::NotLoggedIn{});
        return refuse(ClaudeFailure::NotInstalled{});
    }
    if (isBlocked() && (r.proactive || (m_blockReason && m_blockReason->contains(QLatin1String("usage limit")))))
        return refuse(ClaudeFailure::Other{
            m_blockReason.value_or(providerName() + QStringLiteral(" is paused for a moment."))});
    const Current &now = current();
    if (!allowedNow(now)) {
        try {
            AIConsent::require(now.party, !r.proactive, m_prefs, m_consent);
        } catch (const ClaudeFailureError &refused) {
            return refuse(refused.failure());
        }
    }
    pending->session = pooledSession(r.model, r.systemPrompt, r.profile, r.schema, r.owner);
    if (!pending->session)
        return refuse(ClaudeFailure::Other{statusMessage()});
    ++m_running[pending->session.get()];
    ask(pending, r.prompt, false);
    return future;
}

void ClaudeService::ask(const std::shared_ptr<Pending> &pending, const QString &prompt, bool repairing)
{
    const std::shared_ptr<AISession> session = pending->session;
    AISession::DeltaHandler onDelta = pending->request.onDelta ? pending->request.onDelta : [](const QString &) {};
    QFuture<ClaudeTurn> turn;
    try {
        turn = session->ask(prompt, std::move(onDelta));
    } catch (...) {
        return failRequest(pending, std::current_exception());
    }
    MainThreadOutcome::onOwnerThread(
        this, turn, [this, pending, repairing](std::optional<ClaudeTurn> answer, std::exception_ptr error) {
            if (error)
                return failRequest(pending, error);
            const AIRequest &r = pending->request;
            if (!r.validate)
                return judged(pending, repairing, *answer, std::nullopt);
            if (!r.validateOffThread)
                return judged(pending, repairing, *answer, r.validate(answer->text));
            // A long reply takes more than a frame to check: it is checked on the pool over its copy.
            OffThread::run(
                this, [validate = r.validate, text = answer->text] { return validate(text); },
                [this, pending, repairing, answer = *answer](std::optional<QString> problem) {
                    judged(pending, repairing, answer, problem);
                });
        });
}

void ClaudeService::judged(const std::shared_ptr<Pending> &pending, bool repairing, const ClaudeTurn &answer,
                           const std::optional<QString> &problem)
{
    const AIRequest &r = pending->request;
    if (problem) {
        if (repairing)
            return failRequest(
                pending, std::make_exception_ptr(ClaudeFailureError(
                             ClaudeFailure::Other{providerName() +
                                                  QStringLiteral("'s reply couldn't be used, even after asking again: ") +
                                                  *problem},
                             statusName())));
        if (r.onRepair)
            r.onRepair();
        const std::optional<QString> original = pending->session->hasMemory() ? std::nullopt : std::optional<QString>(r.prompt);
        return ask(pending, repairPrompt(original, answer.text, *problem), true);
    }
    recordSuccess();
    endRequest(pending->session);
    pending->promise.addResult(answer);
    pending->promise.finish();
}

void ClaudeService::failRequest(const std::shared_ptr<Pending> &pending, std::exception_ptr error)
{
    std::exception_ptr thrown = error;
    try {
        std::rethrow_exception(error);
    } catch (const ClaudeFailureError &failed) {
        const ClaudeFailure &failure = failed.failure();
        if (m_provider == AIProviderKind::builtIn && !BuiltInAI::isAvailable(BuiltInAI::availability()) &&
            holds<ClaudeCLI::Ready>(m_status))
            checkStatus();
        record(failure, pending->request.quietLimits);
        if (const auto *other = std::get_if<ClaudeFailure::Other>(&failure.value)) {
            if (const std::optional<qint64> hours = HTTPChatSession::usedUpForTodayHours(other->text))
                m_usedUpUntil.insert(pending->request.model, m_clock.now().addSecs(*hours * 3600));
            if (m_isModelMissing && m_fallBack && m_isModelMissing(other->text))
                if (const std::optional<QString> notice = m_fallBack(currentConnection(), pending->request.model))
                    showStatusMessage(*notice);
        }
        if (failure.is<ClaudeFailure::NotLoggedIn>() && m_provider != AIProviderKind::claudeCode) {
            const QString message = statusMessage();
            thrown = std::make_exception_ptr(ClaudeFailureError(
                ClaudeFailure::Other{message.isEmpty() ? failed.sentence() : message}, statusName(), failed.details()));
        }
    } catch (...) {
        // Not a failure of the AI: handed on as it came.
    }
    endRequest(pending->session);
    pending->promise.setException(thrown);
    pending->promise.finish();
}

void ClaudeService::endRequest(const std::shared_ptr<AISession> &session)
{
    const auto found = m_running.find(session.get());
    const qint64 left = (found == m_running.end() ? 1 : *found) - 1;
    if (left > 0) {
        *found = left;
        return;
    }
    if (found != m_running.end())
        m_running.erase(found);
    if (std::shared_ptr<AISession> retired = m_retired.take(session.get()))
        letGo(std::move(retired));
}

std::shared_ptr<AISession> ClaudeService::session(const QString &model, const QString &systemPrompt,
                                                  SessionProfile profile, const std::optional<PassSchema> &schema,
                                                  const std::optional<QString> &owner)
{
    if (!holds<ClaudeCLI::Ready>(m_status) && !holds<ClaudeCLI::NotLoggedIn>(m_status))
        return nullptr;
    const Current &now = current();
    if (!allowedNow(now)) {
        try {
            AIConsent::require(now.party, false, m_prefs, m_consent);
        } catch (const ClaudeFailureError &) {
            return nullptr;
        }
    }
    return pooledSession(model, systemPrompt, profile, schema, owner);
}

std::shared_ptr<AISession> ClaudeService::pooledSession(const QString &model,
                                                        const QString &systemPrompt, SessionProfile profile,
                                                        const std::optional<PassSchema> &schema,
                                                        const std::optional<QString> &owner)
{
    const QString key = poolKey(model, systemPrompt, profile, schema, owner.has_value());
    if (owner) {
        const auto pooled = m_sessions.find(key);
        if (pooled != m_sessions.end()) {
            const auto recorded = m_sessionOwner.constFind(key);
            if (recorded == m_sessionOwner.cend() || *recorded != *owner) {
                const std::shared_ptr<AISession> replaced = *pooled;
                m_sessions.erase(pooled);
                retire(replaced);
            }
        }
        m_sessionOwner.insert(key, *owner);
    }
    if (const auto pooled = m_sessions.constFind(key); pooled != m_sessions.cend())
        return *pooled;
    std::shared_ptr<AISession> made = makeSession(model, systemPrompt, profile, schema, owner);
    if (made)
        m_sessions.insert(key, made);
    return made;
}

const ClaudeService::Current &ClaudeService::current() const
{
    if (m_current)
        return *m_current;
    const AIConfig config(m_prefs);
    const AIConnection connection = AIConnection::active(config);
    QString address;
    switch (m_provider) {
    case AIProviderKind::ollama:
        address = config.ollamaHost();
        break;
    case AIProviderKind::openAICompatible:
        address = config.openAIBaseURL();
        break;
    case AIProviderKind::builtIn:
        address = QStringLiteral("on-device");
        break;
    default:
        // A tool's path is what its probe found.
        address = std::visit(Overloaded{[](const ClaudeCLI::Ready &ready) -> QString { return ready.path; },
                                        [](const ClaudeCLI::NotLoggedIn &signedOut) -> QString { return signedOut.path; },
                                        [](const auto &) -> QString { return QString(); }},
                             m_status);
        break;
    }
    const ConsentParty party = ConsentParty::of(connection, m_prefs);
    const std::optional<QString> consentKey = AIConsent::key(party);
    m_current = Current{connection,
                        party,
                        consentKey,
                        !consentKey || m_prefs.boolean(*consentKey).value_or(false),
                        address,
                        toRaw(m_provider) + u'|' + address + u'|'};
    return *m_current;
}

bool ClaudeService::allowedNow(const Current &now) const
{
    // Consent is a setting too ("ai.consent…"): a change of it drops what was worked out.
    return now.allowed;
}

QString ClaudeService::poolKey(const QString &model, const QString &systemPrompt, SessionProfile profile,
                               const std::optional<PassSchema> &schema, bool owned) const
{
    QString key = current().keyStart;
    key += model;
    key += u'|';
    key += QString::number(qint64(qHash(systemPrompt, size_t(0))));
    key += u'|';
    key += profileName(profile);
    key += u'|';
    if (schema)
        key += schema->name;
    if (owned)
        key += QStringLiteral("|note");
    return key;
}

std::shared_ptr<AISession> ClaudeService::makeSession(const QString &model, const QString &systemPrompt,
                                                      SessionProfile profile,
                                                      const std::optional<PassSchema> &schema,
                                                      const std::optional<QString> &owner)
{
    SessionSpec spec;
    spec.provider = m_provider;
    spec.address = current().address;
    spec.model = model;
    spec.systemPrompt = systemPrompt;
    spec.profile = profile;
    spec.schema = schema;
    spec.owner = owner;
    spec.caps = m_caps;
    spec.extraEnvironment = m_extraEnvironment;
    spec.providerName = providerName();
    spec.statusName = statusName();
    const bool research = profile == SessionProfile::research;
    switch (m_provider) {
    case AIProviderKind::claudeCode:
        spec.timeout = std::chrono::seconds(research ? 600 : 180);
        break;
    case AIProviderKind::codex:
    case AIProviderKind::gemini:
        spec.jsonEvents = m_cliJSON.value(m_provider, false);
        spec.timeout = std::chrono::seconds(research ? 600 : 300);
        break;
    case AIProviderKind::ollama:
    case AIProviderKind::openAICompatible: {
        const QUrl url(spec.address, QUrl::StrictMode);
        if (spec.address.isEmpty() || !url.isValid() || url.scheme().isEmpty())
            return nullptr;
        // Read with the address, from the same settings: the key goes only where it was saved for.
        if (m_provider == AIProviderKind::openAICompatible)
            spec.key = AIKeys(m_aiKeys).key(AIConfig(m_prefs).openAIPreset());
        spec.timeout = std::chrono::seconds(180);
        break;
    }
    case AIProviderKind::builtIn:
        break;
    }
    return m_factory ? m_factory(spec) : nullptr;
}

namespace {

// An HTTP session ends by waiting on its own thread and then for that thread to end: waits a busy machine
// stretches to a second, so it ends on the pool, which takes the last reference. A session of another kind may own
// children of this thread and ends here.
void letGo(std::shared_ptr<AISession> session)
{
    if (!std::dynamic_pointer_cast<HTTPChatSession>(session)) {
        session->shutdown();
        return;
    }
    workPool().start([session = std::move(session)]() mutable {
        session->shutdown();
        session.reset();
    });
}

} // namespace

void ClaudeService::retire(const std::shared_ptr<AISession> &session)
{
    if (m_running.value(session.get(), 0) > 0)
        m_retired.insert(session.get(), session);
    else
        letGo(session);
}

void ClaudeService::forgetSession(const QString &model, const QString &systemPrompt, SessionProfile profile,
                                  const std::optional<PassSchema> &schema)
{
    if (!holds<ClaudeCLI::Ready>(m_status) && !holds<ClaudeCLI::NotLoggedIn>(m_status))
        return;
    if (const std::shared_ptr<AISession> forgotten = m_sessions.take(poolKey(model, systemPrompt, profile, schema, false)))
        retire(forgotten);
}

void ClaudeService::shutdownSessions()
{
    // Retired sessions still answering end too: otherwise a quit would leave their children running.
    const auto pooled = std::exchange(m_sessions, {});
    const auto retired = std::exchange(m_retired, {});
    for (const std::shared_ptr<AISession> &session : pooled)
        session->shutdown();
    for (const std::shared_ptr<AISession> &session : retired)
        session->shutdown();
}

void ClaudeService::quit()
{
    shutdownSessions();
    for (const std::shared_ptr<AISession> &session : std::exchange(m_testSessions, {}))
        session->shutdown();
}

QString ClaudeService::repairPrompt(const std::optional<QString> &original, const QString &reply,
                                    const QString &problem)
{
    QString text;
    if (original)
        text += *original + QStringLiteral("\n\n<your-previous-reply>\n") + Graphemes::first(reply, 3000) +
                QStringLiteral("\n</your-previous-reply>\n");
    text += QStringLiteral("<repair>Your ") + (original ? QStringLiteral("previous ") : QStringLiteral("last ")) +
            QStringLiteral("reply couldn't be used: ") + problem +
            QStringLiteral(". Reply again to the request, following the required format exactly, with nothing "
                           "else.</repair>");
    return text;
}

// ---- consent and private notebooks -------------------------------------------------------------------------

ConsentParty ClaudeService::currentParty() const { return current().party; }

bool ClaudeService::isPrivate(const QString &pageID) const
{
    if (!m_model)
        return true;
    const LibrarySnapshot &snapshot = m_model->library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    if (page == snapshot.pagesByID.constEnd())
        return true;
    const std::optional<NotebookInfo> notebook = snapshot.notebook(page->sectionID);
    return !notebook || notebook->meta.aiPrivate();
}

// ---- pauses and limits ---------------------------------------------------------------------------------

bool ClaudeService::isBlocked()
{
    if (!m_blockedUntil)
        return false;
    if (*m_blockedUntil > m_clock.now())
        return true;
    setBlocked(std::nullopt, std::nullopt);
    return false;
}

void ClaudeService::setBlocked(const std::optional<QDateTime> &until, const std::optional<QString> &reason)
{
    if (m_blockedUntil == until && m_blockReason == reason)
        return;
    m_blockedUntil = until;
    m_blockReason = reason;
    Q_EMIT pauseChanged();
}

void ClaudeService::setLimitNotice(const std::optional<LimitNotice> &notice)
{
    m_limitNotice = notice;
    Q_EMIT limitNoticeChanged();
}

void ClaudeService::record(const ClaudeFailure &failure, bool quiet)
{
    const QDateTime now = m_clock.now();
    ClaudeFailure spoken = failure;
    const bool pausing = std::visit(
        Overloaded{
            [&](const ClaudeFailure::RateLimited &) {
                m_busyPause = true;
                m_backoffLevel = std::min(m_backoffLevel + 1, 6);
                setBlocked(now.addSecs(qint64(60) << (m_backoffLevel - 1)),
                           statusName().value_or(QStringLiteral("Your AI")) +
                               QStringLiteral(" is busy, trying again in a moment."));
                return true;
            },
            [&](const ClaudeFailure::Unavailable &) {
                m_busyPause = true;
                m_backoffLevel = std::min(m_backoffLevel + 1, 6);
                setBlocked(now.addSecs(qint64(60) << (m_backoffLevel - 1)),
                           statusName().value_or(QStringLiteral("Your AI")) +
                               QStringLiteral(" is down for a moment, trying again shortly."));
                return true;
            },
            [&](const ClaudeFailure::UsageLimit &limit) {
                // A reset further off than any real plan's is a misread time: the pause and both sentences go
                // by the failure without it, so nobody is told to wait for a day a month away.
                ClaudeFailure::UsageLimit near = limit;
                if (near.resetsAt && now.secsTo(*near.resetsAt) > longestReset)
                    near.resetsAt.reset();
                spoken = ClaudeFailure{near};
                setBlocked(near.resetsAt.value_or(now.addSecs(usageLimitPause)), spoken.sentence(statusName()));
                m_busyPause = false;
                return true;
            },
            [&](const ClaudeFailure::NotLoggedIn &) {
                if (const auto *ready = std::get_if<ClaudeCLI::Ready>(&m_status))
                    setStatus(ClaudeCLI::NotLoggedIn{ready->path, ready->version});
                return false;
            },
            [](const auto &) { return false; },
        },
        failure.value);
    if (pausing && !quiet)
        limitHit(m_blockReason.value_or(spoken.sentence(statusName())));
}

void ClaudeService::limitHit(const QString &message)
{
    setLimitNotice(LimitNotice{KeyFormats::redactKeys(message), currentConnection()});
}

void ClaudeService::recordSuccess()
{
    m_backoffLevel = 0;
    if (m_limitNotice && m_limitNotice->from == currentConnection())
        setLimitNotice(std::nullopt);
}

void ClaudeService::liftBusyPause()
{
    if (!m_busyPause || !m_blockedUntil)
        return;
    m_busyPause = false;
    setBlocked(std::nullopt, std::nullopt);
}

bool ClaudeService::isUsedUpToday(const QString &model) const
{
    const auto found = m_usedUpUntil.constFind(model);
    return found != m_usedUpUntil.cend() && *found > m_clock.now();
}

// ---- provider choice and status ----------------------------------------------------------------------------

AIConnection ClaudeService::currentConnection() const { return current().connection; }

bool ClaudeService::statusReady() const { return holds<ClaudeCLI::Ready>(m_status); }

void ClaudeService::setStatus(const ClaudeCLI::Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    m_current.reset();
    Q_EMIT statusChanged();
}

void ClaudeService::setCaps(const ClaudeCLI::Capabilities &caps)
{
    if (m_caps == caps)
        return;
    m_caps = caps;
    Q_EMIT capsChanged();
}

void ClaudeService::setSwitchNotice(const std::optional<QString> &notice)
{
    if (m_switchNotice == notice)
        return;
    m_switchNotice = notice;
    Q_EMIT switchNoticeChanged();
}

void ClaudeService::setProvider(AIProviderKind kind)
{
    m_prefs.remove(QStringLiteral("aiSetup.keptAI"));
    m_prefs.set(QStringLiteral("ai.provider"), toRaw(kind));
    if (m_provider != kind) {
        m_provider = kind;
        m_current.reset();
        Q_EMIT providerChanged();
    }
    setBlocked(std::nullopt, std::nullopt);
    m_backoffLevel = 0;
    setLimitNotice(std::nullopt);
    providerSettingsChanged();
}

bool ClaudeService::followDefault()
{
    if (m_prefs.string(QStringLiteral("ai.provider")))
        return false;
    const AIProviderKind kind = AIConfig(m_prefs).provider();
    if (kind == m_provider)
        return false;
    m_provider = kind;
    m_current.reset();
    Q_EMIT providerChanged();
    providerSettingsChanged();
    return true;
}

void ClaudeService::providerSettingsChanged()
{
    ++m_settingsVersion;
    Q_EMIT settingsVersionChanged();
    setConnectionTest(std::nullopt);
    shutdownSessions();
    checkStatus();
}

void ClaudeService::applyProbe(AIProviderKind kind, const ProbeResult &result)
{
    ClaudeCLI::Status status = result.status;
    if (auto *failed = std::get_if<ClaudeCLI::Failed>(&status))
        failed->sentence = KeyFormats::redact(failed->sentence);
    m_serverModels = result.ollamaModels;
    setStatus(status);
    setCaps(result.caps);
    m_cliJSON.insert(kind, result.jsonEvents);
}

void ClaudeService::checkStatus()
{
    m_serverModels.reset();
    setStatus(ClaudeCLI::Checking{});
    const AIProviderKind kind = m_provider;
    const qint64 version = m_settingsVersion;
    m_probe->check(kind).then(this, [this, kind, version](const ProbeResult &result) {
        // A probe of earlier settings says nothing about the present ones: storing it would let a session
        // carry the new key to the old address.
        if (m_provider != kind || m_settingsVersion != version)
            return;
        if (std::holds_alternative<ClaudeCLI::Ready>(result.status) || !AIConfig(m_prefs).nothingChosen())
            return settleCheck(kind, result);
        // With nothing chosen, a model server already running here is the AI the user has: saying none is
        // connected would send them to download a model it already holds.
        AIDetector(*m_probe, m_prefs, m_aiKeys)
            .ollamaModels()
            .then(this, [this, kind, version, result](const std::optional<QStringList> &models) {
                if (m_provider != kind || m_settingsVersion != version)
                    return;
                if (!models || models->isEmpty() || !AIConfig(m_prefs).nothingChosen())
                    return settleCheck(kind, result);
                qCInfo(lcAI) << "found a local model server with" << models->size() << "models, nothing chosen yet";
                // The models asked are ones the server holds, as when the setup finds it.
                AIConfig config(m_prefs);
                if (!ProviderProbe::hasModel(*models, config.model(AIProviderKind::ollama, AITier::fast)) ||
                    !ProviderProbe::hasModel(*models, config.model(AIProviderKind::ollama, AITier::deep))) {
                    config.setModel(AIProviderKind::ollama, AITier::fast, models->first());
                    config.setModel(AIProviderKind::ollama, AITier::deep, models->first());
                }
                setProvider(AIProviderKind::ollama);
                showStatusMessage(QStringLiteral("Velt found Ollama already set up on this device and will use it."));
            });
    });
}

void ClaudeService::settleCheck(AIProviderKind kind, const ProbeResult &result)
{
    applyProbe(kind, result);
    if (statusReady()) {
        everConnected.write(m_prefs, true);
        YourAIs(m_prefs, m_aiKeys).add(AIConnection::active(AIConfig(m_prefs)));
        if (m_prewarm && m_model)
            m_prewarm();
    } else {
        shutdownSessions();
    }
}

QFuture<void> ClaudeService::checkStatusNow()
{
    const AIProviderKind kind = m_provider;
    const qint64 version = m_settingsVersion;
    return m_probe->check(kind).then(this, [this, kind, version](const ProbeResult &result) {
        if (m_settingsVersion == version)
            applyProbe(kind, result);
    });
}

QString ClaudeService::statusMessage() const
{
    return std::visit(
        Overloaded{
            [](const ClaudeCLI::Ready &) -> QString { return QString(); },
            [](const ClaudeCLI::Failed &failed) -> QString { return failed.sentence; },
            [this](const ClaudeCLI::Checking &) -> QString {
                return QStringLiteral("Checking ") + providerName() + QStringLiteral("…");
            },
            [this](const ClaudeCLI::NotInstalled &) -> QString {
                if (m_provider == AIProviderKind::claudeCode)
                    return ClaudeFailure(ClaudeFailure::NotInstalled{}).sentence(std::nullopt);
                return AICLI::setupHint(m_provider, false);
            },
            [this](const ClaudeCLI::NotLoggedIn &) -> QString {
                if (m_provider == AIProviderKind::claudeCode)
                    return ClaudeFailure(ClaudeFailure::NotLoggedIn{}).sentence(std::nullopt);
                return AICLI::setupHint(m_provider, true);
            },
        },
        m_status);
}

QString ClaudeService::providerName() const
{
    switch (m_provider) {
    case AIProviderKind::claudeCode: return QStringLiteral("Claude");
    case AIProviderKind::codex: return QStringLiteral("Codex");
    case AIProviderKind::gemini: return QStringLiteral("Gemini");
    case AIProviderKind::ollama: return QStringLiteral("Ollama");
    case AIProviderKind::builtIn: return QStringLiteral("Built-in AI");
    case AIProviderKind::openAICompatible: break;
    }
    const AIConfig config(m_prefs);
    const OpenAIPreset preset = config.openAIPreset();
    if (preset.id != QLatin1String("custom"))
        return preset.name;
    const QUrl url(config.openAIBaseURL(), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url.host() : QStringLiteral("OpenAI-compatible");
}

bool ClaudeService::noAIConnected() const
{
    return !std::holds_alternative<ClaudeCLI::Ready>(m_status) && AIConfig(m_prefs).nothingChosen();
}

std::optional<QString> ClaudeService::statusName() const
{
    if (noAIConnected())
        return std::nullopt;
    if (m_provider == AIProviderKind::openAICompatible &&
        AIConfig(m_prefs).openAIPreset().id == QLatin1String("custom"))
        return std::nullopt;
    return providerName();
}

QString ClaudeService::modelInEffect(AITier tier) const
{
    const AIConfig config(m_prefs);
    const QString model = config.model(m_provider, tier);
    if (m_provider != AIProviderKind::ollama || !m_serverModels || m_serverModels->isEmpty() ||
        config.modelStored(m_provider, tier) || ProviderProbe::hasModel(*m_serverModels, model))
        return model;
    return m_serverModels->first();
}

QString ClaudeService::passModel() const
{
    if (m_passModel)
        if (const std::optional<QString> model = m_passModel(AIConnection::active(AIConfig(m_prefs))))
            return *model;
    return modelInEffect(AITier::fast);
}

QString ClaudeService::adviceModel() const
{
    const AIConfig config(m_prefs);
    if (config.provider() == AIProviderKind::openAICompatible && config.openAIPreset().id == QLatin1String("gemini") &&
        !m_prefs.boolean(QStringLiteral("ai.model.chosen.key:gemini")).value_or(false)) {
        const QString deep = config.model(m_provider, AITier::deep);
        if (!isUsedUpToday(deep))
            return deep;
    }
    return passModel();
}
