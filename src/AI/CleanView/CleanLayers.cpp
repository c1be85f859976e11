#include "AI/CleanView/CleanLayers.h"

#include "Platform/Prefs.h"
#include "Platform/RelativeDate.h"

#include <QRegularExpression>

namespace CleanLayers {

namespace {
const QString layerKey = QStringLiteral("layerMode");

} // namespace

LayerMode stored(const Prefs &prefs)
{
    const std::optional<LayerMode> mode = layerModeFromRaw(prefs.string(layerKey).value_or(QString()));
    return mode.value_or(LayerMode::split);
}

void store(Prefs &prefs, LayerMode mode) { prefs.set(layerKey, toRaw(mode)); }

QString label(LayerMode mode)
{
    switch (mode) {
    case LayerMode::raw:
        return QStringLiteral("Raw");
    case LayerMode::split:
        return QStringLiteral("Side by Side");
    case LayerMode::polished:
        return QStringLiteral("Clean");
    }
    return {};
}

LayerMode effective(LayerMode stored, bool hasCleanVersion) { return hasCleanVersion ? stored : LayerMode::raw; }

std::optional<QString> cleaningText(const EngineState &state, const QString &pageID,
                                    const std::optional<QString> &progressLine)
{
    if (state.kind != EngineState::Kind::working || state.text != pageID)
        return std::nullopt;
    if (progressLine && !progressLine->isEmpty())
        return progressLine;
    return QStringLiteral("Cleaning up…");
}

QString heading(const PolishedSection &section)
{
    return section.heading.isEmpty() ? QStringLiteral("Section") : section.heading;
}

std::optional<QString> replacesTitle(const PolishedSection &section)
{
    const qsizetype n = section.source.size();
    if (n == 0)
        return std::nullopt;
    return QStringLiteral("Replaces %1 raw line%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

QString caption(const PolishedLayer &layer, const QDateTime &now)
{
    QStringList words = layer.model.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (QString &word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    QString caption = words.join(u' ') + QStringLiteral(" · ") + RelativeDate::since(layer.generated, now);
    // Once a section went into the page the raw notes are the accepted text: saying otherwise would be false.
    const bool untouched = std::none_of(layer.sections.cbegin(), layer.sections.cend(),
                                        [](const PolishedSection &s) { return s.accepted; });
    if (untouched)
        caption += QStringLiteral(" · your raw notes are unchanged");
    return caption;
}

bool canAcceptAll(const std::optional<PolishedLayer> &layer)
{
    return layer && std::any_of(layer->sections.cbegin(), layer->sections.cend(),
                                [](const PolishedSection &s) { return !s.accepted; });
}

QString highlightKey(const QString &pageID, const PolishedSection &section)
{
    return pageID + QStringLiteral("|section|") + section.id;
}

} // namespace CleanLayers
