/*
 * Holds the AI pane's copies of the stored settings and carries its edits to the preferences, the
 * keyring and the AI service. open sets the provider and the values independent of it, then load
 * fills those that depend on it. Edits to the back end store the value first and notify the
 * service afterwards, so that it reads the new one. Keyring readings run on a one-thread pool and
 * return with a ticket that tells a stale answer from the latest. A provider change made elsewhere
 * arrives through followService, which reloads the fields if the pane shows another one.
 */
#include "AI/Settings/AISettingsController.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/ModelChoice.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/Backends/WebSearchKeys.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/YourAIs.h"
#include "AI/Settings/AISettingsTexts.h"
#include "AI/Setup/AISetupState.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SceneRegistry.h"
#include "App/Core/Messages.h"
#include "Platform/BuildFlavor.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

#include <QUrl>

#include <algorithm>

namespace AISettingsKeys {

// A stored 0.5 gives 2, 40 gives 15, and -1 gives the fallback of 5. The test has to come before
// the clamp, which would raise -1 to 2 instead.
double pause(const Prefs &prefs)
{
    const double stored = typingPause.read(prefs);
    // NaN fails the comparison as well.
    if (!(stored > 0))
        return typingPause.fallback;
    return std::clamp(stored, shortestPause, longestPause);
}

Proactivity globalProactivity(const Prefs &prefs)
{
    const std::optional<Proactivity> stored = proactivityFromRaw(proactivity.read(prefs));
    // The global default has nothing above it to inherit from, so a stored inherit is treated like
    // an unreadable value.
    return stored && *stored != Proactivity::inherit ? *stored : Proactivity::quiet;
}

} // namespace AISettingsKeys

namespace {

const QString runPassCommand = QStringLiteral("ai.runPass");

// For these two, testConnection and checkAgain commit the typed path first.
bool isCLITool(AIProviderKind kind) { return kind == AIProviderKind::codex || kind == AIProviderKind::gemini; }

} // namespace

AISettingsController::AISettingsController(Setup setup, QObject *parent)
    : QObject(parent), m_claude(setup.claude), m_prefs(setup.prefs), m_messages(setup.messages),
      m_commands(setup.commands), m_aiKeys(std::move(setup.aiKeys)), m_scenes(setup.scenes)
{
    m_keyring.setMaxThreadCount(1); // readings in the order asked
    m_upgrade = new OllamaUpgrade(m_prefs, OllamaUpgrade::linesOver(setup.transport), OllamaUpgrade::physicalMemory, this);
    m_webSearch = new WebSearchKeys(m_aiKeys, this);
    // An upgrade changes what the service should talk to, so its signal goes straight there and
    // not through this class.
    connect(m_upgrade, &OllamaUpgrade::providerSettingsChanged, &m_claude, &ClaudeService::providerSettingsChanged);
    connect(m_upgrade, &OllamaUpgrade::statusMessage, &m_messages,
            [this](const QString &message) { m_messages.setStatusMessage(message); });
    // The model line names what the upgrade installed.
    connect(m_upgrade, &OllamaUpgrade::stateChanged, this, &AISettingsController::changed);
    connect(m_webSearch, &WebSearchKeys::changed, this, &AISettingsController::askWhichKeysAreStored);
    connect(&m_claude, &ClaudeService::providerChanged, this, &AISettingsController::followService);
    // The loop works because these four signals share one signature; a signal with other
    // parameters needs its own connect.
    for (auto signal : {&ClaudeService::statusChanged, &ClaudeService::connectionTestChanged,
                        &ClaudeService::testingChanged, &ClaudeService::settingsVersionChanged})
        connect(&m_claude, signal, this, &AISettingsController::changed);
}

// Readings still queued finish here, so a slow keyring holds up the destruction.
AISettingsController::~AISettingsController() { m_keyring.waitForDone(); }

void AISettingsController::open()
{
    m_provider = AIConfig(m_prefs).provider();
    m_host = AIConfig(m_prefs).ollamaHost();
    m_advanced = AISettingsKeys::advanced.read(m_prefs);
    m_ollamaSearch = AISettingsKeys::ollamaWebSearch.read(m_prefs);
    m_proactivity = AISettingsKeys::globalProactivity(m_prefs);
    m_pause = AISettingsKeys::pause(m_prefs);
    // Has to come last: load looks up the models and the tool path under m_provider.
    load();
}

void AISettingsController::load()
{
    const AIConfig config(m_prefs);
    m_fast = config.model(m_provider, AITier::fast);
    m_deep = config.model(m_provider, AITier::deep);
    m_path = config.cliPath(m_provider);
    const OpenAIPreset preset = config.openAIPreset();
    m_presetID = preset.id;
    m_baseURL = config.openAIBaseURL();
    // A refusal belongs to the key entry just tried and would mislead beside another preset or
    // back end.
    m_keyProblem.reset();
    askWhichKeysAreStored();
    // This signal makes the text fields drop what was typed, so setters that touch a single value
    // emit changed alone.
    Q_EMIT fieldsChanged();
    Q_EMIT changed();
}

void AISettingsController::askWhichKeysAreStored()
{
    // The keyring answers over D-Bus, and may have to be started first: never on the window's thread. Until
    // it answers, the pane shows what it knew.
    const LatestRequest::Ticket ticket = m_keysAsked.issue();
    const OpenAIPreset preset = AIConfig(m_prefs).openAIPreset();
    // The first function runs on the pool and works on copies of the store and the preset, so it
    // touches no member. The second applies the answer to the members.
    OffThread::run(
        this,
        [store = m_aiKeys, preset] {
            return std::pair{AIKeys(store).key(preset).has_value(), AIKeys::text(store, WebSearchKeys::account).has_value()};
        },
        [this, ticket](std::pair<bool, bool> stored) {
            // If preset A is asked about and then preset B, A's answer finds a newer ticket and is
            // dropped, so it can't set the flag while B is shown.
            if (!m_keysAsked.isLatest(ticket))
                return;
            m_hasKey = stored.first;
            m_hasSearchKey = stored.second;
            Q_EMIT changed();
        },
        m_keyring);
}

// With the built-in model chosen outside the app store flavor the entries are Codex, Gemini,
// Ollama, the endpoint and the built-in model; in the app store flavor with Ollama chosen, just
// Ollama and the endpoint.
QList<AIProviderKind> AISettingsController::providerChoices() const
{
    QList<AIProviderKind> choices;
    if (!BuildFlavor::appStore())
        choices << AIProviderKind::codex << AIProviderKind::gemini;
    choices << AIProviderKind::ollama << AIProviderKind::openAICompatible;
    if (m_provider == AIProviderKind::builtIn)
        choices << AIProviderKind::builtIn;
    return choices;
}

QString AISettingsController::providerLabel(AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return QStringLiteral("Claude Code");
    case AIProviderKind::codex:
        return QStringLiteral("OpenAI Codex CLI");
    case AIProviderKind::gemini:
        return QStringLiteral("Gemini CLI");
    case AIProviderKind::ollama:
        return QStringLiteral("Ollama (on this device)");
    case AIProviderKind::openAICompatible:
        return QStringLiteral("OpenAI-compatible endpoint");
    case AIProviderKind::builtIn:
        return QStringLiteral("Built-in AI (on this device)");
    }
    // A new provider kind needs its own case above: running past the switch is undefined behavior
    // where Q_UNREACHABLE is an optimizer hint.
    Q_UNREACHABLE();
    return {};
}

void AISettingsController::chooseProvider(AIProviderKind kind)
{
    // The service's change comes back through followService, which then finds nothing left to do.
    if (kind != m_claude.provider())
        m_claude.setProvider(kind);
    // Still needed when the service already had this kind and the pane alone lagged behind, as no
    // change signal comes then.
    if (kind != m_provider) {
        m_provider = kind;
        load();
    }
}

void AISettingsController::pickerShown() { followService(); }

void AISettingsController::followService()
{
    // Returning early also protects half-typed text, which a reload would replace.
    if (m_claude.provider() == m_provider)
        return;
    m_provider = m_claude.provider();
    load();
}

QString AISettingsController::description() const
{
    using namespace AISettingsTexts;
    switch (m_provider) {
    case AIProviderKind::claudeCode:
    case AIProviderKind::openAICompatible:
        return endpointDescription();
    case AIProviderKind::codex:
        return codexDescription;
    case AIProviderKind::gemini:
        return geminiDescription;
    case AIProviderKind::ollama:
        return ollamaDescription;
    case AIProviderKind::builtIn:
        return builtInDescription;
    }
    Q_UNREACHABLE();
    return {};
}

AISettingsController::StatusLine AISettingsController::statusLine() const
{
    return statusLine(m_claude.status(), m_claude.statusMessage());
}

AISettingsController::StatusLine AISettingsController::statusLine(const ClaudeCLI::Status &status, const QString &message)
{
    // Ready puts the version on the first line and the path on the second. A status that is
    // neither Ready nor Checking becomes a warning with the service's own message.
    if (const auto *ready = std::get_if<ClaudeCLI::Ready>(&status))
        return {StatusLine::Tone::ready, AISettingsTexts::readyPrefix + ready->version + u'\n' + ready->path};
    if (std::holds_alternative<ClaudeCLI::Checking>(status))
        return {StatusLine::Tone::plain, AISettingsTexts::checking};
    // The row already stands in Settings ▸ AI; the first phrase goes first, as the longer one holds no other.
    QString text = message;
    // For example, "Add a key in Settings ▸ AI." is shown as "Add a key."
    text.remove(QStringLiteral(" (Settings ▸ AI)"));
    text.remove(QStringLiteral(" in Settings ▸ AI"));
    return {StatusLine::Tone::warning, text};
}

void AISettingsController::savePath()
{
    AIConfig config(m_prefs);
    if (m_path != config.cliPath(m_provider))
        config.setCLIPath(m_provider, m_path);
    // Sent even when the path is unchanged, because checkAgain relies on this call for its new
    // probe.
    m_claude.providerSettingsChanged();
}

void AISettingsController::saveHost(const QString &typed)
{
    AIConfig config(m_prefs);
    config.setOllamaHost(typed);
    // Read back instead of copied from typed, so the pane holds what later readers of the setting
    // get.
    m_host = config.ollamaHost();
    m_claude.providerSettingsChanged();
}

void AISettingsController::choosePreset(const QString &id)
{
    if (id == AIConfig(m_prefs).openAIPreset().id)
        return;
    AIConfig(m_prefs).setOpenAIPreset(OpenAIPreset::named(id));
    // Runs after the preset is stored, since base URL, models and key are looked up through it. It
    // also issues a new keyring ticket, which retires a reading still under way for the old
    // preset.
    load();
    m_claude.providerSettingsChanged();
}

bool AISettingsController::baseURLEditable() const { return m_presetID == QLatin1String("custom"); }

void AISettingsController::saveBaseURL(const QString &typed)
{
    AIConfig config(m_prefs);
    config.setCustomBaseURL(typed);
    m_baseURL = config.openAIBaseURL();
    m_claude.providerSettingsChanged();
}

std::optional<std::pair<QString, QString>> AISettingsController::keyPage() const
{
    const OpenAIPreset preset = AIConfig(m_prefs).openAIPreset();
    const QUrl page(preset.keyPage, QUrl::StrictMode);
    // Text without a scheme can still parse as a valid relative URL, which the desktop couldn't
    // open as a page, so the scheme is checked separately.
    if (preset.keyPage.isEmpty() || !page.isValid() || page.scheme().isEmpty())
        return std::nullopt;
    return std::pair{AISettingsTexts::getKey(preset.name), preset.keyPage};
}

// Trims as saveKey does, so an entry of blanks alone is refused by both.
bool AISettingsController::canSaveKey(const QString &entry) { return !entry.trimmed().isEmpty(); }

void AISettingsController::saveKey(const QString &entry)
{
    const QString key = entry.trimmed();
    if (key.isEmpty())
        return;
    const OpenAIPreset preset = AIConfig(m_prefs).openAIPreset();
    // The flag takes the keyring's own answer, so no new reading is needed after a save.
    m_hasKey = AIKeys(m_aiKeys).setKey(key, preset);
    // A reading asked before the key was saved would say there is none.
    m_keysAsked.invalidate();
    if (m_hasKey) {
        m_keyProblem.reset();
    } else {
        // The log names the account and leaves the key out.
        qCInfo(lcAI).noquote() << "The keyring refused the key of" << AIKeys::account(preset);
        m_keyProblem = AISettingsTexts::keyRefused();
    }
    m_claude.providerSettingsChanged();
    Q_EMIT changed();
}

void AISettingsController::removeKey()
{
    YourAIs(m_prefs, m_aiKeys).removeActiveKey(m_claude);
    // Shows the key as gone without waiting for the keyring; the reading that load starts then
    // settles the flag.
    m_hasKey = false;
    // Moving from one key preset to another keeps the same provider kind, so followService would
    // see no difference and leave the old preset's fields in place.
    load();
}

void AISettingsController::testConnection()
{
    // Tests what the field shows, even if the user hasn't pressed Return.
    if (isCLITool(m_provider))
        savePath();
    m_claude.testConnection();
}

void AISettingsController::checkAgain()
{
    // savePath already has the service probe again, so calling checkStatus as well would ask
    // twice.
    if (isCLITool(m_provider))
        savePath();
    else
        m_claude.checkStatus();
}

AIConnection AISettingsController::savedConnection() const { return AIConnection::active(AIConfig(m_prefs)); }

void AISettingsController::saveModel(AITier tier, const QString &name)
{
    AIConfig config(m_prefs);
    // Committing an unedited name must not count as a choice by the user, so this returns before
    // the flag below is set.
    if (name == config.model(m_provider, tier))
        return;
    config.setModel(m_provider, tier, name);
    (tier == AITier::fast ? m_fast : m_deep) = config.model(m_provider, tier);
    // Only these two have a recommendation the user's choice can set aside.
    const AIProviderKind saved = config.provider();
    // showsUseRecommended reads this flag and useRecommended clears it. It is stored per
    // connection, so a choice made for one leaves the others' recommendations alone.
    if (saved == AIProviderKind::codex || saved == AIProviderKind::openAICompatible)
        m_prefs.set(ModelChoice::chosenKey(savedConnection()), true);
    m_claude.providerSettingsChanged();
    Q_EMIT changed();
}

QString AISettingsController::model(AITier tier) const
{
    // The service can answer just for the back end it is using; for another one the pane falls
    // back on the names it loaded.
    if (m_provider == m_claude.provider())
        return m_claude.modelInEffect(tier);
    return tier == AITier::fast ? m_fast : m_deep;
}

QStringList AISettingsController::suggestions() const
{
    // The server's list describes the service's current back end, so it is used when pane and
    // service agree. Until a list has arrived, the catalog's names stand in.
    if (m_provider == AIProviderKind::ollama && m_claude.provider() == m_provider && m_claude.serverModels())
        return *m_claude.serverModels();
    if (m_provider != AIProviderKind::openAICompatible)
        return AIProvider::modelSuggestions(m_provider);
    const OpenAIPreset preset = AIConfig(m_prefs).openAIPreset();
    QStringList names;
    // A preset that names just one of the two models offers that one, and a preset with neither
    // offers an empty list.
    for (const QString &name : {preset.fast, preset.deep})
        if (!name.isEmpty())
            names << name;
    return names;
}

std::optional<QString> AISettingsController::modelLine() const { return ModelChoice(m_prefs).line(savedConnection()); }

bool AISettingsController::showsUseRecommended() const
{
    const AIConnection connection = savedConnection();
    const ModelChoice choice(m_prefs);
    // The button needs both: a choice to undo and a model line to show for this connection.
    return choice.chosen(connection) && choice.line(connection).has_value();
}

void AISettingsController::useRecommended()
{
    const AIConnection connection = savedConnection();
    // Cleared before apply, so the user's earlier choice no longer stands when the recommendation
    // is put in place. load then brings the stored models into the fields.
    m_prefs.set(ModelChoice::chosenKey(connection), false);
    ModelChoice(m_prefs).apply(connection);
    load();
    m_claude.providerSettingsChanged();
}

void AISettingsController::setAdvanced(bool open)
{
    m_advanced = open;
    AISettingsKeys::advanced.write(m_prefs, open);
    // Opening this section brings the picker into view, and the service may have moved while it
    // was closed.
    if (open)
        pickerShown();
}

void AISettingsController::setProactivity(Proactivity proactivity)
{
    m_proactivity = proactivity;
    AISettingsKeys::proactivity.write(m_prefs, toRaw(proactivity));
}

void AISettingsController::setPause(double seconds)
{
    // A value of 20 is kept and stored as 15; the signal lets the control show the corrected
    // number.
    m_pause = std::clamp(seconds, AISettingsKeys::shortestPause, AISettingsKeys::longestPause);
    AISettingsKeys::typingPause.write(m_prefs, m_pause);
    Q_EMIT changed();
}

QString AISettingsController::proactivityNote() const
{
    const CommandRegistry::Command *runPass = m_commands.find(runPassCommand);
    // If the command isn't registered, the note is built with an empty shortcut.
    return AISettingsTexts::proactivityNote(runPass ? runPass->shortcut : QString());
}

ResearchMethod AISettingsController::researchRoute() const
{
    // m_hasSearchKey is the last answer from the keyring and false before the first one, so the
    // route can change when a reading comes in.
    return ResearchMethod::forResearch(m_provider, AIConfig(m_prefs).openAIPreset(), m_hasSearchKey);
}

AISettingsController::ResearchRows AISettingsController::research() const
{
    const ResearchMethod::Route route = researchRoute().route;
    // This is the Gemini preset of the endpoint back end; the Gemini CLI is a provider kind of its
    // own and doesn't count here.
    const bool gemini = m_provider == AIProviderKind::openAICompatible &&
                        AIConfig(m_prefs).openAIPreset().id == QLatin1String("gemini");
    ResearchRows rows;
    rows.webSearch = std::holds_alternative<ResearchMethod::VeltSearch>(route)
                         ? AISettingsTexts::veltWebSearch
                         : AISettingsTexts::builtInWebSearch(m_claude.providerName());
    // A native route needs just the web search line, except for the Gemini preset, which goes on
    // to its note and the key row. Ollama on the VeltSearch route gets the key row and the toggle,
    // with both notes off.
    if (std::holds_alternative<ResearchMethod::Native>(route) && !gemini)
        return rows;
    rows.geminiNote = gemini;
    rows.linksNote = std::holds_alternative<ResearchMethod::Session>(route);
    rows.keyRow = true;
    rows.ollamaToggle = m_provider == AIProviderKind::ollama;
    return rows;
}

void AISettingsController::setOllamaSearch(bool on)
{
    m_ollamaSearch = on;
    AISettingsKeys::ollamaWebSearch.write(m_prefs, on);
}

void AISettingsController::connectWebSearch()
{
    // Recorded before the window opens, because the setup looks for a pending request when it
    // starts.
    AISetupState::request(SetupOptionID::websearch);
    m_scenes.open(QStringLiteral("connect-ai"));
}

// m_hasSearchKey isn't set here: it follows from the reading that WebSearchKeys::changed starts.
void AISettingsController::removeSearchKey() { m_webSearch->setKey(QString()); }
