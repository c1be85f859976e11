#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the user asks research on the selected text to be about.
enum class ResearchKind { company, person, topic, competitor, claim, place };

QString toRaw(ResearchKind kind);
std::optional<ResearchKind> researchKindFromRaw(const QString &raw);
// The label of the kind in menus ("Topic or term").
QString researchKindTitle(ResearchKind kind);
// Every kind in menu order.
const QList<ResearchKind> &allResearchKinds();
