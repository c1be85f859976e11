#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"
#include "AI/Setup/CustomEndpointSteps.h"
#include "AI/Setup/KeyRoute.h"
#include "AI/Setup/OllamaSetup.h"
#include "AI/Setup/SetupHosts.h"
#include "AI/Setup/SetupServices.h"
#include "AI/Setup/SetupStepActions.h"
#include "AI/Setup/SetupWords.h"
#include "Platform/ConnectHelp.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AIService;
class ChatGPTRoute;
class ClaudeService;
class OllamaRoute;
class Prefs;
class WebSearchKeyStep;
struct AppServices;

// The step-by-step connection of an AI: finds one that already works here and takes or offers it, else walks
// the chosen option's steps from the help catalog. The screens only read it and call its operations; the
// routes' step actions plug in through `StepActions`. Every wait is a future fulfilled on the main thread;
// `stop()` bumps a generation and every result that arrives for an older one is dropped.
// Thread: main thread only. Failure: nothing throws; a step's failure is `problem` (through `fail`), and text
// that may hold a key is cleaned before it is shown, logged or mailed.
class AISetupController : public QObject {
    Q_OBJECT
    friend class ChatGPTRoute;

public:
    enum class Stage { detecting, choose, steps, connected };
    using Problem = AISetupProblem;
    struct Transfer {
        double fraction = 0;
        qint64 done = 0;
        qint64 total = 0;
        std::optional<double> remaining;
        QString label;
        bool operator==(const Transfer &) const = default;
    };
    struct Connected {
        QString title;
        QString detail;
        std::optional<QString> warning;
        std::optional<QString> notice;
        bool offersNewKey = false;
        bool operator==(const Connected &) const = default;
    };
    struct SwitchOffer {
        QString from;
        QString to;
        QString question;
        QString detail;
        SwitchTarget target;
        bool operator==(const SwitchOffer &) const = default;
    };
    struct ClipboardOffer {
        QString kindName;
        QString masked;
        bool operator==(const ClipboardOffer &) const = default;
    };
    // The endpoint a key option will use and who it belongs to.
    struct Endpoint {
        QString base;
        QString fast;
        QString deep;
        QString who;
        bool operator==(const Endpoint &) const = default;
    };
    struct HelpEmail {
        QString subject;
        QString body;
    };
    // What a step does when it is entered and when the user comes back to it; a step without one waits
    // for its main button.
    struct StepActions {
        std::function<void(AISetupController &, SetupOptionID, const QString &stepID)> enter;
        std::function<void(AISetupController &, SetupOptionID, const QString &stepID)> returned;
    };

    AISetupController(Prefs &prefs, KeychainStore aiKeys, SetupServices services, QObject *parent = nullptr,
                      SetupHosts hosts = {});
    ~AISetupController() override;
    // The application's controller over the live services and its AI service.
    static AISetupController *build(AppServices &services, AIService &ai, QObject *parent);

    // The AI service, handed over when the setup is first shown; without it nothing is detected or switched.
    void setService(ClaudeService *claude) { m_claude = claude; }
    void setStepActions(StepActions actions) { m_actions = std::move(actions); }
    // Called each time `stage` becomes `connected` from another stage.
    void setOnConnected(std::function<void()> onConnected) { m_onConnected = std::move(onConnected); }
    const SetupServices &services() const { return m_services; }
    // How a URL is opened with the desktop: the UI's to give.
    void setOpener(std::function<void(const QUrl &)> open) { m_services.open = std::move(open); }

    Stage stage() const { return m_stage; }
    QString detectingMessage() const { return m_detectingMessage; }
    const ConnectHelp::Catalog &help() const { return m_help; }
    ConnectHelpSource helpSource() const { return m_helpSource; }
    std::optional<SetupOptionID> optionID() const { return m_optionID; }
    int stepIndex() const { return m_stepIndex; }
    QSet<QString> completed() const { return m_completed; }
    bool busy() const { return m_busy; }
    std::optional<Problem> problem() const { return m_problem; }
    std::optional<QString> notice() const { return m_notice; }
    std::optional<Connected> connected() const { return m_connected; }
    std::optional<SwitchOffer> switchOffer() const { return m_switchOffer; }
    QList<AIConnection> found() const { return m_found; }
    std::optional<OllamaRecommendation> recommendation() const { return m_recommendation; }
    std::optional<QString> lastError() const { return m_lastError; }
    QStringList log() const { return m_log; }
    std::optional<int> watchChangeCount() const { return m_watchChangeCount; }
    int generation() const { return m_generation; }

    QString customName() const { return m_customName; }
    void setCustomName(const QString &name) { m_customName = name; }
    QString customBaseURL() const { return m_customBaseURL; }
    void setCustomBaseURL(const QString &address) { m_customBaseURL = address; }
    QString customModel() const { return m_customModel; }
    void setCustomModel(const QString &model) { m_customModel = model; }
    // The keys in play, removed from every problem, last error and help e-mail.
    void setKeysInPlay(std::optional<QString> pending, std::optional<QString> offered);

    // Abandons the current activity: late results are dropped, the offer and `busy` cleared; `stage` stays.
    void stop();
    // A line for the setup log, key-like text removed; the last 200 are kept.
    void note(const QString &line);
    // The current step's failure: shown, kept for the help e-mail and logged, with the keys removed.
    void fail(const QString &message, const std::optional<QString> &details = std::nullopt);

    // Takes a pending start request, else detects a working AI, takes or offers it, and lists what was found.
    QFuture<void> start();
    QFuture<bool> works(AIProviderKind kind);
    void use(const SwitchTarget &target);
    void choose(SetupOptionID option);
    // Takes start requests made while this setup is open.
    void startListening();
    void stopListening();
    void acceptSwitch();
    void keepCurrent();
    void useFound(const AIConnection &connection);
    void useConnected(const AIConnection &connection);

    void back();
    void chooseDifferent();
    // The option's steps from the first, with nothing carried over ("Enter a different key").
    void startSteps(SetupOptionID option);
    void advance();
    // Jumps to the step with that id, marking those before it done; an unknown id changes nothing.
    void go(const QString &stepID);
    std::optional<ConnectHelp::Provider> provider() const;
    std::optional<ConnectHelp::Step> step() const;
    QString providerTitle() const;
    std::optional<QString> primaryLabel() const;
    QString fill(const QString &text) const;
    QString ollamaCost() const;
    // The models the saved AI settings' connection uses, as the connected screen names them; none when the
    // user chose none and the catalog recommends none.
    std::optional<QString> modelLine() const;
    std::optional<SetupOptionID> knownProvider(const QString &name) const;
    std::optional<Endpoint> connection() const;
    HelpEmail helpEmail() const;
    QUrl helpMailURL() const;
    static QString supportAddress();

    // The ChatGPT option's install, sign-in and test.
    ChatGPTRoute &chatGPT() const { return *m_chatGPT; }
    std::optional<QUrl> signInURL() const;
    bool wantsCode() const;
    void submitCode(const QString &code);
    QFuture<void> checkSignInNow();

    // The main button of the current step.
    void primary() { m_stepTable->primary(); }
    // The joins to the ChatGPT and Ollama routes, set by their owner.
    SetupStepActions::Routes &routes() { return m_stepTable->routes; }

    // Key-based connection.
    using KeyTestResult = KeyRoute::KeyTestResult;
    void consider(const QString &text, bool fromClipboard) { m_keyRoute->consider(text, fromClipboard); }
    void switchToKeyOption(SetupOptionID option) { m_keyRoute->switchToKeyOption(option); }
    void runKeyTest() { m_keyRoute->runKeyTest(); }
    void appBecameActive() { m_keyRoute->appBecameActive(); }
    void clearClipboard(bool clear) { m_keyRoute->clearClipboard(clear); }
    void setTakesCopiedKey(bool takes) { m_keyRoute->setTakesCopiedKey(takes); }
    void takeClipboardOffer() { m_keyRoute->takeClipboardOffer(); }
    // "No thanks": the offer and its key go, nothing is considered.
    void declineClipboardOffer() { m_keyRoute->declineClipboardOffer(); }
    std::optional<QString> pendingKey() const { return m_pendingKey; }
    std::optional<QString> offeredKey() const { return m_offeredKey; }
    std::optional<QString> keyWarning() const { return m_keyRoute->keyWarning(); }
    QList<SetupOptionID> keySwitch() const { return m_keyRoute->keySwitch(); }
    std::optional<int> keyChangeCount() const { return m_keyRoute->keyChangeCount(); }
    bool offerClearClipboard() const { return m_keyRoute->offerClearClipboard(); }
    std::optional<ClipboardOffer> clipboardOffer() const;
    static KeyTestResult classifyKeyTest(int status, const QByteArray &body) { return KeyRoute::classifyKeyTest(status, body); }
    static QString networkWords(const std::exception_ptr &error, const QString &who) { return KeyRoute::networkWords(error, who); }
    static QString networkWords(const HTTPTransport::Failure &failure, const QString &who) { return KeyRoute::networkWords(failure, who); }
    static QString article(const QString &name) { return KeyRoute::article(name); }

    // Custom endpoint.
    void nameEntered() { m_customSteps->nameEntered(); }
    void addressEntered() { m_customSteps->addressEntered(); }
    void modelChosen() { m_customSteps->modelChosen(); }
    void fetchModels() { m_customSteps->fetchModels(); }
    void searchForKeyPage() { m_customSteps->searchForKeyPage(); }
    QStringList addressFixes() const { return m_customSteps->addressFixes(); }
    QStringList availableModels() const { return m_customSteps->availableModels(); }
    std::optional<QString> modelListProblem() const { return m_customSteps->modelListProblem(); }
    bool loadingModels() const { return m_customSteps->loadingModels(); }
    static std::optional<CustomEndpointSteps::FixedAddress> fixAddress(const QString &typed) { return CustomEndpointSteps::fixAddress(typed); }
    static QStringList modelIDs(const QByteArray &reply) { return CustomEndpointSteps::modelIDs(reply); }

    // Web search key.
    void runSearchKeyTest();

    // The local Ollama server's models; none when it doesn't answer with a list.
    QFuture<std::optional<QStringList>> ollamaModels();
    QFuture<bool> ollamaRunning();

    // The Ollama route's operations, for its steps' buttons and the transfer view.
    void startOllamaPolling();
    void checkOllamaNow();
    void startPull();
    // The model the local server already holds that the "model" step offers first, before any download.
    std::optional<QString> installedOffer() const;
    void useInstalledModel();
    void useSmallerModel();
    void runOllamaTest();
    bool downloadPaused() const;
    // The file on its way, the connector's or the model's.
    std::optional<Transfer> transfer() const;

Q_SIGNALS:
    void stageChanged();
    void detectingMessageChanged();
    void helpChanged();
    void stepChanged(); // option, step index or completed steps
    void busyChanged();
    void problemChanged();
    void noticeChanged();
    void connectedChanged();
    void switchOfferChanged();
    void foundChanged();
    void recommendationChanged();
    void logChanged();
    void transferChanged();
    void downloadPausedChanged();
    void keyChanged();    // key warning and its switches, clipboard offer, clear-clipboard question
    void customChanged(); // address repairs, model list, its problem and loading

private:
    friend class OllamaRoute;
    friend class KeyRoute;
    friend class CustomEndpointSteps;
    friend class WebSearchKeyStep;
    friend class SetupStepActions;

    QFuture<std::optional<Connected>> detectWorking(int generation);
    QFuture<std::optional<SwitchTarget>> lookForWorking(AIProviderKind current, const OpenAIPreset &preset);
    std::optional<Connected> decide(int generation, const std::optional<SwitchTarget> &target, bool chosen,
                                    const QString &currentName, const QString &currentID);
    void switchToSetUp(const AIConnection &connection, SetupOptionID option);
    void enterStep();
    void prepareOllama(int generation);
    void prepareChatGPT(int generation);
    void takeCatalog();
    QString scrubbed(const QString &text) const;
    // The pending and offered keys, removed word for word from whatever is shown, logged or mailed.
    QStringList keysInPlay() const;
    Connected connectedTo(const QString &detail, std::optional<QString> notice = std::nullopt,
                          bool offersNewKey = false) const;

    void setStage(Stage stage);
    void setDetectingMessage(const QString &message);
    void setBusy(bool busy);
    void setProblem(const std::optional<Problem> &problem);
    void setNotice(const std::optional<QString> &notice);
    void setConnected(const std::optional<Connected> &connected);
    void setSwitchOffer(const std::optional<SwitchOffer> &offer);
    void setRecommendation(const std::optional<OllamaRecommendation> &recommendation);

    Prefs &m_prefs;
    KeychainStore m_aiKeys;
    SetupServices m_services;
    ClaudeService *m_claude = nullptr;
    StepActions m_actions;
    std::function<void()> m_onConnected;

    Stage m_stage = Stage::detecting;
    QString m_detectingMessage = SetupWords::kDetecting;
    ConnectHelp::Catalog m_help;
    ConnectHelpSource m_helpSource = ConnectHelpSource::bundled(QStringLiteral("not loaded yet"));
    std::optional<SetupOptionID> m_optionID;
    int m_stepIndex = 0;
    QSet<QString> m_completed;
    bool m_busy = false;
    std::optional<Problem> m_problem;
    std::optional<QString> m_notice;
    std::optional<Connected> m_connected;
    std::optional<SwitchOffer> m_switchOffer;
    QList<AIConnection> m_found;
    QString m_customName;
    QString m_customBaseURL;
    QString m_customModel;
    std::optional<OllamaRecommendation> m_recommendation;
    std::optional<QString> m_lastError;
    QStringList m_log;
    std::optional<QString> m_pendingKey;
    std::optional<QString> m_offeredKey;
    std::optional<int> m_watchChangeCount;
    std::shared_ptr<SetupProcess> m_signIn;
    ChatGPTRoute *m_chatGPT;
    int m_generation = 0;
    QMetaObject::Connection m_startObserver;
    std::unique_ptr<OllamaRoute> m_ollama;

    std::unique_ptr<KeyRoute> m_keyRoute;
    std::unique_ptr<CustomEndpointSteps> m_customSteps;
    std::unique_ptr<WebSearchKeyStep> m_searchStep;
    std::unique_ptr<SetupStepActions> m_stepTable;
};
