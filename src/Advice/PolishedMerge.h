#pragma once

#include "Advice/PolishedLayer.h"

#include <QString>

// One accepted clean section put back into the raw page: the raw lines it says it rewrites are found (a list
// marker or task box on either side does not stop a match), removed, and the section's Markdown stands where
// the first of them stood; a section whose lines are not found is added at the end. Every other line stays.
// The result never has two blank lines in a row nor a leading blank line, and ends with one line break.
// Thread: any (pure). Failure: none.
namespace PolishedMerge {

QString apply(const PolishedSection &section, const QString &rawPage);

// The line without its list marker ("- ", "+ ", "* ", "1. ", "2) ") and the task box after it ("[ ] ", "[x] "),
// as the pattern "^([-+*]|\d+[.)])\s+(\[( |x|X)\]\s+)?" removes it.
QString withoutListMarker(const QString &line);

} // namespace PolishedMerge
