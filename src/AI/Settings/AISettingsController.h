#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Backends/AIProvider.h"
#include "AI/Backends/ClaudeCLI.h"
#include "AI/Research/ResearchMethod.h"
#include "Platform/KeychainStore.h"
#include "Platform/LatestRequest.h"
#include "Platform/Setting.h"
#include "Storage/Proactivity.h"

#include <QObject>
#include <QThreadPool>
#include <QString>
#include <QStringList>

#include <optional>

class ClaudeService;
class CommandRegistry;
class HTTPTransport;
class Messages;
class OllamaUpgrade;
class Prefs;
class SceneRegistry;
class WebSearchKeys;

// The settings the AI pane writes and the proactive passes read.
namespace AISettingsKeys {
inline const Setting<bool> advanced{"aiSettings.advanced", false};
inline const Setting<bool> ollamaWebSearch{"research.ollamaWebSearch", false};
// Seconds of quiet typing before a pass; only a number above 0 counts.
inline const Setting<double> typingPause{"typingPause", 5.0};
// "off", "quiet" or "active"; anything else reads as quiet.
inline const Setting<QString> proactivity{"proactivity", QString()};

constexpr double shortestPause = 2;
constexpr double longestPause = 15;
// The stored pause: 5 s when missing, not above 0 or not a number, else within the slider's range.
double pause(const Prefs &prefs);
// The default proactivity of notebooks that set none.
Proactivity globalProactivity(const Prefs &prefs);
} // namespace AISettingsKeys

// The AI pane's state and what its controls do, without widgets: the back end and how it is reached, its
// key, its models, the connection test, the default proactivity and typing pause, and research's way to the
// web. Every change is written the moment the control commits it (text fields on Return, a key only through
// saveKey) and anything about the back end is then told to the AI service, which retires its sessions and
// probes again. The chosen back end follows the service both ways. `open` reads the initial values again,
// as each new pane must; the application's one Ollama model upgrade and web search key live here too. Whether
// the keys are stored is read off the main thread (the keyring is a D-Bus service), the latest asking winning.
// Thread: main thread only. Failure: nothing throws; a key the keyring refuses is kept nowhere and said in
// keyProblem(), and what is wrong with a path, address or base URL shows in the service's status.
class AISettingsController : public QObject {
    Q_OBJECT
public:
    struct Setup {
        ClaudeService &claude;
        Prefs &prefs;
        Messages &messages;
        // Where the pass command's shortcut is read, for the proactivity note.
        const CommandRegistry &commands;
        HTTPTransport &transport;
        // The keyring items of the purpose "ai".
        KeychainStore aiKeys;
        // Where "Connect Web Search…" asks for the Connect-AI window.
        SceneRegistry &scenes;
    };

    // What the Research section shows.
    struct ResearchRows {
        QString webSearch;
        bool geminiNote = false;
        bool linksNote = false;
        bool keyRow = false;
        bool ollamaToggle = false;
        bool operator==(const ResearchRows &) const = default;
    };
    struct StatusLine {
        enum class Tone { ready, plain, warning };
        Tone tone = Tone::plain;
        QString text;
        bool operator==(const StatusLine &) const = default;
    };

    explicit AISettingsController(Setup setup, QObject *parent = nullptr);
    ~AISettingsController() override;

    // Reads every value from the stored settings and the keyring again: a new pane starts from what is stored.
    // Nothing is read before the first pane asks, so the application's start never waits on the keyring.
    void open();
    // Fields that follow the back end (models, path, preset, base URL, key), read again.
    void load();

    // The back end.
    AIProviderKind provider() const { return m_provider; }
    // The picker's entries: the three command-line tools and the two local or keyed ones, the on-device model
    // only while it is the choice (it can't be ready here), never Claude Code.
    QList<AIProviderKind> providerChoices() const;
    static QString providerLabel(AIProviderKind kind);
    // The user picked a back end.
    void chooseProvider(AIProviderKind kind);
    // The picker came into view: it takes the service's back end when that moved meanwhile.
    void pickerShown();
    QString description() const;
    StatusLine statusLine() const;
    static StatusLine statusLine(const ClaudeCLI::Status &status, const QString &message);

    // Connection controls.
    const QString &path() const { return m_path; }
    // The path as typed; written only by savePath.
    void setPath(const QString &typed) { m_path = typed; }
    void savePath();
    const QString &host() const { return m_host; }
    void saveHost(const QString &typed);
    const QString &presetID() const { return m_presetID; }
    void choosePreset(const QString &id);
    const QString &baseURL() const { return m_baseURL; }
    bool baseURLEditable() const;
    void saveBaseURL(const QString &typed);
    // The current preset's key page, when it has one.
    std::optional<std::pair<QString, QString>> keyPage() const;
    bool hasKey() const { return m_hasKey; }
    static bool canSaveKey(const QString &entry);
    void saveKey(const QString &entry);
    void removeKey();
    const std::optional<QString> &keyProblem() const { return m_keyProblem; }

    void testConnection();
    void checkAgain();

    // Models.
    // The model the tier asks, as the service has it for the back end in use (the server's own for Ollama).
    QString model(AITier tier) const;
    void saveModel(AITier tier, const QString &name);
    // The names the model fields offer: the models a running Ollama server lists, else the catalog's.
    QStringList suggestions() const;
    std::optional<QString> modelLine() const;
    bool showsUseRecommended() const;
    void useRecommended();

    // Proactive passes.
    bool advanced() const { return m_advanced; }
    void setAdvanced(bool open);
    Proactivity proactivity() const { return m_proactivity; }
    void setProactivity(Proactivity proactivity);
    double pause() const { return m_pause; }
    void setPause(double seconds);
    QString proactivityNote() const;

    // Research.
    // How research reaches the web for the chosen AI.
    ResearchMethod researchRoute() const;
    ResearchRows research() const;
    bool hasSearchKey() const { return m_hasSearchKey; }
    bool ollamaSearch() const { return m_ollamaSearch; }
    void setOllamaSearch(bool on);
    // Records a start request at the web search key's steps and opens the Connect-AI window.
    void connectWebSearch();
    void removeSearchKey();

    ClaudeService &claude() const { return m_claude; }
    OllamaUpgrade &ollamaUpgrade() const { return *m_upgrade; }
    WebSearchKeys &webSearchKeys() const { return *m_webSearch; }

Q_SIGNALS:
    // The text fields' values were read again (load, open): the fields show them, dropping what was typed.
    void fieldsChanged();
    // Anything else shown changed: status, flags, rows, the test.
    void changed();

private:
    void followService();
    void askWhichKeysAreStored();
    AIConnection savedConnection() const;

    ClaudeService &m_claude;
    Prefs &m_prefs;
    Messages &m_messages;
    const CommandRegistry &m_commands;
    KeychainStore m_aiKeys;
    SceneRegistry &m_scenes;
    OllamaUpgrade *m_upgrade;
    WebSearchKeys *m_webSearch;

    AIProviderKind m_provider = AIProviderKind::openAICompatible;
    QString m_fast;
    QString m_deep;
    QString m_path;
    QString m_host;
    QString m_presetID;
    QString m_baseURL;
    bool m_hasKey = false;
    LatestRequest m_keysAsked;
    // The keyring's readings, waited for at the end: they use the secret store, which outlives only us.
    QThreadPool m_keyring;
    std::optional<QString> m_keyProblem;
    bool m_hasSearchKey = false;
    bool m_advanced = false;
    bool m_ollamaSearch = false;
    Proactivity m_proactivity = Proactivity::quiet;
    double m_pause = 5;
};
