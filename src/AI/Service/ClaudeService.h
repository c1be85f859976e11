#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Backends/AIProvider.h"
#include "AI/Backends/AISession.h"
#include "AI/Backends/CLIHost.h"
#include "AI/Backends/ClaudeCLI.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/PassSchemas.h"
#include "AI/Service/AIConsent.h"
#include "AI/Service/ChatMessage.h"
#include "AI/Service/ProviderProbe.h"
#include "Platform/KeychainStore.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AIConfig;
class AppModel;
class Clock;
class HTTPTransport;
class Prefs;

// Everything a back end's session is made from. The address and the key are read from the settings at the
// moment the session is made, together, so a key only ever goes to the address it was saved with.
struct SessionSpec {
    AIProviderKind provider = AIProviderKind::openAICompatible;
    // The tool's path, the Ollama server, the endpoint's base URL or "on-device".
    QString address;
    // The chosen preset's key, for an endpoint.
    std::optional<QString> key;
    QString model;
    QString systemPrompt;
    SessionProfile profile = SessionProfile::chat;
    std::optional<PassSchema> schema;
    // The page whose conversation this is.
    std::optional<QString> owner;
    // The command-line tool writes JSON events.
    bool jsonEvents = false;
    CLIHost::Environment extraEnvironment;
    ClaudeCLI::Capabilities caps;
    std::chrono::seconds timeout{180};
    // The AI's name in its sentences.
    QString providerName;
    std::optional<QString> statusName;
};

// One AI request: the prompt, the session it belongs to and what to do with the reply.
struct AIRequest {
    QString prompt;
    QString model;
    QString systemPrompt;
    // Background work: stopped by any pause, and its consent question stays silent after "Not Now".
    bool proactive = false;
    // A pause caused by this request raises no limit notice.
    bool quietLimits = false;
    SessionProfile profile = SessionProfile::chat;
    std::optional<PassSchema> schema;
    std::optional<QString> owner;
    // What is wrong with a reply, or none when it is usable.
    std::function<std::optional<QString>(const QString &reply)> validate;
    // `validate` reads nothing but the reply and its own copies, so it may run on the pool.
    bool validateOffThread = false;
    std::function<void()> onRepair;
    // Pieces of the reply as they stream in, on the session's thread.
    AISession::DeltaHandler onDelta;
};

// The one road of every AI request: readiness, the pause, consent, a pooled session per model, system prompt,
// profile, schema and owning page, one repair round for an unusable reply, and the pauses that busy answers
// and used-up limits bring. Around it the chosen back end and its status, the probe and the connection test,
// and the chat model. Sessions come from a factory, so tests hand in fakes; the back end's address and key
// are read from the current settings whenever a session is made, and a probe's result is dropped when the
// settings changed while it ran.
// Thread: main thread only; every future it returns is fulfilled there, `onDelta` runs on the session's
// thread. Failure: `run` fails its future with a ClaudeFailureError (a session's error of another type passes
// through unchanged); status checks and the connection test never fail, they end in a status or a result.
class ClaudeService : public QObject {
    Q_OBJECT
public:
    using SessionFactory = std::function<std::shared_ptr<AISession>(const SessionSpec &)>;
    // A missing model's fallback (the model choice's): the notice to show, or none.
    using ModelFallback = std::function<std::optional<QString>(const AIConnection &, const QString &missing)>;
    // Whether a failure's text says the model is missing.
    using ModelMissing = std::function<bool(const QString &text)>;
    // The model recommended for passes on a connection, or none.
    using PassModel = std::function<std::optional<QString>(const AIConnection &)>;

    struct Setup {
        Prefs &prefs;
        Clock &clock;
        HTTPTransport &transport;
        // The secret store of the purpose "ai".
        KeychainStore aiKeys;
        CLIHost host;
    };

    struct LimitNotice {
        QString message;
        AIConnection from;
        bool operator==(const LimitNotice &) const = default;
    };

    struct ConnectionTest {
        bool ok = false;
        QString message;
        bool operator==(const ConnectionTest &) const = default;
    };

    ClaudeService(Setup setup, SessionFactory factory, QObject *parent = nullptr);
    ~ClaudeService() override;

    // Seams to the model choice and the rest of the application; each may stay unset.
    void setModelChoice(ModelMissing isMissing, ModelFallback fallBack, PassModel passModel);
    // Applies a connection's model choice as it is activated: the notice to show, or none.
    void setApplyModelChoice(PassModel apply) { m_applyModelChoice = std::move(apply); }
    std::optional<QString> applyModelChoice(const AIConnection &connection) const
    {
        return m_applyModelChoice ? m_applyModelChoice(connection) : std::nullopt;
    }
    // Where a model's notice is shown (the status line), while the application model lives.
    void setStatusMessageSink(std::function<void(const QString &)> sink) { m_statusSink = std::move(sink); }
    void showStatusMessage(const QString &message);
    // Asked to warm up when the back end turns ready (the proactive engine).
    void setPrewarm(std::function<void()> prewarm) { m_prewarm = std::move(prewarm); }
    AIConsentPrompt &consentPrompt() { return *m_consent; }
    // The keyring the service reads the presets' keys from: whoever asks which AIs are set up reads the same.
    const KeychainStore &aiKeys() const { return m_aiKeys; }
    ProviderProbe &probe() { return *m_probe; }

    // The request road.
    QFuture<ClaudeTurn> run(AIRequest request);
    std::shared_ptr<AISession> session(const QString &model, const QString &systemPrompt, SessionProfile profile,
                                       const std::optional<PassSchema> &schema,
                                       const std::optional<QString> &owner);
    void forgetSession(const QString &model, const QString &systemPrompt, SessionProfile profile,
                       const std::optional<PassSchema> &schema);
    // Ends every pooled session, and every retired one still answering, each exactly once.
    void shutdownSessions();
    // At quit: the sessions above and those of a connection test still running.
    void quit();
    static QString repairPrompt(const std::optional<QString> &original, const QString &reply, const QString &problem);
    // The pool key of a request under the current settings.
    QString poolKey(const QString &model, const QString &systemPrompt, SessionProfile profile,
                    const std::optional<PassSchema> &schema, bool owned) const;
    // The number of pooled sessions, for the quit and for tests.
    int pooledCount() const { return int(m_sessions.size()); }

    // Consent and private notebooks. The party of the current connection under the current settings.
    ConsentParty currentParty() const;
    // Whether a page must not be sent to any AI: an unknown page, a page outside a notebook and a page of a
    // notebook marked private; every page while no library model is set.
    bool isPrivate(const QString &pageID) const;
    // The application model whose library `isPrivate` reads; it may go first.
    void setModel(AppModel *model);

    // Pauses and limits.
    bool isBlocked();
    std::optional<QDateTime> blockedUntil() const { return m_blockedUntil; }
    std::optional<QString> blockReason() const { return m_blockReason; }
    std::optional<LimitNotice> limitNotice() const { return m_limitNotice; }
    void setLimitNotice(const std::optional<LimitNotice> &notice);
    void record(const ClaudeFailure &failure, bool quiet);
    void limitHit(const QString &message);
    void recordSuccess();
    void liftBusyPause();
    bool isUsedUpToday(const QString &model) const;
    int backoffLevel() const { return m_backoffLevel; }

    // Provider choice and status.
    AIProviderKind provider() const { return m_provider; }
    ClaudeCLI::Status status() const { return m_status; }
    ClaudeCLI::Capabilities caps() const { return m_caps; }
    qint64 settingsVersion() const { return m_settingsVersion; }
    std::optional<QString> switchNotice() const { return m_switchNotice; }
    void setSwitchNotice(const std::optional<QString> &notice);
    void setProvider(AIProviderKind kind);
    bool followDefault();
    void providerSettingsChanged();
    void checkStatus();
    QFuture<void> checkStatusNow();
    QString statusMessage() const;
    std::optional<QString> statusName() const;
    QString providerName() const;
    // No AI is connected: nothing was chosen and nothing found ready. Views say so instead of a name.
    bool noAIConnected() const;
    // The models the Ollama server listed at the last check; none unless that check found it running.
    const std::optional<QStringList> &serverModels() const { return m_serverModels; }
    // The model a tier asks: the one configured, unless it is Ollama's default and the server lacks it while
    // holding others; then the server's first, so the status, the test and the passes name one model.
    QString modelInEffect(AITier tier) const;
    QString passModel() const;
    QString adviceModel() const;
    // The connection the saved back-end kind stands for.
    AIConnection currentConnection() const;

    // The connection test.
    QFuture<ConnectionTest> testConnection();
    std::optional<ConnectionTest> connectionTest() const { return m_connectionTest; }
    bool isTestingConnection() const { return m_testing; }
    static std::optional<QString> emptyProblem(const QString &text);

    // The chat model.
    QList<ChatMessage> messages() const { return m_messages; }
    ClaudeScope scope() const { return m_scope; }
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    void statusChanged();
    void capsChanged();
    void providerChanged();
    void pauseChanged();
    void limitNoticeChanged();
    void switchNoticeChanged();
    void connectionTestChanged();
    void testingChanged();
    void settingsVersionChanged();

private:
    struct Pending;
    struct TestRun;
    // What the current settings say about the chosen AI, worked out once after each change of them.
    struct Current {
        AIConnection connection;
        ConsentParty party;
        std::optional<QString> consentKey;
        // The party may receive notes, as the settings said when this was worked out.
        bool allowed = false;
        // The tool's path, the server or the base URL.
        QString address;
        // The pool key's first two parts, with their bars.
        QString keyStart;
    };
    const Current &current() const;
    bool allowedNow(const Current &now) const;
    std::shared_ptr<AISession> pooledSession(const QString &model, const QString &systemPrompt,
                                             SessionProfile profile, const std::optional<PassSchema> &schema,
                                             const std::optional<QString> &owner);
    void setStatus(const ClaudeCLI::Status &status);
    void setCaps(const ClaudeCLI::Capabilities &caps);
    void applyProbe(AIProviderKind kind, const ProbeResult &result);
    // Keeps a check's finding, and what being ready brings: the AI counted as connected and among the user's.
    void settleCheck(AIProviderKind kind, const ProbeResult &result);
    void setBlocked(const std::optional<QDateTime> &until, const std::optional<QString> &reason);
    void setConnectionTest(const std::optional<ConnectionTest> &test);
    void setTesting(bool testing);
    std::shared_ptr<AISession> makeSession(const QString &model, const QString &systemPrompt, SessionProfile profile,
                                           const std::optional<PassSchema> &schema,
                                           const std::optional<QString> &owner);
    void retire(const std::shared_ptr<AISession> &session);
    void endRequest(const std::shared_ptr<AISession> &session);
    void ask(const std::shared_ptr<Pending> &request, const QString &prompt, bool repairing);
    void failRequest(const std::shared_ptr<Pending> &request, std::exception_ptr error);
    // The reply checked: asked again once when it has a problem, else the request's result.
    void judged(const std::shared_ptr<Pending> &request, bool repairing, const ClaudeTurn &answer,
                const std::optional<QString> &problem);
    void testNext(const std::shared_ptr<TestRun> &run);
    void endTest(const std::shared_ptr<TestRun> &run, bool ok, const QString &message);
    bool statusReady() const;

    Prefs &m_prefs;
    Clock &m_clock;
    QPointer<AppModel> m_model;
    KeychainStore m_aiKeys;
    SessionFactory m_factory;
    AIConsentPrompt *m_consent;
    ProviderProbe *m_probe;
    ModelMissing m_isModelMissing;
    ModelFallback m_fallBack;
    PassModel m_passModel;
    PassModel m_applyModelChoice;
    std::function<void(const QString &)> m_statusSink;
    std::function<void()> m_prewarm;

    ClaudeCLI::Status m_status = ClaudeCLI::Checking{};
    ClaudeCLI::Capabilities m_caps;
    AIProviderKind m_provider;
    QList<ChatMessage> m_messages;
    ClaudeScope m_scope = ClaudeScope::page;
    bool m_busy = false;
    std::optional<QDateTime> m_blockedUntil;
    std::optional<QString> m_blockReason;
    std::optional<LimitNotice> m_limitNotice;
    std::optional<QString> m_switchNotice;
    std::optional<ConnectionTest> m_connectionTest;
    bool m_testing = false;
    int m_backoffLevel = 0;
    bool m_busyPause = false;
    QHash<QString, std::shared_ptr<AISession>> m_sessions;
    QHash<QString, QString> m_sessionOwner;
    QHash<const AISession *, qint64> m_running;
    QHash<const AISession *, std::shared_ptr<AISession>> m_retired;
    // Sessions of connection tests still answering: a quit ends them as well.
    QHash<const AISession *, std::shared_ptr<AISession>> m_testSessions;
    QHash<AIProviderKind, bool> m_cliJSON;
    std::optional<QStringList> m_serverModels;
    CLIHost::Environment m_extraEnvironment;
    QHash<QString, QDateTime> m_usedUpUntil;
    qint64 m_settingsVersion = 0;
    // Dropped whenever an AI setting, the status or the provider changes.
    mutable std::optional<Current> m_current;
};
