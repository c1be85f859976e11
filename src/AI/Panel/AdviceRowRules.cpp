#include "AI/Panel/AdviceRowRules.h"

#include "Advice/AdviceRules.h"

namespace AdviceRowRules {

QString highlightKey(const QString &pageID, const AdviceItem &item)
{
    return pageID + QLatin1Char('|') + toRaw(item.kind) + QLatin1Char('|') + item.text;
}

QString checklistKey(const QString &pageID, const ChecklistItem &item)
{
    return pageID + QStringLiteral("|check|") + item.item;
}

MatchedAction matchedAction(const AdviceItem &item, const QList<ActionItem> &stored)
{
    for (qsizetype i = 0; i < stored.size(); ++i)
        if (stored.at(i).text == item.text)
            return {stored.at(i), i};
    return {ActionItem{item.text, item.owner, item.due, false}, std::nullopt};
}

QString text(const AdviceItem &item, const MatchedAction &matched)
{
    return item.kind == AdviceItem::Kind::action ? matched.item.display() : item.text;
}

bool struckThrough(const AdviceItem &item, const MatchedAction &matched)
{
    return item.kind == AdviceItem::Kind::action && matched.item.done;
}

namespace {
const QString kFromTheCall = QStringLiteral("From the call");

bool quoteOnlyHeard(const AdviceItem &item, const QString &body, bool recorded)
{
    return recorded && !item.methodology && !item.suggestion.value_or(false) && item.quote && !item.quote->isEmpty() &&
           !AdviceRules::source(QString(), item.quote, body);
}
} // namespace

QString sourceLabel(const AdviceItem &item, const QString &body, bool recorded)
{
    if (item.fromPageID && item.fromLabel)
        return *item.fromLabel;
    if (!item.fromPageID && quoteOnlyHeard(item, body, recorded))
        return kFromTheCall;
    if (item.fromLabel == kFromTheCall)
        return kFromTheCall;
    if (item.methodology && item.element)
        return QStringLiteral("From ") + *item.methodology + QStringLiteral(" \u00B7 ") + *item.element;
    return item.suggestion.value_or(false) ? QStringLiteral("Suggestion") : QStringLiteral("From this note");
}

Source source(const AdviceItem &item, const QString &body, bool recorded)
{
    if (item.fromPageID)
        return Source::otherPage;
    if (!item.quote || item.quote->isEmpty())
        return Source::plain;
    if (sourceLabel(item, body, recorded) == kFromTheCall)
        return Source::call;
    return Source::reveal;
}

QString quoteTooltip(const std::optional<QString> &quote)
{
    if (!quote)
        return {};
    return QStringLiteral("\u201C") + AdviceRules::plain(*quote).left(90) + QStringLiteral("\u201D");
}

QString symbolName(AdviceItem::Kind kind)
{
    using Kind = AdviceItem::Kind;
    switch (kind) {
    case Kind::recommendation:
        return QStringLiteral("lightbulb");
    case Kind::action:
        return {};
    case Kind::question:
        return QStringLiteral("questionmark.circle");
    case Kind::gap:
        return QStringLiteral("exclamationmark.circle");
    case Kind::background:
        return QStringLiteral("clock.arrow.circlepath");
    case Kind::objection:
        return QStringLiteral("hand.raised");
    case Kind::budget:
        return QStringLiteral("dollarsign.circle");
    case Kind::decisionMaker:
        return QStringLiteral("person.crop.circle.badge.checkmark");
    }
    return {};
}

bool warns(AdviceItem::Kind kind) { return kind == AdviceItem::Kind::gap; }

} // namespace AdviceRowRules

namespace FreshGlow {

bool glows(const std::optional<QDateTime> &stamp, const QDateTime &now)
{
    return stamp && stamp->msecsTo(now) < fresh.count();
}

} // namespace FreshGlow
