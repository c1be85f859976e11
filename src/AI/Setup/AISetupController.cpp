/*
 * Connects the user to an AI, either by finding one that already works or by leading through the
 * steps of a chosen option. start() serves a pending request first; otherwise it probes the
 * current back end, then Codex, Ollama and the stored keys, and ends at a connected result or at
 * the choice of options. Probes answer later through futures, so each run captures m_generation,
 * and stop() raises that number to make late answers drop out. The work of the single routes lies
 * in helper objects that this class creates and forwards to. What the window shows is changed
 * through setters that signal real changes.
 */
#include "AI/Setup/AISetupController.h"

#include "AI/AILog.h"
#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "App/Core/AppServices.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/AISetupState.h"
#include "AI/Setup/OllamaRoute.h"
#include "AI/Setup/ChatGPTRoute.h"
#include "AI/Setup/WebSearchKeyStep.h"
#include "Net/HTTPTransport.h"
#include "Platform/BuildFlavor.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

namespace {

constexpr int kLogLines = 200;
// The timeout of both Ollama probes. A server that takes longer counts as one that isn't there.
constexpr std::chrono::milliseconds kOllamaProbe{3000};

// The promise is shared because QPromise can't be copied, while several continuations and their
// failure handlers each need to reach the same one. It is started here, before any caller takes
// its future.
template <typename T>
std::shared_ptr<QPromise<T>> started()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// The result must be added before finish(), since a finished promise takes no more results.
// Returning void lets a continuation write "return fulfil(...)" as its early exit.
template <typename T>
void fulfil(QPromise<T> &promise, T value)
{
    promise.addResult(std::move(value));
    promise.finish();
}

bool isReady(const ClaudeCLI::Status &status) { return std::holds_alternative<ClaudeCLI::Ready>(status); }

// An empty string means that no address can be made from the settings. Both probes test for it
// before they send anything.
QString ollamaURL(Prefs &prefs, const QString &path)
{
    const std::optional<QUrl> url = OllamaRoute::endpoint(prefs, path);
    return url ? url->toString() : QString();
}

} // namespace

// Members are initialized in the order the class declares them, not in the order of this list.
// m_searchStep dereferences m_keyRoute, so m_keyRoute has to be declared before it. The helpers
// receive *this while the controller is still under construction.
AISetupController::AISetupController(Prefs &prefs, KeychainStore aiKeys, SetupServices services, QObject *parent,
                                     SetupHosts hosts)
    : QObject(parent), m_prefs(prefs), m_aiKeys(std::move(aiKeys)), m_services(std::move(services)),
      m_help(ConnectHelp::bundled()), m_chatGPT(new ChatGPTRoute(*this)), m_ollama(std::make_unique<OllamaRoute>(*this)),
      m_keyRoute(std::make_unique<KeyRoute>(*this, hosts.presetBases)),
      m_customSteps(std::make_unique<CustomEndpointSteps>(*this)),
      m_searchStep(std::make_unique<WebSearchKeyStep>(*this, *m_keyRoute, hosts.tavily)),
      m_stepTable(std::make_unique<SetupStepActions>(*this))
{
    // The two callbacks are filled in by position: the first for entering a step, the second for
    // returning to it. They get the controller as an argument and capture nothing.
    m_actions = {[](AISetupController &setup, SetupOptionID option, const QString &id) {
                     setup.m_stepTable->entered(option, id);
                 },
                 [](AISetupController &setup, SetupOptionID option, const QString &id) {
                     setup.m_stepTable->returned(option, id);
                 }};
    // The step table reaches the ChatGPT and Ollama routes through these, which its tests replace.
    m_stepTable->routes = {[this] { m_chatGPT->runInstall(); },  [this] { m_chatGPT->startSignIn(); },
                           [this] { m_chatGPT->runChatGPTTest(); }, [this] { checkOllamaNow(); },
                           [this] { startPull(); },                [this] { runOllamaTest(); },
                           [this] { startOllamaPolling(); }};
    // The connector comes from a server of ours, not from an address the user typed.
    m_chatGPT->setNetworkWords([](const HTTPTransport::Failure &failure, const QString &who) {
        return KeyRoute::networkWords(failure, who, false);
    });
}

// Builds the offer from the key route at each call and hands out the kind and the masked text, not
// the key itself.
std::optional<AISetupController::ClipboardOffer> AISetupController::clipboardOffer() const
{
    if (!m_keyRoute->hasClipboardOffer())
        return std::nullopt;
    return ClipboardOffer{m_keyRoute->clipboardKind(), m_keyRoute->clipboardMasked()};
}

void AISetupController::runSearchKeyTest() { m_searchStep->runSearchKeyTest(); }

// The new controller belongs to `parent`. The same keyring items go to the controller and to its
// services, so both look at the same stored keys.
AISetupController *AISetupController::build(AppServices &services, AIService &ai, QObject *parent)
{
    auto *setup = new AISetupController(
        services.prefs, ai.aiKeys(),
        SetupServices::real(ai.claude(), services.prefs, ai.aiKeys(), services.transport, {}), parent);
    // The constructor takes no AI service; it arrives here. detectWorking, use and choose
    // therefore test m_claude for null before they rely on it.
    setup->setService(&ai.claude());
    setup->chatGPT().setClock(services.clock);
    return setup;
}

// stop() still calls into the routes, so it has to run here, before the members are destroyed.
AISetupController::~AISetupController()
{
    stop();
    stopListening();
}

std::optional<QUrl> AISetupController::signInURL() const { return m_chatGPT->signInURL(); }
bool AISetupController::wantsCode() const { return m_chatGPT->wantsCode(); }
void AISetupController::submitCode(const QString &code) { m_chatGPT->submitCode(code); }
QFuture<void> AISetupController::checkSignInNow() { return m_chatGPT->checkSignInNow(); }

// Replaces both keys at once; nullopt clears one. note() and fail() strike these keys from their
// text, so a key has to be registered here before any message that might contain it.
void AISetupController::setKeysInPlay(std::optional<QString> pending, std::optional<QString> offered)
{
    m_pendingKey = std::move(pending);
    m_offeredKey = std::move(offered);
}

// ---- Shared operations ----

void AISetupController::stop()
{
    // Work in flight holds the number it started with. A check begun at 4 that answers when the
    // number is 5 sees the difference and changes nothing. New work must therefore capture the
    // number after calling stop(), as choose and startSteps do.
    ++m_generation;
    setSwitchOffer(std::nullopt);
    if (m_signIn && m_signIn->isRunning())
        m_signIn->terminate();
    m_signIn.reset();
    m_ollama->stop();
    m_chatGPT->stopped();
    setBusy(false);
}

// Returns none, one or two keys, in the order pending, offered.
QStringList AISetupController::keysInPlay() const
{
    QStringList keys;
    for (const std::optional<QString> &key : {m_pendingKey, m_offeredKey})
        if (key)
            keys.append(*key);
    return keys;
}

void AISetupController::note(const QString &line)
{
    // A saved key that fits no vendor's pattern is caught only word for word, from the keyring.
    m_log.append(KeyFormats::redactKeys(line, keysInPlay()));
    // Drops the oldest lines first: at 201 lines one is removed, which leaves the newest 200.
    if (m_log.size() > kLogLines)
        m_log.remove(0, m_log.size() - kLogLines);
    Q_EMIT logChanged();
}

// Redacts the message and its details once, then uses the redacted text in three places: the shown
// problem, m_lastError and the log. It leaves the stage and the busy flag alone, so a caller that
// set either has to put it back itself.
void AISetupController::fail(const QString &message, const std::optional<QString> &details)
{
    const QStringList also = keysInPlay();
    const QString shown = KeyFormats::redactKeys(message, also);
    const std::optional<QString> more =
        details ? std::optional(KeyFormats::redactKeys(*details, also)) : std::nullopt;
    setProblem(Problem{shown, more});
    // A message "No answer" with the details "timed out" becomes "No answer (timed out)"; without
    // details the message stands alone.
    m_lastError = more ? shown + QStringLiteral(" (") + *more + QStringLiteral(")") : shown;
    // There may be no option or step yet, for example during detection. The log line then shows
    // "-" for the option and nothing for the step.
    const std::optional<ConnectHelp::Step> current = step();
    note(QStringLiteral("problem at ") + (m_optionID ? toRaw(*m_optionID) : QStringLiteral("-")) +
         QStringLiteral(" ▸ ") + (current ? current->id : QString()) + QStringLiteral(": ") + shown +
         (more ? QStringLiteral(" — ") + *more : QString()));
}

// ---- Detection and choosing ----

void AISetupController::takeCatalog()
{
    // The published copy is fetched once per launch by the start step; the setup takes what it left.
    ConnectHelp::Catalog catalog = AICatalog::current();
    // Listeners are told when the content differs. The source below is stored in either case,
    // because equal content can still come from another source.
    if (!(catalog == m_help)) {
        m_help = std::move(catalog);
        Q_EMIT helpChanged();
    }
    m_helpSource = AICatalog::source();
}

// Ends in one of three ways: a pending request goes to choose(), a working AI leads to the
// connected stage, and anything else leads to the choice of options. The returned future carries
// no value; it tells that detection is over, also when the run was stopped on the way.
QFuture<void> AISetupController::start()
{
    m_prefs.set(QStringLiteral("aiSetup.shown"), true);
    setSwitchOffer(std::nullopt);
    setDetectingMessage(SetupWords::kDetecting);
    setStage(Stage::detecting);
    const int generation = m_generation;
    auto promise = started<void>();

    // A request for one option goes before detection. It is cleared before it is acted on, so the
    // next start() doesn't repeat it.
    if (AISetupState::pendingStart) {
        const SetupOptionID option = *AISetupState::pendingStart;
        AISetupState::pendingStart.reset();
        takeCatalog();
        // takeCatalog may emit helpChanged, and a listener could call stop() in response, so the
        // number is compared even though nothing here waits.
        if (generation == m_generation)
            choose(option);
        // The future ends here, although choose() may have begun a check of its own that is still
        // running.
        promise->finish();
        return promise->future();
    }

    // Reads the flag and clears it in one step, so the wish to see the choices holds for one
    // start. An empty ready result then takes the place of detection and leads to the choose stage
    // through the same code.
    const bool toChoices = std::exchange(AISetupState::openToChoices, false);
    QFuture<std::optional<Connected>> detected =
        toChoices ? QtFuture::makeReadyFuture(std::optional<Connected>()) : detectWorking(generation);
    OffThread::then(this, detected, [this, generation, promise](std::optional<Connected> result) {
        takeCatalog();
        // A stopped run still finishes its promise, so whoever waits on the future is released,
        // but it touches neither the stage nor the log.
        if (generation != m_generation)
            return promise->finish();
        note(m_helpSource.isPublished() ? QStringLiteral("help: published copy")
                                        : QStringLiteral("help: built-in copy (") + m_helpSource.reason() +
                     QStringLiteral(")"));
        QFuture<QList<AIConnection>> suggestions = m_services.suggestions
            ? m_services.suggestions()
            : QtFuture::makeReadyFuture(QList<AIConnection>());
        OffThread::then(this, suggestions, [this, generation, promise, result](QList<AIConnection> found) {
            if (generation == m_generation) {
                // The suggestions are stored whether or not an AI was connected, and before the
                // stage changes, so a listener to the stage finds them in place.
                if (found != m_found) {
                    m_found = std::move(found);
                    Q_EMIT foundChanged();
                }
                if (result) {
                    setConnected(result);
                    setStage(Stage::connected);
                } else {
                    setStage(Stage::choose);
                }
                // Remembers the clipboard's present count as the baseline, as startSteps does for
                // the options that take a key.
                if (m_services.pasteboard)
                    m_watchChangeCount = m_services.pasteboard->changeCount();
            }
            promise->finish();
        }).onFailed([promise] { promise->finish(); });
    }).onFailed([promise] { promise->finish(); });
    return promise->future();
}

// Asks the current back end first and looks for another one when it doesn't work. An empty result
// means that start() shows the choice of options, possibly together with a switch offer that
// decide() has set.
QFuture<std::optional<AISetupController::Connected>> AISetupController::detectWorking(int generation)
{
    if (!m_claude)
        return QtFuture::makeReadyFuture(std::optional<Connected>());
    const AIProviderKind kind = m_claude->provider();
    const OpenAIPreset preset = AIConfig(m_prefs).openAIPreset();
    // Name and ID are taken before the checks begin, so the offer made later describes the back
    // end that was judged, even if the settings change meanwhile.
    const QString currentName = SetupWords::aiName(kind, preset, m_prefs);
    const QString currentID = SetupWords::connectionID(kind, preset);
    // Counts as the user's choice when a provider is stored and it is either the built-in model or
    // still set up. This decides how far decide() may go: with a choice it has to ask, without one
    // it switches by itself.
    const bool chosen = m_prefs.contains(QStringLiteral("ai.provider")) &&
        (kind == AIProviderKind::builtIn ||
         YourAIs(m_prefs, m_aiKeys).isSetUp(AIConnection::forKind(kind, preset.id)));

    auto promise = started<std::optional<Connected>>();
    OffThread::then(this, works(kind), [=, this](bool working) {
        // A check that answers after the setup was stopped (its window closed) records nothing.
        if (generation != m_generation)
            return fulfil(*promise, std::optional<Connected>());
        if (working) {
            m_prefs.set(QStringLiteral("aiSetup.everConnected"), true);
            return fulfil(*promise, std::optional(connectedTo(QStringLiteral("Velt is using ") +
                                                              m_claude->providerName() + QStringLiteral("."))));
        }
        OffThread::then(this, lookForWorking(kind, preset), [=, this](std::optional<SwitchTarget> target) {
            fulfil(*promise, decide(generation, target, chosen, currentName, currentID));
        });
    });
    return promise->future();
}

// Tries Codex, then Ollama, then the stored keys, and the first hit wins. The stages are written
// in reverse order because each lambda captures the one that follows it. Every path has to fulfil
// the one shared promise or hand it on to the next stage.
QFuture<std::optional<SwitchTarget>> AISetupController::lookForWorking(AIProviderKind current,
                                                                        const OpenAIPreset &preset)
{
    auto promise = started<std::optional<SwitchTarget>>();
    // Stored keys last: the keyring is read off the main thread, and never sends anything.
    auto byKey = [this, promise, current, preset] {
        // When the current back end is a keyed endpoint, its own preset is passed over and the
        // other presets still count. For another kind of back end nothing is skipped.
        const std::optional<OpenAIPreset> skip =
            current == AIProviderKind::openAICompatible ? std::optional(preset) : std::nullopt;
        // The search runs on another thread, so it gets copies of the keyring items and of `skip`
        // instead of reaching through the controller.
        OffThread::run(
            this,
            [keys = m_aiKeys, skip]() -> std::optional<OpenAIPreset> {
                for (const OpenAIPreset &candidate : OpenAIPreset::all()) {
                    if (candidate.id == QLatin1String("custom") || (skip && candidate == *skip))
                        continue;
                    const std::optional<QString> key = AIKeys(keys).key(candidate);
                    if (key && !key->isEmpty())
                        return candidate;
                }
                return std::nullopt;
            },
            [promise](std::optional<OpenAIPreset> found) {
                fulfil(*promise, found ? std::optional(SwitchTarget::key(*found)) : std::nullopt);
            });
    };
    auto byOllama = [this, promise, current, byKey] {
        if (current == AIProviderKind::ollama)
            return byKey();
        OffThread::then(this, ollamaModels(), [promise, byKey](std::optional<QStringList> models) {
            // One listed model is enough here, whereas works() asks for the configured ones. use()
            // closes that gap by configuring a model the server has.
            if (models && !models->isEmpty())
                return fulfil(*promise, std::optional(SwitchTarget::ollama(*models)));
            byKey();
        });
    };
    // The callables are tested before locate is called, since either may be unset. When Codex is
    // already the current back end it was judged by works(), so it isn't asked again.
    const bool codexHere = current != AIProviderKind::codex && m_services.locate && m_services.check &&
        m_services.locate(AIProviderKind::codex).has_value();
    if (!codexHere) {
        byOllama();
    } else {
        OffThread::then(this, m_services.check(AIProviderKind::codex),
                        [promise, byOllama](ClaudeCLI::Status status) {
                            if (isReady(status))
                                return fulfil(*promise, std::optional(SwitchTarget::codex()));
                            byOllama();
                        });
    }
    return promise->future();
}

// Turns a find into one of three outcomes. With no choice stored it switches at once and returns
// the connected result with a notice. With a choice it sets a switch offer and returns nothing,
// unless the user has already declined for this AI, in which case it just returns nothing.
std::optional<AISetupController::Connected> AISetupController::decide(int generation,
                                                                      const std::optional<SwitchTarget> &target,
                                                                      bool chosen, const QString &currentName,
                                                                      const QString &currentID)
{
    if (!target || generation != m_generation)
        return std::nullopt;
    const QString foundName = SetupWords::aiName(*target, m_prefs);
    if (!chosen) {
        // Has to come before connectedTo, because the sentence there reads providerName() from the
        // service and should name the new back end.
        use(*target);
        note(QStringLiteral("found ") + foundName + QStringLiteral(", nothing chosen yet"));
        return connectedTo(QStringLiteral("Velt is using ") + m_claude->providerName() + QStringLiteral("."),
                           QStringLiteral("Velt found ") + foundName +
                               QStringLiteral(" already set up on this device and will use it."));
    }
    // keepCurrent stores the ID of the AI the user stayed with. While that one is current no offer
    // is made; after a move to another AI the IDs differ and offers can appear again.
    if (m_prefs.string(QStringLiteral("aiSetup.keptAI")) == currentID)
        return std::nullopt;
    // The target travels inside the offer, so acceptSwitch can apply it without detecting again.
    setSwitchOffer(SwitchOffer{currentName, foundName,
                               QStringLiteral("Use ") + foundName + QStringLiteral(" instead of ") + currentName +
                                   QStringLiteral("?"),
                               SetupWords::whereNotesGo(*target, m_prefs), *target});
    note(QStringLiteral("offered ") + foundName + QStringLiteral(" instead of ") + currentName);
    return std::nullopt;
}

// Ollama is judged by its model list and not by a status check: a running server counts when it
// serves the configured models of both tiers. The other kinds need a Ready status, and without a
// check function the answer is false.
QFuture<bool> AISetupController::works(AIProviderKind kind)
{
    if (kind == AIProviderKind::ollama) {
        return OffThread::then(this, ollamaModels(), [this](std::optional<QStringList> models) {
            if (!models || models->isEmpty())
                return false;
            const AIConfig config(m_prefs);
            return SetupWords::servesModel(config.model(AIProviderKind::ollama, AITier::fast), *models) &&
                SetupWords::servesModel(config.model(AIProviderKind::ollama, AITier::deep), *models);
        });
    }
    if (!m_services.check)
        return QtFuture::makeReadyFuture(false);
    return OffThread::then(this, m_services.check(kind), [](ClaudeCLI::Status status) { return isReady(status); });
}

void AISetupController::use(const SwitchTarget &target)
{
    if (!m_claude)
        return;
    AIConfig config(m_prefs);
    switch (target.kind) {
    case SwitchTarget::Kind::codex:
        m_claude->setProvider(AIProviderKind::codex);
        break;
    case SwitchTarget::Kind::key:
        // The preset is written before the provider is switched, so the settings already name the
        // right endpoint when the service changes over.
        config.setOpenAIPreset(target.preset);
        m_claude->setProvider(AIProviderKind::openAICompatible);
        break;
    case SwitchTarget::Kind::ollama: {
        // The rule `works` judged the server by: a model pulled with a size tag is the one configured.
        const bool both = SetupWords::servesModel(config.model(AIProviderKind::ollama, AITier::fast), target.models) &&
            SetupWords::servesModel(config.model(AIProviderKind::ollama, AITier::deep), target.models);
        // Both tiers move together even if one was served. With fast set to a, deep set to b and a
        // server that lists a and c, both become a. An empty list leaves the settings alone, and
        // first() needs at least one entry.
        if (!both && !target.models.isEmpty()) {
            config.setModel(AIProviderKind::ollama, AITier::fast, target.models.first());
            config.setModel(AIProviderKind::ollama, AITier::deep, target.models.first());
        }
        m_claude->setProvider(AIProviderKind::ollama);
        break;
    }
    }
    m_prefs.set(QStringLiteral("aiSetup.everConnected"), true);
}

// An option that isn't set up goes to its steps. One that is set up is switched to directly if it
// uses a key, and after a check otherwise.
void AISetupController::choose(SetupOptionID option)
{
    // In the app store flavour an option that needs a command-line tool is ignored before anything
    // is stopped, so the current stage stays as it is.
    const std::optional<AIProviderKind> kind = SetupWords::kindOf(option);
    if (kind && AIProvider::isCLI(*kind) && BuildFlavor::appStore())
        return;
    const std::optional<AIConnection> connection = SetupWords::connectionFor(option);
    if (!connection || !m_claude || !YourAIs(m_prefs, m_aiKeys).isSetUp(*connection))
        return startSteps(option);
    // Must come before the generation is captured below; the other way round, this method's own
    // check would count as outdated and its answer would be dropped.
    stop();
    if (m_optionID != option) {
        m_optionID = option;
        Q_EMIT stepChanged();
    }
    // Keyed connections are switched to without a test, so this path finishes at once and shows no
    // detecting stage.
    if (connection->isKey())
        return switchToSetUp(*connection, option);
    // A tool or server set up earlier may have gone since: test it before switching to it.
    setDetectingMessage(QStringLiteral("Checking ") + connection->shortName(m_prefs) + QStringLiteral("…"));
    setStage(Stage::detecting);
    const int generation = m_generation;
    OffThread::then(this, works(*kind), [this, generation, connection = *connection, option](bool working) {
        if (generation != m_generation)
            return;
        if (working)
            switchToSetUp(connection, option);
        else
            startSteps(option);
    });
}

// Requires a service, which choose() has checked: m_claude is dereferenced here without a test.
// The last argument of connectedTo makes the result offer a new key for options that are based on
// one.
void AISetupController::switchToSetUp(const AIConnection &connection, SetupOptionID option)
{
    YourAIs(m_prefs, m_aiKeys).activate(connection, *m_claude);
    setConnected(connectedTo(QStringLiteral("Switched to ") + connection.name(m_prefs) +
                                 QStringLiteral(". It was already set up, so there was nothing to do."),
                             std::nullopt, SetupWords::isKeyBased(option)));
    // The connected text is set before the stage, because setStage runs m_onConnected and the
    // listeners should find the result ready.
    setStage(Stage::connected);
    note(QStringLiteral("switched to ") + connection.id() + QStringLiteral(", already set up"));
}

void AISetupController::startListening()
{
    // A live connection makes a second call do nothing, so one request isn't handled by two
    // observers.
    if (m_startObserver)
        return;
    m_startObserver = connect(&AISetupState::instance(), &AISetupState::startRequested, this, [this] {
        if (AISetupState::pendingStart) {
            // The option is copied and the request cleared before choose() runs, so a signal
            // raised during the choice doesn't find it again. A request for one option also clears
            // the wish to see the choices.
            const SetupOptionID option = *AISetupState::pendingStart;
            AISetupState::pendingStart.reset();
            AISetupState::openToChoices = false;
            choose(option);
        } else if (AISetupState::openToChoices) {
            AISetupState::openToChoices = false;
            chooseDifferent();
        }
    });
}

void AISetupController::stopListening()
{
    // Disconnecting an empty connection is harmless, so this may run without startListening.
    // Emptying the handle afterwards is what lets startListening connect again.
    disconnect(m_startObserver);
    m_startObserver = {};
}

void AISetupController::acceptSwitch()
{
    if (!m_switchOffer || !m_claude)
        return;
    // A copy, because the next line empties m_switchOffer while the target and both names are
    // still needed.
    const SwitchOffer offer = *m_switchOffer;
    setSwitchOffer(std::nullopt);
    // Comes before the connected text, which reads the provider's name from the service.
    use(offer.target);
    note(QStringLiteral("switched from ") + offer.from + QStringLiteral(" to ") + offer.to +
         QStringLiteral(", as asked"));
    setConnected(connectedTo(QStringLiteral("Velt is using ") + m_claude->providerName() + QStringLiteral(".")));
    setStage(Stage::connected);
}

void AISetupController::keepCurrent()
{
    if (!m_switchOffer)
        return;
    const SwitchOffer offer = *m_switchOffer;
    setSwitchOffer(std::nullopt);
    const AIConfig config(m_prefs);
    const AIProviderKind kind = m_claude ? m_claude->provider() : config.provider();
    // The ID is built by the same function that detectWorking uses for the current AI, so decide()
    // can compare the two as strings. Without a service, the provider stored in the settings
    // stands in.
    m_prefs.set(QStringLiteral("aiSetup.keptAI"), SetupWords::connectionID(kind, config.openAIPreset()));
    note(QStringLiteral("kept ") + offer.from);
}

void AISetupController::useFound(const AIConnection &connection)
{
    if (!m_claude)
        return;
    // Drops checks and steps that are still under way, so a late answer can't replace the
    // connection made here.
    stop();
    YourAIs(m_prefs, m_aiKeys).activate(connection, *m_claude);
    // The AI now in use leaves the list of finds, and listeners hear of it when an entry was
    // really removed.
    if (m_found.removeAll(connection) > 0)
        Q_EMIT foundChanged();
    setConnected(connectedTo(QStringLiteral("Velt is using ") + connection.name(m_prefs) +
                             QStringLiteral(". It was already on this device, so there was nothing to set up.")));
    setStage(Stage::connected);
    note(QStringLiteral("used found ") + connection.id());
}

// Switches to one of the user's own AIs without testing it. Unlike useFound it leaves the list of
// finds alone, and it words the result with the label taken from the whole list of AIs.
void AISetupController::useConnected(const AIConnection &connection)
{
    if (!m_claude)
        return;
    stop();
    const YourAIs yours(m_prefs, m_aiKeys);
    yours.activate(connection, *m_claude);
    setConnected(connectedTo(QStringLiteral("Switched to ") + connection.label(yours.list(), m_prefs) +
                             QStringLiteral(".")));
    setStage(Stage::connected);
    note(QStringLiteral("switched to ") + connection.id() + QStringLiteral(" from Your AIs"));
}

// Only builds the value. It reaches the window when a caller hands it to setConnected or returns
// it to start() through decide().
AISetupController::Connected AISetupController::connectedTo(const QString &detail, std::optional<QString> notice,
                                                            bool offersNewKey) const
{
    return Connected{SetupWords::kConnectedTitle, detail, std::nullopt, std::move(notice), offersNewKey};
}

// ---- Starting the steps ----

void AISetupController::startSteps(SetupOptionID option)
{
    // Ends the previous run before its state is cleared; otherwise a late answer could write into
    // the steps that begin here.
    stop();
    m_chatGPT->reset();
    m_optionID = option;
    m_stepIndex = 0;
    m_completed.clear();
    setProblem(std::nullopt);
    setNotice(std::nullopt);
    setConnected(std::nullopt);
    m_ollama->reset();
    setStage(Stage::steps);
    // Emitted without a comparison, since choosing the same option again also goes back to its
    // first step. The state above is reset by then, so listeners don't see the old problem or
    // result.
    Q_EMIT stepChanged();
    note(QStringLiteral("chose ") + toRaw(option));
    if (option == SetupOptionID::custom) {
        const AIConfig config(m_prefs);
        const OpenAIPreset saved =
            OpenAIPreset::named(m_prefs.string(QStringLiteral("ai.openai.preset")).value_or(QStringLiteral("openrouter")));
        // The address is filled in again when the saved preset is the custom one. With another
        // preset, or with none stored, where the fallback is openrouter, the field starts empty.
        // The model starts empty in either case.
        m_customBaseURL = saved.id == QLatin1String("custom") ? config.openAIBaseURL() : QString();
        m_customModel.clear();
    }
    m_keyRoute->restart();
    m_customSteps->restart();
    if (SetupWords::isKeyBased(option) && m_services.pasteboard)
        m_watchChangeCount = m_services.pasteboard->changeCount();
    const int generation = m_generation;
    if (option == SetupOptionID::chatgpt) {
        prepareChatGPT(generation);
    } else if (option == SetupOptionID::ollama) {
        // A first recommendation made without waiting for the server; prepareOllama replaces it
        // when a server answers. Memory and disk count as 0 when no function measures them.
        setRecommendation(OllamaSetup::recommend(m_services.memoryBytes ? m_services.memoryBytes() : 0,
                                                 m_services.freeDiskBytes ? m_services.freeDiskBytes() : 0, false,
                                                 std::nullopt, m_help));
        prepareOllama(generation);
    }
}

// Skips steps when a server already answers. If the recommended model is in its list, the setup
// goes to "test"; if it is missing, or nothing is recommended, to "model". Without an answer the
// steps stay at the first one.
void AISetupController::prepareOllama(int generation)
{
    OffThread::then(this, ollamaModels(), [this, generation](std::optional<QStringList> models) {
        if (!models || generation != m_generation)
            return;
        const OllamaRecommendation recommendation =
            OllamaSetup::recommend(m_services.memoryBytes ? m_services.memoryBytes() : 0,
                                   m_services.freeDiskBytes ? m_services.freeDiskBytes() : 0, true, std::nullopt, m_help);
        setRecommendation(recommendation);
        m_ollama->setInstalled(*models);
        note(QStringLiteral("Ollama is already running"));
        const bool pulled = recommendation.model && SetupWords::hasModel(recommendation.model->id, *models);
        go(pulled ? QStringLiteral("test") : QStringLiteral("model"));
    });
}

// Skips the install when the tool is found: a Ready status leads to "test", any other to "signin".
// If the tool isn't found, the steps begin at the first one.
void AISetupController::prepareChatGPT(int generation)
{
    if (!m_services.locate || !m_services.check || !m_services.locate(AIProviderKind::codex))
        return;
    OffThread::then(this, m_services.check(AIProviderKind::codex), [this, generation](ClaudeCLI::Status status) {
        if (generation != m_generation)
            return;
        note(QStringLiteral("ChatGPT's connector is already installed"));
        go(isReady(status) ? QStringLiteral("test") : QStringLiteral("signin"));
    });
}

// ---- Probes ----

QFuture<std::optional<QStringList>> AISetupController::ollamaModels()
{
    // An empty optional means no usable answer, and an empty list means a running server without
    // models. prepareOllama depends on the difference: the first leaves its steps alone, the
    // second leads to the "model" step.
    const QString address = ollamaURL(m_prefs, QStringLiteral("api/tags"));
    if (address.isEmpty() || !m_services.http)
        return QtFuture::makeReadyFuture(std::optional<QStringList>());
    HTTPRequest request;
    request.url = QUrl(address);
    request.timeout = kOllamaProbe;
    auto promise = started<std::optional<QStringList>>();
    OffThread::then(this, m_services.http->send(request), [promise](HTTPResponse reply) {
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        const QJsonValue models = document.object().value(QStringLiteral("models"));
        if (reply.status != 200 || !document.isObject() || !models.isArray())
            return fulfil(*promise, std::optional<QStringList>());
        QStringList names;
        for (const QJsonValue &model : models.toArray()) {
            // An entry that isn't an object rejects the whole reply, while an object without a
            // text name is just left out. Entries with the names a and b and a third without a
            // name give the list a, b.
            if (!model.isObject())
                return fulfil(*promise, std::optional<QStringList>());
            const QJsonValue name = model.toObject().value(QStringLiteral("name"));
            if (name.isString())
                names.append(name.toString());
        }
        fulfil(*promise, std::optional(names));
    }).onFailed([promise] {
        // A failed request becomes an empty optional, so callers handle one kind of "no server"
        // and need no failure handler for it.
        qCDebug(lcAI) << "the local Ollama server did not answer its model list";
        fulfil(*promise, std::optional<QStringList>());
    });
    return promise->future();
}

// Tells whether a server answers at all: status 200 is enough and the body isn't read. Unlike
// ollamaModels, it says nothing about which models are there.
QFuture<bool> AISetupController::ollamaRunning()
{
    const QString address = ollamaURL(m_prefs, QStringLiteral("api/version"));
    if (address.isEmpty() || !m_services.http)
        return QtFuture::makeReadyFuture(false);
    HTTPRequest request;
    request.url = QUrl(address);
    request.timeout = kOllamaProbe;
    auto promise = started<bool>();
    OffThread::then(this, m_services.http->send(request), [promise](HTTPResponse reply) {
        fulfil(*promise, reply.status == 200);
    }).onFailed([promise] { fulfil(*promise, false); });
    return promise->future();
}

// ---- The Ollama route ----

void AISetupController::startOllamaPolling() { m_ollama->startPolling(); }
void AISetupController::checkOllamaNow() { m_ollama->checkNow(); }
void AISetupController::startPull() { m_ollama->startPull(); }
std::optional<QString> AISetupController::installedOffer() const { return m_ollama->installedOffer(); }
void AISetupController::useInstalledModel() { m_ollama->useInstalled(); }
void AISetupController::useSmallerModel() { m_ollama->useSmallerModel(); }
void AISetupController::runOllamaTest() { m_ollama->runTest(); }
// One route moves a file at a time: the connector's install or the model's download.
std::optional<AISetupController::Transfer> AISetupController::transfer() const
{
    // The connector's install is asked first, so it is the one shown if both routes report a
    // transfer.
    if (std::optional<Transfer> installing = m_chatGPT->transfer())
        return installing;
    return m_ollama->transfer();
}
bool AISetupController::downloadPaused() const { return m_ollama->downloadPaused(); }

// ---- Observed state: signals only on real changes ----

void AISetupController::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
    // Runs after the signal and on the change into this stage. A switch from one AI to another
    // while the stage is already connected returns above and doesn't run it; such a switch shows
    // through connectedChanged.
    if (stage == Stage::connected && m_onConnected)
        m_onConnected();
}

void AISetupController::setDetectingMessage(const QString &message)
{
    if (m_detectingMessage == message)
        return;
    m_detectingMessage = message;
    Q_EMIT detectingMessageChanged();
}

void AISetupController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void AISetupController::setProblem(const std::optional<Problem> &problem)
{
    // Compared by value, so the same message and details reported twice in a row signal once. The
    // log still gets both lines, because fail() writes them itself.
    if (m_problem == problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

void AISetupController::setNotice(const std::optional<QString> &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void AISetupController::setConnected(const std::optional<Connected> &connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    Q_EMIT connectedChanged();
}

void AISetupController::setSwitchOffer(const std::optional<SwitchOffer> &offer)
{
    if (m_switchOffer == offer)
        return;
    m_switchOffer = offer;
    Q_EMIT switchOfferChanged();
}

void AISetupController::setRecommendation(const std::optional<OllamaRecommendation> &recommendation)
{
    // prepareOllama often follows the first recommendation with a second one; if the two are
    // equal, listeners hear nothing.
    if (m_recommendation == recommendation)
        return;
    m_recommendation = recommendation;
    Q_EMIT recommendationChanged();
}
