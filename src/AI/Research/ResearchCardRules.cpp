/*
 * Turns a research card's state into the words, symbol, body and buttons that its views display.
 * The functions keep no state and answer from their arguments alone, so the answers must be asked
 * for again after a card changes. shown() weighs failure, streaming, acceptance and markdown
 * together, while sheetActions(), canAdd() and canAccept() each settle a narrower question about
 * the buttons.
 */
#include "AI/Research/ResearchCardRules.h"

#include "AI/Research/ResearchReport.h"

namespace ResearchCardRules {

QString kindTitle(ResearchKind kind)
{
    return kind == ResearchKind::company ? QStringLiteral("Research") : researchKindTitle(kind);
}

QString kindSymbol(ResearchKind kind)
{
    switch (kind) {
    case ResearchKind::company:
        return QStringLiteral("globe");
    case ResearchKind::person:
        return QStringLiteral("person");
    case ResearchKind::topic:
        return QStringLiteral("book");
    case ResearchKind::competitor:
        return QStringLiteral("arrow.left.arrow.right");
    case ResearchKind::claim:
        return QStringLiteral("checkmark.shield");
    case ResearchKind::place:
        return QStringLiteral("mappin.and.ellipse");
    }
    // A value that matches no case gets the globe, as a company does.
    return QStringLiteral("globe");
}

QString title(ResearchKind kind, const ResearchSummary &summary)
{
    return kindTitle(kind) + QStringLiteral(": ") + summary.name;
}

QString waitingText(const std::optional<ResearchMethod> &method, const QString &providerName)
{
    const bool searchService = method && std::holds_alternative<ResearchMethod::VeltSearch>(method->route);
    return QStringLiteral("Searching the web") + (searchService ? QString() : QStringLiteral(" with ") + providerName) +
           QChar(0x2026);
}

QString fixTitle(ResearchFix fix)
{
    return fix == ResearchFix::connectSearch ? QStringLiteral("Connect web search") : QStringLiteral("Change AI");
}

QString footer(const ResearchSummary &summary, const QDateTime &created)
{
    // Zero takes the plural, so a summary without sources reads "0 sources".
    const QString count =
        summary.sources == 1 ? QStringLiteral("1 source") : QString::number(summary.sources) + QStringLiteral(" sources");
    return count + QStringLiteral(" \u00B7 Researched ") +
           (summary.date.isEmpty() ? ResearchReport::day(created) : summary.date);
}

// Failure is tested before markdown, so a card that failed after some text had streamed shows the
// failure and no Open. While streaming with text it has a spinner and Open; once finished it gains
// Add to Page, Accept and Dismiss.
Shown shown(const ResearchEngine::Card &card, bool expanded)
{
    Shown s;
    s.status = card.streaming ? Status::spinner : card.accepted ? Status::accepted : Status::none;
    s.dismiss = !card.streaming && !card.accepted;
    s.border = card.accepted ? 0.35 : 0.9;
    if (card.failure) {
        s.body = Body::failure;
        return s;
    }
    if (card.markdown.isEmpty()) {
        s.body = Body::waiting;
        return s;
    }
    s.body = expanded ? Body::full : Body::summary;
    s.open = true;
    s.addAndAccept = !card.streaming && !card.accepted;
    return s;
}

bool sheetActions(const std::optional<ResearchEngine::Card> &card)
{
    return card && !card->streaming && !card->failure && !card->accepted;
}

bool canAdd(bool pageOpen) { return pageOpen; }

// A card tied to a page needs no open page, because ResearchEngine::accept() prefers the card's
// own page as its target.
bool canAccept(const ResearchEngine::Card &card, bool pageOpen) { return card.pageID.has_value() || pageOpen; }

// Each character is swapped for one space, so the length is kept and "a\r\nb" ends up with two
// spaces.
QString oneLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    return out;
}

} // namespace ResearchCardRules
