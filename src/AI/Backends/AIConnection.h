#pragma once

#include "AI/Backends/AIProvider.h"
#include "Platform/BuildFlavor.h"

#include <QList>
#include <QString>

#include <optional>

class AIConfig;
class Prefs;

// One AI the user can connect and make active: a command-line tool, the local Ollama server, an
// OpenAI-compatible endpoint used with a key (named by its preset), or the on-device model. Its id is what
// lists, consent and model choices store. The custom endpoint's names read the saved base URL afresh, so
// they need the settings store. Thread: any (a value; the store serialises). Failure: nothing throws; an
// unknown id reads as no connection.
class AIConnection {
public:
    enum class Case { claudeCode, chatGPT, geminiCLI, ollama, key, builtIn };

    static AIConnection claudeCode() { return AIConnection(Case::claudeCode); }
    static AIConnection chatGPT() { return AIConnection(Case::chatGPT); }
    static AIConnection geminiCLI() { return AIConnection(Case::geminiCLI); }
    static AIConnection ollama() { return AIConnection(Case::ollama); }
    static AIConnection key(const QString &presetID) { return AIConnection(Case::key, presetID); }
    static AIConnection builtIn() { return AIConnection(Case::builtIn); }

    // The connection a stored id names; none for a withdrawn or unknown preset and any other text.
    static std::optional<AIConnection> fromID(const QString &id);
    // The connection the saved back-end kind stands for; never stored itself.
    static AIConnection active(const AIConfig &config);
    static AIConnection forKind(AIProviderKind kind, const QString &presetID);

    Case kind() const { return m_case; }
    // The preset's id for a key connection, empty otherwise.
    QString presetID() const { return m_presetID; }
    QString id() const;
    AIProviderKind providerKind() const;
    bool isKey() const { return m_case == Case::key; }

    // The name in lists, notices and sentences.
    QString shortName(const Prefs &prefs) const;
    // The name where the place of the AI matters (setup and the connect window).
    QString name(const Prefs &prefs) const;
    // The name to show in a list holding `others`: a key connection whose vendor shares a short name with
    // another entry is told apart by " (API key)".
    QString label(const QList<AIConnection> &others, const Prefs &prefs) const;
    // Whether the connection may be listed and activated at all in this build.
    bool allowed(bool appStore = BuildFlavor::appStore()) const;

    bool operator==(const AIConnection &) const = default;

private:
    explicit AIConnection(Case c, QString presetID = {}) : m_case(c), m_presetID(std::move(presetID)) {}

    Case m_case;
    QString m_presetID;
};

size_t qHash(const AIConnection &connection, size_t seed = 0);
