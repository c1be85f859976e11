/*
 * Turns the catalog's memory tiers into downloadable models and picks one by the machine's memory
 * and free disk. Everything rests on the order that `all` gives, largest memory first: the first
 * entry that fits memory is the largest such model, a higher index means a step down, and the last
 * entry is the smallest. `recommend` starts at the preferred or memory-fitting model and walks
 * down until one fits the disk. No state is kept; the list is rebuilt from the catalog on each
 * call.
 */
#include "AI/Setup/OllamaSetup.h"

#include "AI/Backends/OllamaAdvice.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 installedHeadroom = 1'000'000'000;
// Ollama itself needs room too when it is not installed yet.
constexpr qint64 notInstalledHeadroom = 1'600'000'000;

// Reached only through `smallest`, when neither the given catalog nor the bundled one has a tier.
OllamaModelChoice fallbackModel()
{
    return {u"qwen3.5:4b"_s,
            u"qwen3.5:4b"_s,
            OllamaAdvice::bytes(u"3.4 GB"_s),
            8,
            u"The newest small model that follows instructions well, with room left for this device to keep working."_s,
            u"3.4 GB"_s};
}

// None stands both for a catalog without the provider and for a provider without tiers; `all`
// treats either as an empty list.
std::optional<QList<ConnectHelp::MemoryTier>> tiersOf(const ConnectHelp::Catalog &catalog)
{
    const std::optional<ConnectHelp::Provider> entry = catalog.provider(u"ollama"_s);
    return entry ? entry->memoryTiers : std::nullopt;
}

} // namespace

namespace OllamaSetup {

QList<OllamaModelChoice> all(const ConnectHelp::Catalog &catalog)
{
    QList<ConnectHelp::MemoryTier> tiers = tiersOf(catalog).value_or(QList<ConnectHelp::MemoryTier>{});
    if (tiers.isEmpty())
        tiers = tiersOf(ConnectHelp::bundled()).value_or(QList<ConnectHelp::MemoryTier>{});
    // Stable, so tiers with equal memory keep the catalog's order: `byMemory` takes the earlier
    // one and `smaller` steps to the later one.
    std::stable_sort(tiers.begin(), tiers.end(), [](const ConnectHelp::MemoryTier &a, const ConnectHelp::MemoryTier &b) {
        return a.minMemoryGB > b.minMemoryGB;
    });
    QList<OllamaModelChoice> out;
    for (const ConnectHelp::MemoryTier &tier : tiers)
        out.append({tier.model, tier.model, OllamaAdvice::bytes(tier.size), tier.minMemoryGB, tier.reason, tier.size});
    return out;
}

OllamaModelChoice smallest(const ConnectHelp::Catalog &catalog)
{
    const QList<OllamaModelChoice> models = all(catalog);
    return models.isEmpty() ? fallbackModel() : models.last();
}

QString gb(qint64 bytes)
{
    const double value = double(bytes) / 1e9;
    // The unrounded value decides, so 9,960,000,000 bytes still gets one decimal and prints as
    // "10.0 GB".
    if (value < 10)
        return QString::asprintf("%.1f GB", value);
    return u"%1 GB"_s.arg(std::llround(value));
}

// Rounding matters because systems report a little less than the installed memory: 15.6 binary
// gigabytes count as 16 and so meet a 16 GB tier.
qint64 memoryGB(quint64 memoryBytes) { return std::llround(double(memoryBytes) / 1073741824.0); }

OllamaModelChoice byMemory(quint64 memoryBytes, const ConnectHelp::Catalog &catalog)
{
    const qint64 memory = memoryGB(memoryBytes);
    // With tiers of 32, 16 and 8 GB, a 16 GB machine gets the second. A 4 GB machine matches none
    // and still gets the smallest.
    for (const OllamaModelChoice &model : all(catalog))
        if (model.memoryGB <= memory)
            return model;
    return smallest(catalog);
}

OllamaRecommendation recommend(quint64 memoryBytes, qint64 freeBytes, bool ollamaInstalled,
                               const std::optional<OllamaModelChoice> &prefer, const ConnectHelp::Catalog &catalog)
{
    const qint64 memory = memoryGB(memoryBytes);
    const QList<OllamaModelChoice> models = all(catalog);
    const OllamaModelChoice fitting = byMemory(memoryBytes, catalog);
    const OllamaModelChoice target = prefer.value_or(fitting);
    const qint64 headroom = ollamaInstalled ? installedHeadroom : notInstalledHeadroom;
    // Equality compares every field, so a preferred model is found only where the catalog yields
    // an identical entry.
    const qsizetype start = models.indexOf(target);
    for (qsizetype i = start < 0 ? models.size() : start; i < models.size(); ++i) {
        const OllamaModelChoice &model = models[i];
        // A 3,400,000,000-byte download with Ollama absent needs 5,000,000,000 bytes; exactly that
        // much free is enough.
        if (model.downloadBytes + headroom > freeBytes)
            continue;
        const QString size = model.sizeText.isEmpty() ? gb(model.downloadBytes) : model.sizeText;
        QString reason;
        // Without a preference, equality with `fitting` tells a choice made by memory from a step
        // down forced by the disk. `trimmed` drops the space left behind by an empty catalog
        // reason.
        if (prefer)
            reason = u"%1 (%2): lighter on memory and space."_s.arg(model.name, size);
        else if (model == fitting)
            reason = u"This device has %1 GB of memory, so Velt recommends %2 (%3). %4"_s
                         .arg(memory)
                         .arg(model.name, size, model.reason)
                         .trimmed();
        else
            reason = u"This device has %1 free, so Velt picked the smaller %2 (%3). It fits with room to spare."_s.arg(
                gb(freeBytes), model.name, size);
        return {model, model.downloadBytes + headroom, reason, memory, freeBytes};
    }
    const qint64 needed = smallest(catalog).downloadBytes + headroom;
    return {std::nullopt, needed,
            u"This device has %1 free, and even the smallest model needs about %2. Free up some space, or choose "
            "Google Gemini instead."_s.arg(gb(freeBytes), gb(needed)),
            memory, freeBytes};
}

std::optional<OllamaModelChoice> smaller(const OllamaModelChoice &than, const ConnectHelp::Catalog &catalog)
{
    const QList<OllamaModelChoice> models = all(catalog);
    const qsizetype at = models.indexOf(than);
    // None for the last entry and for a model that isn't in the list.
    if (at < 0 || at + 1 >= models.size())
        return std::nullopt;
    return models[at + 1];
}

} // namespace OllamaSetup
