#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The kinds of back end the user can choose, in the order they are listed everywhere.
enum class AIProviderKind { claudeCode, codex, gemini, ollama, openAICompatible, builtIn };

QString toRaw(AIProviderKind kind);
std::optional<AIProviderKind> aiProviderKindFromRaw(const QString &raw);
const QList<AIProviderKind> &allAIProviderKinds();

namespace AIProvider {
// True for the three command-line tools.
bool isCLI(AIProviderKind kind);
// The (fast, deep) models of a kind when the user chose none; an empty one leaves the choice to the tool.
std::pair<QString, QString> defaultModels(AIProviderKind kind);
// The model names the settings offer for a kind, in order.
QStringList modelSuggestions(AIProviderKind kind);
} // namespace AIProvider

// The two model tiers: quick passes and longer work. Their word in the settings keys is "fast" or "deep".
enum class AITier { fast, deep };
QString toRaw(AITier tier);

// One fixed OpenAI-compatible endpoint: its id, the name the user reads, the base URL the chat paths are
// appended to (no trailing slash), its default models and the page where the user gets a key.
struct OpenAIPreset {
    QString id;
    QString name;
    QString baseURL;
    QString fast;
    QString deep;
    QString keyPage;
    bool operator==(const OpenAIPreset &) const = default;

    // The fixed table, in the order the settings show it.
    static const QList<OpenAIPreset> &all();
    // The row with exactly this id; any other text (a removed id, another letter case, empty) gives
    // OpenRouter's.
    static OpenAIPreset named(const QString &id);
    // Ids that earlier versions offered; saved choices naming one are recognised by other parts.
    static const QSet<QString> &removedIDs();
};
