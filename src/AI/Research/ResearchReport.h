#pragma once

#include "AI/Research/WebResult.h"
#include "Editor/Core/ResearchKind.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The text of research: the company instructions, the user prompt and the web-results block a model is given,
// the check that a reply is a usable report, and the finishing that makes every stored report open with its
// title, carry its sources and end with its date line; also the date text and the subject of a typed request
// that other features share.
// Thread: any (pure). Failure: none; a reply that is no report is named by `problem`, never thrown.
namespace ResearchReport {

// A model that cannot reach the web says so with this; a reply holding it anywhere is that answer.
inline const QString noWebAccess = QStringLiteral("NO_WEB_ACCESS");

// A page a report cites.
struct Source {
    QString title;
    QString url;
    bool operator==(const Source &) const = default;
};

// The company instructions for a model that searches the web itself.
const QString &systemPrompt();
// The request as the model reads it, dated `now` in the local zone.
QString prompt(const QString &request, const QString &subject, ResearchKind kind, const QDateTime &now);
// The first 10 results (4 when `small`), with 1,500 characters of each page (500 when `small`).
QString resultsBlock(const QList<WebResult> &results, bool small);
// Nothing when the reply can be used (or is the no-web answer), else one sentence of what is wrong.
std::optional<QString> problem(const QString &reply, ResearchKind kind);
// The report from its title on, ending in a date line unless it already says when it was researched.
QString dated(const QString &report, const QDateTime &date);
// The reply as a stored report: a title (from `subject` when the model wrote none), the first 8 sources when
// the reply linked none, the footer, and the date line of `date` in place of any the model wrote.
QString finished(const QString &reply, const QList<Source> &sources, const QString &subject, const QDateTime &date,
                 const std::optional<QString> &footer = std::nullopt);
// "yyyy-MM-dd" in the local zone, whatever the user's locale and calendar.
QString day(const QDateTime &date);
// What a typed request asks to research ("research Acme before Tuesday" → "Acme"); nothing when it asks
// for no research.
std::optional<QString> researchSubject(const QString &request);

} // namespace ResearchReport
