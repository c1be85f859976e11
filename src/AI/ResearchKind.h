/*
 * Lists the kinds of subject that can be researched and gives each its display text.
 */
#pragma once

#include <QString>

#include <optional>

// What a selected passage is researched as.
enum class ResearchKind { company, person, topic, competitor, claim, place };

inline QString label(ResearchKind kind)
{
    switch (kind) {
    case ResearchKind::company: return QStringLiteral("Company");
    case ResearchKind::person: return QStringLiteral("Person");
    case ResearchKind::topic: return QStringLiteral("Topic or term");
    case ResearchKind::competitor: return QStringLiteral("Competitor");
    case ResearchKind::claim: return QStringLiteral("Claim");
    case ResearchKind::place: return QStringLiteral("Place or logistics");
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new kind has no text.
    return {};
}
