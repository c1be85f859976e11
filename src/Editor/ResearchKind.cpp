/*
 * Converts research kinds to raw text and menu labels, and raw text back to kinds, from one table
 * scanned in order.
 */
#include "Editor/ResearchKind.h"

namespace {
struct KindInfo {
    ResearchKind kind;
    const char *raw;
    const char *title;
};

// Row order is the menu order, and the first row is also the fallback in info(), so moving rows
// can change both.
constexpr KindInfo kKinds[] = {
    {ResearchKind::company, "company", "Company"},
    {ResearchKind::person, "person", "Person"},
    {ResearchKind::topic, "topic", "Topic or term"},
    {ResearchKind::competitor, "competitor", "Competitor"},
    {ResearchKind::claim, "claim", "Claim check"},
    {ResearchKind::place, "place", "Place or logistics"},
};

const KindInfo &info(ResearchKind kind)
{
    for (const KindInfo &k : kKinds) {
        if (k.kind == kind)
            return k;
    }
    // Reached only by a kind without a row, which would then read as "company".
    return kKinds[0];
}
} // namespace

QString toRaw(ResearchKind kind)
{
    return QString::fromLatin1(info(kind).raw);
}

// The match is exact and case-sensitive: "claim" gives claim, "Claim" gives nothing.
std::optional<ResearchKind> researchKindFromRaw(const QString &raw)
{
    for (const KindInfo &k : kKinds) {
        if (raw == QLatin1String(k.raw))
            return k.kind;
    }
    return std::nullopt;
}

QString researchKindTitle(ResearchKind kind)
{
    return QString::fromLatin1(info(kind).title);
}

const QList<ResearchKind> &allResearchKinds()
{
    static const QList<ResearchKind> kinds = [] {
        QList<ResearchKind> list;
        for (const KindInfo &k : kKinds)
            list << k.kind;
        return list;
    }();
    return kinds;
}
