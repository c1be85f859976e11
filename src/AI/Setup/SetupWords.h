#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Backends/AIProvider.h"
#include "Platform/KeyFormats.h"

#include <QString>
#include <QStringList>
#include <optional>

class Prefs;

// What accepting a switch offer selects: the local Ollama server with the models it holds, an endpoint whose
// key is already stored, or the ChatGPT connector, installed and signed in.
struct SwitchTarget {
    enum class Kind { ollama, key, codex };
    Kind kind = Kind::codex;
    QStringList models;   // ollama only
    OpenAIPreset preset;  // key only
    static SwitchTarget ollama(QStringList models) { return {Kind::ollama, std::move(models), {}}; }
    static SwitchTarget key(OpenAIPreset preset) { return {Kind::key, {}, std::move(preset)}; }
    static SwitchTarget codex() { return {}; }
    bool operator==(const SwitchTarget &) const = default;
};

// The setup's fixed wording and its small pure rules: which connection an option makes, the names of back
// ends and options, where notes would go, and how a listed Ollama model answers to a configured one.
// Thread: any (pure, except that a custom endpoint's name reads the saved address). Failure: none.
namespace SetupWords {

inline const QString kConnectedTitle = QStringLiteral("Connected — you're ready.");
inline const QString kDetecting = QStringLiteral("Checking for an AI on this device…");

// None for the web search option, which connects no AI.
std::optional<AIConnection> connectionFor(SetupOptionID option);
// The back-end kind an option sets up; none for web search.
std::optional<AIProviderKind> kindOf(SetupOptionID option);
std::optional<OpenAIPreset> presetOf(SetupOptionID option);
bool isKeyBased(SetupOptionID option);
std::optional<SetupOptionID> forPreset(const QString &presetID);

// A key option's name for a copied key's kind and the endpoint's "who"; empty for the others and custom.
QString optionName(SetupOptionID option);
// A back end's display name; the custom preset is called by the host of its saved address.
QString aiName(AIProviderKind kind, const OpenAIPreset &preset, Prefs &prefs);
QString aiName(const SwitchTarget &target, Prefs &prefs);
QString whereNotesGo(const SwitchTarget &target, Prefs &prefs);
// The id a connection is logged and kept under ("codex", "ollama", "key:openrouter", …).
QString connectionID(AIProviderKind kind, const OpenAIPreset &preset);

// The list holds the name itself or with ":latest" (not the other way round).
bool hasModel(const QString &name, const QStringList &listed);
// As `hasModel`, and also the name with any size tag ("Y" is met by "Y:7b"): the rule for a working server.
bool servesModel(const QString &name, const QStringList &listed);

} // namespace SetupWords
