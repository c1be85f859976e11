/*
 * Matches catalog tiers against the machine's memory and reads download sizes, holding no state.
 * betterModel first asks the entry's too-weak list whether a replacement is due and only then
 * takes one from tier, so both steps judge by the same memory figure. bytes stands apart: it
 * reduces a size text to its digits and scales them by the unit.
 */
#include "AI/Backends/OllamaAdvice.h"

#include <QLocale>

#include <limits>

namespace OllamaAdvice {

std::optional<ConnectHelp::MemoryTier> tier(qint64 memoryGB, const std::optional<ConnectHelp::Provider> &entry)
{
    if (!entry || !entry->memoryTiers || entry->memoryTiers->isEmpty())
        return std::nullopt;
    const ConnectHelp::MemoryTier *best = nullptr;
    const ConnectHelp::MemoryTier *smallest = nullptr;
    for (const ConnectHelp::MemoryTier &t : *entry->memoryTiers) {
        // With minimums 8, 16 and 32, 24 GB picks 16, while 4 GB fits none and falls back to 8. Of
        // equal minimums the first listed wins.
        if (t.minMemoryGB <= memoryGB && (!best || t.minMemoryGB > best->minMemoryGB))
            best = &t;
        if (!smallest || t.minMemoryGB < smallest->minMemoryGB)
            smallest = &t;
    }
    return best ? *best : *smallest;
}

std::optional<ConnectHelp::MemoryTier> betterModel(const QString &installed, qint64 memoryGB,
                                                   const std::optional<ConnectHelp::Provider> &entry)
{
    if (!entry || installed.isEmpty())
        return std::nullopt;
    const QString mine = ConnectHelp::withoutLatest(installed);
    bool tooWeak = false;
    for (const ConnectHelp::TooWeak &item : entry->tooWeak.value_or(QList<ConnectHelp::TooWeak>{})) {
        // An item's models count as too weak only from its minimum memory up.
        if (memoryGB < item.minMemoryGB)
            continue;
        for (const QString &model : item.models)
            tooWeak = tooWeak || ConnectHelp::withoutLatest(model) == mine;
    }
    if (!tooWeak)
        return std::nullopt;
    const auto offer = tier(memoryGB, entry);
    // The advised tier may be the installed model itself, which is no upgrade.
    if (!offer || ConnectHelp::withoutLatest(offer->model) == mine)
        return std::nullopt;
    return offer;
}

qint64 bytes(const QString &sizeText)
{
    QString number;
    for (const QChar c : sizeText)
        if ((c >= u'0' && c <= u'9') || c == u'.')
            number += c;
    // "1.2.3" or a lone "." is no number; digits with at most one point always are, however long.
    if (number.count(u'.') > 1 || number.size() == number.count(u'.'))
        return 0;
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    // Digits too long for a double become infinity here, so they end at the largest count below.
    const double scaled =
        !ok ? std::numeric_limits<double>::infinity()
            : value * (sizeText.toUpper().contains(QLatin1String("MB")) ? 1e6 : 1e9);
    // 2^63 is exactly representable; anything from there up cannot be a qint64.
    if (scaled >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(scaled);
}

} // namespace OllamaAdvice
