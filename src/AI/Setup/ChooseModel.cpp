/*
 * Picks the options for the choose screen and builds the words on their tiles. `frontOptions`
 * decides the main row and `moreOptions` takes what is left of its own list; `tiles` then joins
 * the options with their catalog entries, and the wording functions work on those tiles. Nothing
 * is stored between calls.
 */
#include "AI/Setup/ChooseModel.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Setup/SetupWords.h"

namespace ChooseModel {

QList<SetupOptionID> frontOptions(bool appStore)
{
    // The app store build offers OpenAI here in place of the ChatGPT sign-in.
    return {appStore ? SetupOptionID::openai : SetupOptionID::chatgpt, SetupOptionID::gemini, SetupOptionID::claude,
            SetupOptionID::ollama};
}

QList<SetupOptionID> moreOptions(bool appStore)
{
    const QList<SetupOptionID> front = frontOptions(appStore);
    QList<SetupOptionID> more;
    // What already stands in front is left out: normally OpenAI, xAI, OpenRouter and custom
    // remain, and in the app store build OpenAI goes too. Claude is in front in both.
    for (SetupOptionID option : {SetupOptionID::claude, SetupOptionID::openai, SetupOptionID::xai,
                                 SetupOptionID::openrouter, SetupOptionID::custom})
        if (!front.contains(option))
            more.append(option);
    return more;
}

QList<Tile> tiles(const QList<SetupOptionID> &options, const ConnectHelp::Catalog &catalog)
{
    QList<Tile> found;
    for (SetupOptionID option : options)
        if (const auto provider = catalog.provider(toRaw(option)))
            found.append({option, *provider});
    return found;
}

QString icon(SetupOptionID option)
{
    switch (option) {
    case SetupOptionID::chatgpt:
        return QStringLiteral("bubble.left.and.bubble.right.fill");
    case SetupOptionID::gemini:
        return QStringLiteral("sparkles");
    case SetupOptionID::claude:
        return QStringLiteral("sparkle");
    case SetupOptionID::ollama:
        return QStringLiteral("desktopcomputer");
    case SetupOptionID::custom:
        return QStringLiteral("questionmark.circle");
    default:
        return QStringLiteral("key.fill");
    }
}

QString title(const Tile &tile, Size size)
{
    // Only three options have a special big title; the rest, and every small tile, use the
    // catalog's name.
    if (size == Size::big) {
        switch (tile.option) {
        case SetupOptionID::chatgpt:
            return QStringLiteral("Sign in with ChatGPT");
        case SetupOptionID::gemini:
            return QStringLiteral("Google Gemini");
        case SetupOptionID::ollama:
            return QStringLiteral("Free AI on this device");
        default:
            break;
        }
    }
    return tile.provider.name;
}

QString subtitle(const Tile &tile, const ConnectHelp::Catalog &catalog)
{
    // Without a card in the catalog, Ollama falls through to its tagline like the others.
    if (tile.option == SetupOptionID::ollama)
        if (const auto card = catalog.card(QStringLiteral("ollama")))
            return card->summary;
    return tile.provider.tagline;
}

QString spokenLabel(const Tile &tile, Size size, bool connected)
{
    QString label = title(tile, size);
    if (connected)
        label += QStringLiteral(", connected");
    if (SetupWords::isKeyBased(tile.option)) {
        const auto preset = SetupWords::presetOf(tile.option);
        // Only the "gemini" preset is announced as free; a key-based option without a preset is
        // announced as needing a key.
        const bool free = preset && preset->id == QLatin1String("gemini");
        label += QStringLiteral(", ") + (free ? QStringLiteral("Free API key") : QStringLiteral("API key needed"));
    }
    return label + QStringLiteral(": ") + tile.provider.tagline;
}

QString hoverHelp(const Tile &tile, const QString &ollamaCost)
{
    // Ollama's cost comes from the caller, the others' from the catalog.
    const QString cost = tile.option == SetupOptionID::ollama ? ollamaCost : tile.provider.cost;
    return tile.provider.tagline + QStringLiteral(" — ") + cost;
}

AIConnection activeConnection(const AIConfig &config) { return AIConnection::active(config); }

} // namespace ChooseModel
