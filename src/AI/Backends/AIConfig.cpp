#include "AI/Backends/AIConfig.h"

#include "AI/Backends/BuiltInAI.h"
#include "Platform/Prefs.h"

namespace {

const QString kProvider = QStringLiteral("ai.provider");
const QString kPreset = QStringLiteral("ai.openai.preset");
const QString kCustomBaseURL = QStringLiteral("ai.openai.customBaseURL");
const QString kOllamaHost = QStringLiteral("ai.ollama.host");
const QString kKeptAI = QStringLiteral("aiSetup.keptAI");

} // namespace

AIConfig::AIConfig(Prefs &prefs, bool appStore) : m_prefs(prefs), m_appStore(appStore) {}

AIProviderKind AIConfig::provider() const
{
    const auto stored = m_prefs.string(kProvider);
    if (const auto kind = stored ? aiProviderKindFromRaw(*stored) : std::nullopt) {
        switch (*kind) {
        case AIProviderKind::claudeCode:
            return AIProviderKind::openAICompatible;
        case AIProviderKind::codex:
        case AIProviderKind::gemini:
            return m_appStore ? AIProviderKind::openAICompatible : *kind;
        case AIProviderKind::ollama:
        case AIProviderKind::openAICompatible:
        case AIProviderKind::builtIn:
            return *kind;
        }
    }
    return BuiltInAI::isAvailable(BuiltInAI::availability()) ? AIProviderKind::builtIn
                                                             : AIProviderKind::openAICompatible;
}

bool AIConfig::nothingChosen() const
{
    return !m_prefs.contains(kProvider) && !m_prefs.contains(kPreset) &&
           provider() == AIProviderKind::openAICompatible;
}

OpenAIPreset AIConfig::openAIPreset() const
{
    return OpenAIPreset::named(m_prefs.string(kPreset).value_or(QStringLiteral("openrouter")));
}

void AIConfig::setOpenAIPreset(const OpenAIPreset &preset)
{
    if (m_prefs.string(kPreset) != preset.id)
        m_prefs.remove(kKeptAI);
    m_prefs.set(kPreset, preset.id);
}

QString AIConfig::openAIBaseURL() const
{
    const OpenAIPreset preset = openAIPreset();
    if (preset.id == QLatin1String("custom"))
        return m_prefs.string(kCustomBaseURL).value_or(QString());
    return preset.baseURL;
}

void AIConfig::setCustomBaseURL(const QString &url) { m_prefs.set(kCustomBaseURL, url.trimmed()); }

void AIConfig::setOllamaHost(const QString &host) { m_prefs.set(kOllamaHost, host.trimmed()); }

QString AIConfig::defaultOllamaHost() { return QStringLiteral("http://localhost:11434"); }

QString AIConfig::ollamaHost() const
{
    const QString stored = m_prefs.string(kOllamaHost).value_or(QString());
    return stored.isEmpty() ? defaultOllamaHost() : stored;
}

QString AIConfig::modelKey(AIProviderKind kind, AITier tier) const
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return tier == AITier::fast ? QStringLiteral("fastModel") : QStringLiteral("deepModel");
    case AIProviderKind::openAICompatible:
        return QStringLiteral("ai.openai.") + openAIPreset().id + u'.' + toRaw(tier);
    default:
        return QStringLiteral("ai.") + toRaw(kind) + u'.' + toRaw(tier);
    }
}

QString AIConfig::model(AIProviderKind kind, AITier tier) const
{
    if (const auto stored = m_prefs.string(modelKey(kind, tier)))
        return *stored;
    if (kind == AIProviderKind::openAICompatible) {
        const OpenAIPreset preset = openAIPreset();
        return tier == AITier::fast ? preset.fast : preset.deep;
    }
    const auto models = AIProvider::defaultModels(kind);
    return tier == AITier::fast ? models.first : models.second;
}

bool AIConfig::modelStored(AIProviderKind kind, AITier tier) const { return m_prefs.contains(modelKey(kind, tier)); }

void AIConfig::setModel(AIProviderKind kind, AITier tier, const QString &name)
{
    // An empty model is a choice of its own ("leave it to the tool"), so it is stored, never removed.
    const QString trimmed = name.trimmed();
    m_prefs.set(modelKey(kind, tier), trimmed.isEmpty() ? QStringLiteral("") : trimmed);
}

namespace {

QString pathKey(AIProviderKind kind)
{
    return kind == AIProviderKind::claudeCode ? QStringLiteral("claudePath")
                                              : QStringLiteral("ai.") + toRaw(kind) + QStringLiteral(".path");
}

} // namespace

QString AIConfig::cliPath(AIProviderKind kind) const { return m_prefs.string(pathKey(kind)).value_or(QString()); }

void AIConfig::setCLIPath(AIProviderKind kind, const QString &path) { m_prefs.set(pathKey(kind), path); }

std::optional<QString> AIConfig::statusName() const
{
    switch (provider()) {
    case AIProviderKind::claudeCode:
        return QStringLiteral("Claude");
    case AIProviderKind::codex:
        return QStringLiteral("Codex");
    case AIProviderKind::gemini:
        return QStringLiteral("Gemini");
    case AIProviderKind::ollama:
        return QStringLiteral("Ollama");
    case AIProviderKind::builtIn:
        return QStringLiteral("Built-in AI");
    case AIProviderKind::openAICompatible: {
        const OpenAIPreset preset = openAIPreset();
        if (preset.id == QLatin1String("custom"))
            return std::nullopt;
        return preset.name;
    }
    }
    Q_UNREACHABLE();
    return std::nullopt;
}
