#include "AI/Backends/ConnectHelpCatalog.h"

#include "AI/Backends/AIProvider.h"

#include <QHash>
#include <QRegularExpression>

namespace ConnectHelp {

std::optional<Provider> Catalog::provider(const QString &id) const
{
    for (const Provider &entry : providers)
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

bool validOllamaTag(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("\\A[a-z0-9][a-z0-9._\\-/]*(:[A-Za-z0-9._\\-]+)?\\z"));
    return tag.match(text).hasMatch();
}

QString withoutLatest(const QString &tag)
{
    static const QString latest = QStringLiteral(":latest");
    return tag.endsWith(latest) ? tag.chopped(latest.size()) : tag;
}

namespace {

struct Recommendation {
    QString model;
    QString fallback;
    QString quality;
    std::optional<QString> planNote;
};

// The model advice laid over the options: kept apart from the options themselves so that a published
// catalog, which carries its own advice, is never mixed with these tables.
const QHash<QString, Recommendation> &recommendations()
{
    static const QHash<QString, Recommendation> table{
        {QStringLiteral("chatgpt"),
         {QStringLiteral("gpt-6-sol"), QStringLiteral("gpt-6-luna"), QStringLiteral("best"),
          QStringLiteral("A paid ChatGPT plan gives better results than free.")}},
        {QStringLiteral("gemini"),
         {QStringLiteral("gemini-3.8-flash"), QStringLiteral("gemini-3.5-flash-lite"), QStringLiteral("good"), {}}},
        {QStringLiteral("claude"),
         {QStringLiteral("claude-sonnet-5"), QStringLiteral("claude-haiku-4-5"), QStringLiteral("best"), {}}},
        {QStringLiteral("openai"), {QStringLiteral("gpt-6-sol"), QStringLiteral("gpt-6-luna"), QStringLiteral("best"), {}}},
        {QStringLiteral("xai"),
         {QStringLiteral("grok-4.3"), QStringLiteral("grok-4.20-0309-non-reasoning"), QStringLiteral("good"), {}}},
        {QStringLiteral("openrouter"),
         {QStringLiteral("google/gemma-4-31b-it:free"), QStringLiteral("google/gemma-4-26b-a4b-it:free"),
          QStringLiteral("good"), QStringLiteral("Paid models on OpenRouter give better results than the free ones.")}},
        {QStringLiteral("ollama"), {QStringLiteral("gemma4:12b"), QStringLiteral("qwen3.5:9b"), QStringLiteral("good"), {}}},
    };
    return table;
}

QList<MemoryTier> ollamaTiers()
{
    return {
        {8, QStringLiteral("qwen3.5:4b"),
         QStringLiteral("The newest small model that follows instructions well, with room left for this device to "
                        "keep working."),
         QStringLiteral("3.4 GB")},
        {16, QStringLiteral("gemma4:12b"),
         QStringLiteral("Clear, well-organized notes, and it answers straight away without a slow thinking step."),
         QStringLiteral("7.6 GB")},
        {24, QStringLiteral("ministral-3:14b"),
         QStringLiteral("A larger model that answers straight away and keeps plenty of memory free on this device."),
         QStringLiteral("9.1 GB")},
        {32, QStringLiteral("gemma4:26b-a4b-it-qat"),
         QStringLiteral("Big-model quality at small-model speed, because it only uses part of itself for each answer."),
         QStringLiteral("16 GB")},
        {64, QStringLiteral("gemma4:31b-it-q8_0"),
         QStringLiteral("The strongest model in this list; this device has the memory to run it at full quality."),
         QStringLiteral("34 GB")},
    };
}

QList<TooWeak> ollamaTooWeak()
{
    const auto list = [](std::initializer_list<const char *> names) {
        QStringList out;
        for (const char *name : names)
            out << QString::fromLatin1(name);
        return out;
    };
    return {
        {8,
         list({"llama3.2", "llama3.2:3b", "llama3.2:1b", "phi3", "phi3:mini", "phi3.5", "phi4-mini", "qwen2.5:3b",
               "qwen3:4b", "gemma2:2b", "gemma3", "gemma3:4b", "granite4", "granite4:micro"}),
         QStringLiteral("qwen3.5:4b")},
        {16,
         list({"llama3.1", "llama3.1:8b", "llama3", "llama3:8b", "mistral", "mistral:7b", "qwen2", "qwen2:7b", "qwen2.5",
               "qwen2.5:7b", "qwen3", "qwen3:8b", "gemma:7b", "gemma2", "gemma2:9b", "gemma3n", "gemma3n:e4b",
               "gemma3:12b", "granite3.3:8b", "deepseek-r1:8b", "mistral-nemo"}),
         QStringLiteral("gemma4:12b")},
        {24, list({"phi4", "phi4:14b", "qwen2.5:14b", "qwen3:14b", "mistral-small", "mistral-small3.2"}),
         QStringLiteral("ministral-3:14b")},
        {32, list({"gemma2:27b", "gemma3:27b", "qwen3:30b", "qwen3:32b", "qwen2.5:32b"}),
         QStringLiteral("gemma4:26b-a4b-it-qat")},
        {64, list({"llama3.1:70b", "llama3.3", "llama3.3:70b", "qwen2.5:72b", "llama4", "llama4:scout"}),
         QStringLiteral("gemma4:31b-it-q8_0")},
    };
}

Provider keyProvider(const QString &presetID)
{
    const OpenAIPreset preset = OpenAIPreset::named(presetID);
    return {preset.id, preset.name, Models{preset.fast, preset.deep}, {}, {}, {}, {}, {}, {}};
}

Catalog withRecommendations(Catalog catalog)
{
    for (Provider &entry : catalog.providers) {
        if (const auto it = recommendations().constFind(entry.id); it != recommendations().constEnd()) {
            entry.recommendedModel = RecommendedModel{it->model, it->fallback};
            entry.quality = it->quality;
            entry.planNote = it->planNote;
        }
        entry.noThinking.reset();
        if (entry.id == QLatin1String("ollama")) {
            entry.noThinking = NoThinking{QStringList{QStringLiteral("qwen3.5:4b"), QStringLiteral("qwen3.5:9b"),
                                                      QStringLiteral("gemma4:12b"), QStringLiteral("gemma4:26b-a4b-it-qat"),
                                                      QStringLiteral("gemma4:31b-it-q8_0")},
                                          QJsonObject{{QStringLiteral("think"), false}}};
            entry.memoryTiers = ollamaTiers();
            entry.tooWeak = ollamaTooWeak();
        }
    }
    return catalog;
}

} // namespace

const Catalog &bundled()
{
    static const Catalog catalog = withRecommendations(Catalog{
        3,
        QStringLiteral("2026-09-29"),
        {
            Provider{QStringLiteral("chatgpt"), QStringLiteral("ChatGPT"), {}, {}, {}, {}, {}, {}, {}},
            keyProvider(QStringLiteral("gemini")),
            keyProvider(QStringLiteral("claude")),
            keyProvider(QStringLiteral("openai")),
            keyProvider(QStringLiteral("xai")),
            keyProvider(QStringLiteral("openrouter")),
            Provider{QStringLiteral("ollama"), QStringLiteral("Ollama"),
                     Models{QStringLiteral("qwen3.5:9b"), QStringLiteral("gemma4:12b")}, {}, {}, {}, {}, {}, {}},
            Provider{QStringLiteral("custom"), QStringLiteral("Not listed"), {}, {}, {}, {}, {}, {}, {}},
            Provider{QStringLiteral("websearch"), QStringLiteral("Tavily web search"), {}, {}, {}, {}, {}, {}, {}},
        },
    });
    return catalog;
}

} // namespace ConnectHelp
