#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Backends/ConnectHelpCatalog.h"
#include "Platform/BuildFlavor.h"
#include "Platform/KeyFormats.h"

#include <QList>
#include <QString>

class AIConfig;

// The choose screen's tiles: which options stand in front and which under "More options" in this build, and
// each tile's words. An option the catalog doesn't describe gets no tile, so a published catalog can withdraw
// one; web search is never a tile.
// Thread: any (pure). Failure: none.
namespace ChooseModel {

enum class Size { big, small };

QList<SetupOptionID> frontOptions(bool appStore = BuildFlavor::appStore());
QList<SetupOptionID> moreOptions(bool appStore = BuildFlavor::appStore());

struct Tile {
    SetupOptionID option;
    ConnectHelp::Provider provider;
    bool operator==(const Tile &) const = default;
};
// The options of `options` that the catalog has an entry for, in order.
QList<Tile> tiles(const QList<SetupOptionID> &options, const ConnectHelp::Catalog &catalog);

// The symbol name the tile shows.
QString icon(SetupOptionID option);
QString title(const Tile &tile, Size size);
// Ollama's is the front card's summary when the catalog has one; every other option's is its tagline.
QString subtitle(const Tile &tile, const ConnectHelp::Catalog &catalog);
// "Google Gemini, connected, Free API key: <tagline>".
QString spokenLabel(const Tile &tile, Size size, bool connected);
// The tagline, " — ", the cost; `ollamaCost` is the controller's line for Ollama.
QString hoverHelp(const Tile &tile, const QString &ollamaCost);

// The connection the saved settings make active, which the Your AIs row marks; an OpenAI-compatible back end
// without a saved preset is OpenRouter's.
AIConnection activeConnection(const AIConfig &config);

} // namespace ChooseModel
