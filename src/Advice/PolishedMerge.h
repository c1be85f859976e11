#pragma once

#include "Advice/PolishedLayer.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// The lines of a text that carry a task box ("- [ ] …", "1. [x] …"), as written; not AdviceRules::taskLines,
// which finds the lines that give something to do, boxed or not.
QStringList boxedLines(const QString &text);
// Whether the box of one of those lines is ticked.
bool ticked(const QString &taskLine);
// The line with a box ticked as `tick` says: its own box set, else one put after its list marker, else the
// line made a task of its own.
QString boxed(const QString &line, bool tick);
// The raw page's task lines that accepting `section` would take out of the page: those its source lines quote.
QStringList tasksReplaced(const PolishedSection &section, const QString &rawPage);
// The sections keeping every one of `tasks` (raw task lines, in page order) with its box ticked or not: a task
// the sections already write stays; otherwise its box goes onto the first list line saying the same thing;
// a task no line says is added as it was, after the Markdown of the section whose source quotes it (the
// last section when none does).
QList<PolishedSection> keepingTasks(QList<PolishedSection> sections, const QStringList &tasks);

} // namespace PolishedMerge
