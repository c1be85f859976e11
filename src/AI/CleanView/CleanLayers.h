#pragma once

#include "AI/Proactive/EngineState.h"
#include "Advice/PolishedLayer.h"
#include "App/Core/LayerMode.h"

#include <QDateTime>
#include <QString>

#include <optional>

class Prefs;

// What the editor column decides about a page's clean version: which layer it shows, the progress line
// while a pass cleans the page up, the clean view's header and cards in words, when its buttons act, and
// how the AI's Markdown becomes text that a label may show.
// Thread: any (values). Failure: none; an unknown stored layer reads as side by side.
namespace CleanLayers {

// The layer the user chose, as stored in "layerMode"; absent or unknown: side by side.
LayerMode stored(const Prefs &prefs);
void store(Prefs &prefs, LayerMode mode);
QString label(LayerMode mode);
// A page without a clean version shows its text alone, whatever the stored choice.
LayerMode effective(LayerMode stored, bool hasCleanVersion);

// While a pass works on this very page: its progress line, else "Cleaning up…"; none otherwise.
std::optional<QString> cleaningText(const EngineState &state, const QString &pageID,
                                    const std::optional<QString> &progressLine);

// "Section" for a section without a heading.
QString heading(const PolishedSection &section);
// "Replaces 3 raw lines": the raw lines the section stands for; none without any.
std::optional<QString> replacesTitle(const PolishedSection &section);
// The model's name word by word capitalised, when it was made, and, until a section is accepted, that the raw
// notes are untouched.
QString caption(const PolishedLayer &layer, const QDateTime &now);
// Something is left to accept: a clean version with a section not yet accepted.
bool canAcceptAll(const std::optional<PolishedLayer> &layer);

// Keys of `ProactiveEngine::highlights` for a card.
QString highlightKey(const QString &pageID, const PolishedSection &section);

} // namespace CleanLayers
