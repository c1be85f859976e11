#pragma once

#include "Editor/Core/ResearchKind.h"

#include <QSet>
#include <QString>
#include <QStringList>

// What differs per kind of research subject beyond its title: the sections a reply must have, the system
// prompt that asks for them, and the guess of a subject's kind from its text, its line and the library's
// company names. Every rule here is fixed text or a fixed test; no AI decides a kind.
// Thread: any (pure; the tables are built once, thread-safely). Failure: none.
namespace ResearchKindRules {

// The "### " headings a reply of the kind must carry, in order; the last is always "Sources".
const QStringList &sections(ResearchKind kind);

// `webResults` false: the AI searches the web itself and answers "NO_WEB_ACCESS" when it cannot; true: it is
// handed search results and may use only them.
QString systemPrompt(ResearchKind kind, bool webResults);

// `line` is the page's line the subject stands in (or empty); `companies` the section titles of the library,
// each trimmed of spaces.
ResearchKind guess(const QString &subject, const QString &line, const QSet<QString> &companies);

} // namespace ResearchKindRules
