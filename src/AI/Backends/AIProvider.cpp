#include "AI/Backends/AIProvider.h"

QString toRaw(AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return QStringLiteral("claudeCode");
    case AIProviderKind::codex:
        return QStringLiteral("codex");
    case AIProviderKind::gemini:
        return QStringLiteral("gemini");
    case AIProviderKind::ollama:
        return QStringLiteral("ollama");
    case AIProviderKind::openAICompatible:
        return QStringLiteral("openAICompatible");
    case AIProviderKind::builtIn:
        return QStringLiteral("builtIn");
    }
    Q_UNREACHABLE();
    return QString();
}

const QList<AIProviderKind> &allAIProviderKinds()
{
    static const QList<AIProviderKind> kinds{AIProviderKind::claudeCode, AIProviderKind::codex,
                                             AIProviderKind::gemini,     AIProviderKind::ollama,
                                             AIProviderKind::openAICompatible, AIProviderKind::builtIn};
    return kinds;
}

std::optional<AIProviderKind> aiProviderKindFromRaw(const QString &raw)
{
    for (AIProviderKind kind : allAIProviderKinds())
        if (toRaw(kind) == raw)
            return kind;
    return std::nullopt;
}

QString toRaw(AITier tier) { return tier == AITier::fast ? QStringLiteral("fast") : QStringLiteral("deep"); }

namespace AIProvider {

bool isCLI(AIProviderKind kind)
{
    return kind == AIProviderKind::claudeCode || kind == AIProviderKind::codex || kind == AIProviderKind::gemini;
}

std::pair<QString, QString> defaultModels(AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return {QStringLiteral("haiku"), QStringLiteral("sonnet")};
    case AIProviderKind::codex:
        return {};
    case AIProviderKind::gemini:
        return {QStringLiteral("gemini-2.5-flash"), QStringLiteral("gemini-2.5-pro")};
    case AIProviderKind::ollama:
        return {QStringLiteral("llama3.2"), QStringLiteral("llama3.1")};
    case AIProviderKind::openAICompatible:
        return {QStringLiteral("google/gemma-4-26b-a4b-it:free"), QStringLiteral("google/gemma-4-31b-it:free")};
    case AIProviderKind::builtIn:
        return {QStringLiteral("on-device"), QStringLiteral("on-device")};
    }
    Q_UNREACHABLE();
    return {};
}

QStringList modelSuggestions(AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return {QStringLiteral("haiku"), QStringLiteral("sonnet"), QStringLiteral("opus")};
    case AIProviderKind::codex:
        return {QStringLiteral("gpt-5-codex-mini"), QStringLiteral("gpt-5-codex"), QStringLiteral("gpt-5")};
    case AIProviderKind::gemini:
        return {QStringLiteral("gemini-2.5-flash-lite"), QStringLiteral("gemini-2.5-flash"),
                QStringLiteral("gemini-2.5-pro")};
    case AIProviderKind::ollama:
        return {QStringLiteral("qwen3.5:4b"), QStringLiteral("gemma4:12b"), QStringLiteral("ministral-3:14b"),
                QStringLiteral("gemma4:26b-a4b-it-qat"), QStringLiteral("gemma4:31b-it-q8_0")};
    case AIProviderKind::openAICompatible:
    case AIProviderKind::builtIn:
        return {};
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace AIProvider

const QList<OpenAIPreset> &OpenAIPreset::all()
{
    static const QList<OpenAIPreset> presets{
        {QStringLiteral("gemini"), QStringLiteral("Google Gemini"),
         QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai"), QStringLiteral("gemini-3.5-flash-lite"),
         QStringLiteral("gemini-3.8-flash"), QStringLiteral("https://aistudio.google.com/apikey")},
        {QStringLiteral("claude"), QStringLiteral("Claude"), QStringLiteral("https://api.anthropic.com/v1"),
         QStringLiteral("claude-haiku-4-5"), QStringLiteral("claude-sonnet-5"),
         QStringLiteral("https://console.anthropic.com/settings/keys")},
        {QStringLiteral("openai"), QStringLiteral("OpenAI"), QStringLiteral("https://api.openai.com/v1"),
         QStringLiteral("gpt-6-luna"), QStringLiteral("gpt-6-sol"), QStringLiteral("https://platform.openai.com/api-keys")},
        {QStringLiteral("xai"), QStringLiteral("xAI Grok"), QStringLiteral("https://api.x.ai/v1"),
         QStringLiteral("grok-4.20-0309-non-reasoning"), QStringLiteral("grok-4.3"), QStringLiteral("https://console.x.ai")},
        {QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), QStringLiteral("https://openrouter.ai/api/v1"),
         QStringLiteral("google/gemma-4-26b-a4b-it:free"), QStringLiteral("google/gemma-4-31b-it:free"),
         QStringLiteral("https://openrouter.ai/keys")},
        {QStringLiteral("custom"), QStringLiteral("Custom"), {}, {}, {}, {}},
    };
    return presets;
}

OpenAIPreset OpenAIPreset::named(const QString &id)
{
    const QList<OpenAIPreset> &presets = all();
    for (const OpenAIPreset &preset : presets)
        if (preset.id == id)
            return preset;
    for (const OpenAIPreset &preset : presets)
        if (preset.id == QLatin1String("openrouter"))
            return preset;
    Q_UNREACHABLE();
    return {};
}

const QSet<QString> &OpenAIPreset::removedIDs()
{
    static const QSet<QString> ids{QStringLiteral("deepseek"), QStringLiteral("kimi"),   QStringLiteral("mistral"),
                                   QStringLiteral("qwen"),     QStringLiteral("nvidia"), QStringLiteral("groq")};
    return ids;
}
