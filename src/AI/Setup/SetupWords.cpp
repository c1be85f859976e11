/*
 * Turns a setup option into the connection, back-end kind and preset it stands for, and builds the
 * names and sentences shown for them. The option's raw string is the link between the two worlds:
 * `presetOf` looks it up among the preset ids, and `isKeyBased` and `forPreset` rest on that
 * lookup. `connectionFor` and `kindOf` single out ChatGPT, Ollama and web search and leave the
 * rest to their default. A new option therefore counts as an OpenAI-compatible key connection
 * until it gets a case of its own.
 */
#include "AI/Setup/SetupWords.h"

#include "Platform/Prefs.h"

#include <QHash>
#include <QUrl>

namespace SetupWords {

std::optional<AIConnection> connectionFor(SetupOptionID option)
{
    switch (option) {
    case SetupOptionID::chatgpt:
        return AIConnection::chatGPT();
    case SetupOptionID::ollama:
        return AIConnection::ollama();
    case SetupOptionID::websearch:
        return std::nullopt;
    default:
        // The raw option string serves as the preset id here, so it has to stay equal to the id in
        // the preset list.
        return AIConnection::key(toRaw(option));
    }
}

std::optional<AIProviderKind> kindOf(SetupOptionID option)
{
    switch (option) {
    case SetupOptionID::chatgpt:
        return AIProviderKind::codex;
    case SetupOptionID::ollama:
        return AIProviderKind::ollama;
    case SetupOptionID::websearch:
        return std::nullopt;
    default:
        return AIProviderKind::openAICompatible;
    }
}

std::optional<OpenAIPreset> presetOf(SetupOptionID option)
{
    const QString id = toRaw(option);
    // Gives a copy of the matching preset, or none when no preset carries the option's raw string.
    for (const OpenAIPreset &preset : OpenAIPreset::all())
        if (preset.id == id)
            return preset;
    return std::nullopt;
}

bool isKeyBased(SetupOptionID option)
{
    // Web search is named by itself because it takes a key without connecting an AI; the others
    // count by having a preset.
    return option == SetupOptionID::websearch || presetOf(option).has_value();
}

std::optional<SetupOptionID> forPreset(const QString &presetID)
{
    // The list is written out by hand, so an option left out of it is never found. One without a
    // preset is passed over, even when its raw string equals `presetID`.
    for (SetupOptionID option : {SetupOptionID::chatgpt, SetupOptionID::gemini, SetupOptionID::ollama,
                                 SetupOptionID::claude, SetupOptionID::openai, SetupOptionID::xai,
                                 SetupOptionID::openrouter, SetupOptionID::custom, SetupOptionID::websearch}) {
        const std::optional<OpenAIPreset> preset = presetOf(option);
        if (preset && preset->id == presetID)
            return option;
    }
    return std::nullopt;
}

QString optionName(SetupOptionID option)
{
    switch (option) {
    case SetupOptionID::gemini:
        return QStringLiteral("Google Gemini");
    case SetupOptionID::claude:
        return QStringLiteral("Claude");
    case SetupOptionID::openai:
        return QStringLiteral("OpenAI");
    case SetupOptionID::xai:
        return QStringLiteral("xAI Grok");
    case SetupOptionID::openrouter:
        return QStringLiteral("OpenRouter");
    case SetupOptionID::websearch:
        return QStringLiteral("Tavily web search");
    default:
        return {};
    }
}

QString aiName(AIProviderKind kind, const OpenAIPreset &preset, Prefs &prefs)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return QStringLiteral("Claude");
    case AIProviderKind::codex:
        return QStringLiteral("ChatGPT");
    case AIProviderKind::gemini:
        return QStringLiteral("Gemini");
    case AIProviderKind::ollama:
        return QStringLiteral("Ollama");
    case AIProviderKind::builtIn:
        return QStringLiteral("Built-in AI");
    case AIProviderKind::openAICompatible:
        break;
    }
    if (preset.id == QLatin1String("custom")) {
        // The saved custom address, even while another preset is the chosen one.
        const QUrl url(prefs.string(QStringLiteral("ai.openai.customBaseURL")).value_or(QString()));
        // With nothing saved, or with a bare word that parses as a path and has no host, the
        // preset's own name is used below.
        if (url.isValid() && !url.host().isEmpty())
            return url.host();
    }
    return preset.name;
}

QString aiName(const SwitchTarget &target, Prefs &prefs)
{
    switch (target.kind) {
    case SwitchTarget::Kind::ollama:
        return QStringLiteral("Ollama");
    case SwitchTarget::Kind::codex:
        return QStringLiteral("ChatGPT");
    case SwitchTarget::Kind::key:
        break;
    }
    // Goes through the other overload so that a custom endpoint gets its host as its name here
    // too.
    return aiName(AIProviderKind::openAICompatible, target.preset, prefs);
}

QString whereNotesGo(const SwitchTarget &target, Prefs &prefs)
{
    static const QHash<QString, QString> companies{{QStringLiteral("openai"), QStringLiteral("OpenAI")},
                                                   {QStringLiteral("gemini"), QStringLiteral("Google")},
                                                   {QStringLiteral("claude"), QStringLiteral("Anthropic")},
                                                   {QStringLiteral("xai"), QStringLiteral("xAI")},
                                                   {QStringLiteral("openrouter"), QStringLiteral("OpenRouter")}};
    switch (target.kind) {
    case SwitchTarget::Kind::ollama:
        return QStringLiteral("Ollama runs on this device, so your notes would stay here.");
    case SwitchTarget::Kind::codex:
        return QStringLiteral("Your notes would then go to OpenAI.");
    case SwitchTarget::Kind::key:
        break;
    }
    // A preset missing from the table, such as the custom one, is named by `aiName` instead, so
    // the sentence still says where the notes go.
    return QStringLiteral("Your notes would then go to ") +
        companies.value(target.preset.id, aiName(target, prefs)) + QStringLiteral(".");
}

QString connectionID(AIProviderKind kind, const OpenAIPreset &preset)
{
    return AIConnection::forKind(kind, preset.id).id();
}

bool hasModel(const QString &name, const QStringList &listed)
{
    return listed.contains(name) || listed.contains(name + QStringLiteral(":latest"));
}

bool servesModel(const QString &name, const QStringList &listed)
{
    // The colon belongs to the prefix: "llama3" is met by "llama3:8b" but not by "llama3.1:8b".
    for (const QString &entry : listed)
        if (entry == name || entry.startsWith(name + QLatin1Char(':')))
            return true;
    return false;
}

} // namespace SetupWords
