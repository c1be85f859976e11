/*
 * One constant table ties each research kind to its raw text and its menu title, and the functions
 * here all read from it. Raw text and kind convert both ways through the same rows, so the two
 * directions cannot drift apart.
 */
#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the user asks research on a selected passage to be about.
enum class ResearchKind { company, person, topic, competitor, claim, place };

namespace ResearchKindDetail {
struct Info {
    ResearchKind kind;
    const char *raw;
    const char *title;
};
// A new enumerator needs a row here: without one it would take the first row's texts and be
// missing from the list of kinds.
inline constexpr Info kinds[] = {
    {ResearchKind::company, "company", "Company"},
    {ResearchKind::person, "person", "Person"},
    {ResearchKind::topic, "topic", "Topic or term"},
    {ResearchKind::competitor, "competitor", "Competitor"},
    {ResearchKind::claim, "claim", "Claim check"},
    {ResearchKind::place, "place", "Place or logistics"},
};
inline const Info &info(ResearchKind kind)
{
    for (const Info &k : kinds)
        if (k.kind == kind)
            return k;
    return kinds[0];
}
} // namespace ResearchKindDetail

inline QString toRaw(ResearchKind kind) { return QString::fromLatin1(ResearchKindDetail::info(kind).raw); }

// The match is exact, case included: "topic" gives topic, while "Topic" or an empty string gives
// nullopt.
inline std::optional<ResearchKind> researchKindFromRaw(const QString &raw)
{
    for (const auto &k : ResearchKindDetail::kinds)
        if (raw == QLatin1String(k.raw))
            return k.kind;
    return std::nullopt;
}

// The kind's label in menus ("Topic or term").
inline QString researchKindTitle(ResearchKind kind)
{
    return QString::fromLatin1(ResearchKindDetail::info(kind).title);
}

// Every kind, in menu order.
inline QList<ResearchKind> allResearchKinds()
{
    QList<ResearchKind> list;
    for (const auto &k : ResearchKindDetail::kinds)
        list << k.kind;
    return list;
}
