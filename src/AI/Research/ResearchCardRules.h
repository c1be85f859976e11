#pragma once

#include "AI/Research/ResearchEngine.h"
#include "AI/Research/ResearchSummary.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What a research card and its sheet show of a card, decided without widgets: the kind's title and symbol,
// the waiting line, the remedy's title, the summary's footer, and which parts and buttons a card in its
// present state offers.
// Thread: any (pure). Failure: none.
namespace ResearchCardRules {

// "Research" for a company (the card is about the company itself), else the kind's menu title.
QString kindTitle(ResearchKind kind);
QString kindSymbol(ResearchKind kind);
// The kind's title, ": " and the summary's name.
QString title(ResearchKind kind, const ResearchSummary &summary);
// "Searching the web…", naming the AI unless results from the search service are what it writes from.
QString waitingText(const std::optional<ResearchMethod> &method, const QString &providerName);
QString fixTitle(ResearchFix fix);
// "1 source" or "N sources", " · Researched " and the report's day, else the card's.
QString footer(const ResearchSummary &summary, const QDateTime &created);

enum class Body { failure, waiting, full, summary };
enum class Status { none, spinner, accepted };
struct Shown {
    Status status = Status::none;
    bool dismiss = false;
    Body body = Body::waiting;
    // "Open", and beside it "Add to Page" and "Accept" once the research is done and not yet accepted.
    bool open = false;
    bool addAndAccept = false;
    // The border's opacity: fainter once accepted.
    double border = 0.9;
    bool operator==(const Shown &) const = default;
};
Shown shown(const ResearchEngine::Card &card, bool expanded);
// The sheet offers its two actions exactly when the card does.
bool sheetActions(const std::optional<ResearchEngine::Card> &card);
bool canAdd(bool pageOpen);
bool canAccept(const ResearchEngine::Card &card, bool pageOpen);

// Web text for a label or tooltip that must stay one line of plain text: line breaks and tabs as spaces.
QString oneLine(const QString &text);

} // namespace ResearchCardRules
