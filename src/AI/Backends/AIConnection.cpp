#include "AI/Backends/AIConnection.h"

#include "AI/Backends/AIConfig.h"
#include "Platform/Prefs.h"

#include <QHash>
#include <QUrl>

namespace {

const QString kKeyPrefix = QStringLiteral("key:");
const QString kCustom = QStringLiteral("custom");
const QString kAPIKeySuffix = QStringLiteral(" (API key)");

bool isPresetID(const QString &id)
{
    for (const OpenAIPreset &preset : OpenAIPreset::all())
        if (preset.id == id)
            return true;
    return false;
}

// The host of the saved custom base URL, read afresh: the user may have changed it since.
QString customHost(const Prefs &prefs)
{
    const QUrl url(prefs.string(QStringLiteral("ai.openai.customBaseURL")).value_or(QString()), QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

} // namespace

std::optional<AIConnection> AIConnection::fromID(const QString &id)
{
    if (id == QLatin1String("claudeCode"))
        return claudeCode();
    if (id == QLatin1String("codex"))
        return chatGPT();
    if (id == QLatin1String("gemini"))
        return geminiCLI();
    if (id == QLatin1String("ollama"))
        return ollama();
    if (id == QLatin1String("builtIn"))
        return builtIn();
    if (id.startsWith(kKeyPrefix) && isPresetID(id.mid(kKeyPrefix.size())))
        return key(id.mid(kKeyPrefix.size()));
    return std::nullopt;
}

AIConnection AIConnection::forKind(AIProviderKind kind, const QString &presetID)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return claudeCode();
    case AIProviderKind::codex:
        return chatGPT();
    case AIProviderKind::gemini:
        return geminiCLI();
    case AIProviderKind::ollama:
        return ollama();
    case AIProviderKind::builtIn:
        return builtIn();
    case AIProviderKind::openAICompatible:
        break;
    }
    return key(OpenAIPreset::named(presetID).id);
}

AIConnection AIConnection::active(const AIConfig &config)
{
    return forKind(config.provider(), config.openAIPreset().id);
}

QString AIConnection::id() const
{
    switch (m_case) {
    case Case::claudeCode:
        return QStringLiteral("claudeCode");
    case Case::chatGPT:
        return QStringLiteral("codex");
    case Case::geminiCLI:
        return QStringLiteral("gemini");
    case Case::ollama:
        return QStringLiteral("ollama");
    case Case::key:
        return kKeyPrefix + m_presetID;
    case Case::builtIn:
        return QStringLiteral("builtIn");
    }
    return {};
}

AIProviderKind AIConnection::providerKind() const
{
    switch (m_case) {
    case Case::claudeCode:
        return AIProviderKind::claudeCode;
    case Case::chatGPT:
        return AIProviderKind::codex;
    case Case::geminiCLI:
        return AIProviderKind::gemini;
    case Case::ollama:
        return AIProviderKind::ollama;
    case Case::key:
        return AIProviderKind::openAICompatible;
    case Case::builtIn:
        return AIProviderKind::builtIn;
    }
    return AIProviderKind::openAICompatible;
}

QString AIConnection::shortName(const Prefs &prefs) const
{
    switch (m_case) {
    case Case::claudeCode:
        return QStringLiteral("Claude");
    case Case::chatGPT:
        return QStringLiteral("ChatGPT");
    case Case::geminiCLI:
        return QStringLiteral("Gemini CLI");
    case Case::ollama:
        return QStringLiteral("Ollama");
    case Case::builtIn:
        return QStringLiteral("Built-in AI");
    case Case::key:
        break;
    }
    if (m_presetID == kCustom) {
        const QString host = customHost(prefs);
        return host.isEmpty() ? QStringLiteral("Not listed service") : host;
    }
    return OpenAIPreset::named(m_presetID).name;
}

QString AIConnection::name(const Prefs &prefs) const
{
    switch (m_case) {
    case Case::ollama:
        return QStringLiteral("Ollama (on this device)");
    case Case::builtIn:
        return QStringLiteral("Built-in AI (on this device)");
    case Case::key:
        return shortName(prefs) + kAPIKeySuffix;
    default:
        return shortName(prefs);
    }
}

QString AIConnection::label(const QList<AIConnection> &others, const Prefs &prefs) const
{
    const QString mine = shortName(prefs);
    if (!isKey())
        return mine;
    for (const AIConnection &other : others)
        if (other != *this && other.shortName(prefs) == mine)
            return mine + kAPIKeySuffix;
    return mine;
}

bool AIConnection::allowed(bool appStore) const
{
    switch (m_case) {
    case Case::claudeCode:
        return false;
    case Case::chatGPT:
    case Case::geminiCLI:
        return !appStore;
    default:
        return true;
    }
}

size_t qHash(const AIConnection &connection, size_t seed) { return qHash(connection.id(), seed); }
