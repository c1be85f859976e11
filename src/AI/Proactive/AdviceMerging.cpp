#include "AI/Proactive/AdviceMerging.h"

#include "Advice/AdviceRules.h"
#include "Advice/TextUnits.h"

namespace {

QString flowKey(const AdviceItem &item)
{
    return item.id();
}

QString text(const QString &value)
{
    return value;
}

// The line a finding comes from: in the page first, then in the call transcript.
std::optional<QString> sourceLine(const AdviceRules::PageLines &body, const std::optional<AdviceRules::PageLines> &heard,
                                  const QString &text, const std::optional<QString> &quote)
{
    if (auto line = body.source(text, quote))
        return line;
    if (heard)
        return heard->source(text, quote);
    return std::nullopt;
}

} // namespace

bool AdviceMerging::questionLike(const AdviceItem &item)
{
    if (item.kind == AdviceItem::Kind::question)
        return true;
    return item.kind == AdviceItem::Kind::recommendation && TextUnits::trimChars(item.text, u" \t").endsWith(u'?');
}

QString AdviceMerging::marker(const QString &pageID, const QString &tag, const QString &key)
{
    if (tag.isEmpty())
        return pageID + u'|' + key;
    return pageID + u'|' + tag + u'|' + key;
}

AdviceMerging::Changed AdviceMerging::announcer(const Seen &seen, const QString &pageID, const QString &tag,
                                                std::function<void(const QString &)> sink)
{
    return [seen, pageID, tag, sink = std::move(sink)](const QString &key) {
        const QString mark = marker(pageID, tag, key);
        if (seen) {
            if (seen->keys.contains(mark))
                return;
            seen->keys.insert(mark);
        }
        if (sink)
            sink(mark);
    };
}

QList<ActionItem> AdviceMerging::mergeActions(const QList<ActionItem> &old, const QList<ActionItem> &fresh)
{
    return mergeAlike(
        old, fresh, [](const ActionItem &item) { return item.text; },
        [](const ActionItem &a, const ActionItem &b) { return AdviceRules::sameFinding(a.text, b.text); },
        [](const ActionItem &was, ActionItem now) {
            now.done = now.done || was.done;
            return now;
        });
}

PageAdvice AdviceMerging::keeping(const PageAdvice &old, const PageAdvice &fresh)
{
    PageAdvice kept = fresh;
    kept.checklist = merge(old.checklist, fresh.checklist, [](const ChecklistItem &item) { return item.item; }, false);
    kept.gaps = mergeAlike(
        old.gaps, fresh.gaps, [](const Gap &gap) { return gap.text; },
        [](const Gap &a, const Gap &b) { return AdviceRules::sameFinding(a.text, b.text); },
        [](const Gap &, const Gap &now) { return now; });
    kept.actionItems = mergeActions(old.actionItems, fresh.actionItems);
    kept.questions = merge(old.questions, fresh.questions, text, false);
    kept.connections = merge(old.connections, fresh.connections, [](const Connection &c) { return c.id(); }, false);
    kept.suggestedLinks = merge(old.suggestedLinks, fresh.suggestedLinks, text, false);

    QList<AdviceItem> flow = mergeAlike(
        old.flow.value_or(QList<AdviceItem>()), fresh.flow.value_or(QList<AdviceItem>()), flowKey,
        [](const AdviceItem &a, const AdviceItem &b) {
            return a.kind == b.kind && AdviceRules::sameFinding(a.text, b.text);
        },
        [](const AdviceItem &, const AdviceItem &now) { return now; });
    // Questions still open for the next call stay in the flow until an answer asks them in its own words.
    QList<AdviceItem> carried;
    for (const AdviceItem &asked : old.ask.value_or(QList<AdviceItem>())) {
        const bool there = std::any_of(flow.cbegin(), flow.cend(), [&](const AdviceItem &item) {
            return item.id() == asked.id() || (questionLike(item) && AdviceRules::sameFinding(item.text, asked.text));
        });
        if (!there)
            carried.append(asked);
    }
    kept.flow = flow + carried;

    QList<ElementStatus> elements;
    const QList<ElementStatus> freshElements = fresh.elements.value_or(QList<ElementStatus>());
    for (const ElementStatus &was : old.elements.value_or(QList<ElementStatus>())) {
        const QString name = AdviceRules::normalized(was.element);
        const bool named = std::any_of(freshElements.cbegin(), freshElements.cend(), [&](const ElementStatus &now) {
            return AdviceRules::normalized(now.element) == name;
        });
        if (!named)
            elements.append(was);
    }
    kept.elements = elements + freshElements;

    if (!fresh.read)
        kept.read = old.read;
    if (fresh.mode == NoteMode::general && old.mode != NoteMode::general)
        kept.mode = old.mode;
    return kept;
}

QList<AdviceItem> AdviceMerging::grounded(const QList<AdviceItem> &items, const Grounds *grounds,
                                          std::optional<qsizetype> limit)
{
    if (!grounds)
        return items;
    const AdviceRules::PageLines body(grounds->body);
    std::optional<AdviceRules::PageLines> heard;
    if (!grounds->heard.isEmpty())
        heard.emplace(grounds->heard);

    QList<AdviceItem> result;
    QSet<QString> keys;
    for (AdviceItem item : items) {
        if (limit && result.size() >= *limit)
            break;
        if (keys.contains(item.id()))
            continue;
        if (item.fromPageID || item.fromLabel)
            continue;
        if (item.kind == AdviceItem::Kind::recommendation || item.kind == AdviceItem::Kind::background)
            continue;
        std::optional<QString> line;
        if (item.methodology) {
            if (!grounds->methodology)
                continue;
            const auto element = grounds->methodology->element(item.element);
            if (!element)
                continue;
            item.methodology = grounds->methodology->name();
            item.element = element;
            line = sourceLine(body, heard, QString(), item.quote);
        } else if (item.suggestion.value_or(false)) {
            if (!item.quote)
                continue;
            line = sourceLine(body, heard, QString(), item.quote);
            if (!line)
                continue;
        } else {
            line = sourceLine(body, heard, item.text, item.quote);
            if (!line)
                continue;
        }
        item.quote = line;
        if (item.kind == AdviceItem::Kind::action) {
            item.owner = AdviceRules::ownerName(item.owner, line);
            item.due = AdviceRules::dueAsWritten(item.due, line);
        }
        keys.insert(item.id());
        result.append(item);
    }
    return result;
}
