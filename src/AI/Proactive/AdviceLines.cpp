/*
 * Folds the objects of an AI reply into one PageAdvice, a call of add() per object. The text is
 * decoded as a single line or as a whole result, and both feed the same helpers, which fill the
 * mixed flow as well as the separate lists for gaps, actions and questions. The advice is the only
 * state and grows from call to call, so reply order becomes list order, while a later read, mode
 * or element status replaces the earlier one.
 */
#include "AI/Proactive/AdviceLines.h"

#include "Advice/AdviceRules.h"
#include "Advice/TextUnits.h"

#include <QRegularExpression>

namespace AdviceLines {
namespace {

// Spelling variants of an element share one key: "Decision-Criteria:" and "decision criteria" both
// give "decision criteria".
QString lineElementKey(const QString &name)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    return name.toLower().replace(others, QStringLiteral(" ")).trimmed();
}

// Blank text becomes none, so callers need only test whether a value is there.
std::optional<QString> cleaned(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = TextUnits::trimWhitespaceAndLineBreaks(*value);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

AdviceItem item(AdviceItem::Kind kind, const QString &text)
{
    AdviceItem out;
    out.kind = kind;
    out.text = text;
    return out;
}

AdviceItem gapItem(const Gap &gap)
{
    AdviceItem out = item(AdviceItem::Kind::gap, gap.text);
    out.quote = gap.quote;
    return out;
}

AdviceItem actionItem(const ActionItem &action)
{
    AdviceItem out = item(AdviceItem::Kind::action, action.text);
    out.owner = action.owner;
    out.due = action.due;
    return out;
}

void setRead(const QString &read, PageAdvice &advice)
{
    // A blank read leaves the earlier one standing.
    if (!TextUnits::trimWhitespaceAndLineBreaks(read).isEmpty())
        advice.read = read;
}

void setMode(const QString &raw, PageAdvice &advice)
{
    // An unknown name sets general, even over a mode set before.
    advice.mode = noteModeFromRaw(raw).value_or(NoteMode::general);
}

Connection linkedBy(const Linker &linked, const Connection &connection)
{
    // `linked` may be empty; the connection is then stored as the AI gave it.
    return linked ? linked(connection) : connection;
}

// The fields are handled independently, so one line may carry several. Gaps, actions and questions
// go in twice, into the flow and into their own list, each with its own test for repeats.
void applyLine(const AdviceLine &line, PageAdvice &advice, const Linker &linked)
{
    if (line.read)
        setRead(*line.read, advice);
    if (line.element)
        addElement(*line.element, advice);
    if (line.point)
        addPoint(*line.point, advice);
    if (line.gap)
        addFlow(gapItem(*line.gap), advice);
    if (line.action)
        addFlow(actionItem(*line.action), advice);
    if (line.question)
        addFlow(item(AdviceItem::Kind::question, *line.question), advice);
    if (line.mode)
        setMode(*line.mode, advice);
    // The first row for an item wins, unlike elements, where the last one does.
    if (line.checklist && std::none_of(advice.checklist.cbegin(), advice.checklist.cend(),
                                       [&](const ChecklistItem &c) { return c.item == line.checklist->item; }))
        advice.checklist.append(*line.checklist);
    // Text and quote both count here, so the same gap with another quote is kept as a second
    // entry; addPoint() compares the text alone.
    if (line.gap && std::none_of(advice.gaps.cbegin(), advice.gaps.cend(), [&](const Gap &g) {
            return g.text == line.gap->text && g.quote == line.gap->quote;
        }))
        advice.gaps.append(*line.gap);
    if (line.action && std::none_of(advice.actionItems.cbegin(), advice.actionItems.cend(),
                                    [&](const ActionItem &a) { return a.text == line.action->text; }))
        advice.actionItems.append(*line.action);
    if (line.question && !advice.questions.contains(*line.question))
        advice.questions.append(*line.question);
    // The comparison uses the connection as it arrived, and `linked` is called only for one that
    // is really added.
    if (line.connection && std::none_of(advice.connections.cbegin(), advice.connections.cend(), [&](const Connection &c) {
            return c.pageTitle == line.connection->pageTitle && c.note == line.connection->note;
        }))
        advice.connections.append(linkedBy(linked, *line.connection));
    if (line.link && !advice.suggestedLinks.contains(*line.link))
        advice.suggestedLinks.append(*line.link);
    if (line.entity)
        addEntity(*line.entity, advice);
}

void applyWhole(const PassResult &whole, PageAdvice &advice, const Linker &linked)
{
    if (whole.read)
        setRead(*whole.read, advice);
    // Loops over a copy that the range-for keeps alive; an absent list reads as an empty one. The
    // order of these loops sets the order of the flow: points first, then gaps, actions and
    // questions.
    for (const ElementLine &element : whole.elements.value_or(QList<ElementLine>()))
        addElement(element, advice);
    for (const PointLine &point : whole.points.value_or(QList<PointLine>()))
        addPoint(point, advice);
    for (const Gap &gap : whole.gaps.value_or(QList<Gap>()))
        addFlow(gapItem(gap), advice);
    for (const ActionItem &action : whole.actionItems.value_or(QList<ActionItem>()))
        addFlow(actionItem(action), advice);
    for (const QString &question : whole.questions.value_or(QStringList()))
        addFlow(item(AdviceItem::Kind::question, question), advice);
    if (whole.mode)
        setMode(*whole.mode, advice);
    advice.checklist += whole.checklist.value_or(QList<ChecklistItem>());
    advice.gaps += whole.gaps.value_or(QList<Gap>());
    advice.actionItems += whole.actionItems.value_or(QList<ActionItem>());
    advice.questions += whole.questions.value_or(QStringList());
    for (const Connection &connection : whole.connections.value_or(QList<Connection>()))
        advice.connections.append(linkedBy(linked, connection));
    advice.suggestedLinks += whole.suggestedLinks.value_or(QStringList());
    for (const LinkEntity &entity : whole.entities.value_or(QList<LinkEntity>()))
        addEntity(entity, advice);
}

} // namespace

void addElement(const ElementLine &line, PageAdvice &advice)
{
    const QString status = line.status.toLower();
    ElementStatus added;
    added.element = line.name;
    // A status other than known or partial, in whatever case, counts as missing.
    added.status = status == u"known"     ? ElementStatus::Status::known
                   : status == u"partial" ? ElementStatus::Status::partial
                                          : ElementStatus::Status::missing;
    added.quote = AdviceRules::field(line.quote);
    QList<ElementStatus> elements = advice.elements.value_or(QList<ElementStatus>());
    const QString key = lineElementKey(line.name);
    // A new status replaces the element's old one and moves it to the end: "Budget" as partial,
    // then "budget" as known, leaves one known entry.
    elements.removeIf([&](const ElementStatus &e) { return lineElementKey(e.element) == key; });
    elements.append(added);
    advice.elements = elements;
}

void addFlow(const AdviceItem &added, PageAdvice &advice)
{
    if (added.text.trimmed().isEmpty())
        return;
    QList<AdviceItem> flow = advice.flow.value_or(QList<AdviceItem>());
    // The first item with an id stays, and a repeat changes nothing about it.
    if (std::any_of(flow.cbegin(), flow.cend(), [&](const AdviceItem &i) { return i.id() == added.id(); }))
        return;
    flow.append(added);
    advice.flow = flow;
}

void addPoint(const PointLine &line, PageAdvice &advice)
{
    const QString kindWord = line.kind.value_or(QString()).toLower();
    // These points are dropped entirely and reach neither the flow nor a list.
    if (line.from || kindWord == u"background" || line.source == QStringLiteral("earlier"))
        return;
    // A missing or unknown kind is treated as a recommendation.
    AdviceItem point = item(adviceKindFromRaw(kindWord).value_or(AdviceItem::Kind::recommendation), line.text);
    point.quote = line.quote;
    if (point.kind == AdviceItem::Kind::action) {
        point.owner = line.owner;
        point.due = line.due;
    }
    // An element alone marks the point, unless its source is "suggestion". Source "methodology"
    // marks it even without an element.
    const bool marked = line.source == QStringLiteral("methodology") ||
                        (line.element && line.source != QStringLiteral("suggestion"));
    if (marked) {
        point.methodology = QStringLiteral("?");
        point.element = line.element;
    }
    if (line.source == QStringLiteral("suggestion"))
        point.suggestion = true;
    addFlow(point, advice);
    // Gaps, questions and actions also go into their own lists, without repeats by text; other
    // kinds live in the flow alone.
    switch (point.kind) {
    case AdviceItem::Kind::gap:
        if (std::none_of(advice.gaps.cbegin(), advice.gaps.cend(), [&](const Gap &g) { return g.text == line.text; }))
            advice.gaps.append(Gap{line.text, line.quote});
        break;
    case AdviceItem::Kind::question:
        if (!advice.questions.contains(line.text))
            advice.questions.append(line.text);
        break;
    case AdviceItem::Kind::action:
        if (std::none_of(advice.actionItems.cbegin(), advice.actionItems.cend(),
                         [&](const ActionItem &a) { return a.text == line.text; }))
            advice.actionItems.append(ActionItem{line.text, line.owner, line.due, false});
        break;
    default:
        break;
    }
}

void addEntity(const LinkEntity &entity, PageAdvice &advice)
{
    LinkEntity clean;
    clean.kind = entity.kind.toLower();
    clean.name = cleaned(entity.name);
    clean.company = cleaned(entity.company);
    clean.topic = cleaned(entity.topic);
    clean.quote = cleaned(entity.quote);
    // A person or company needs a name, and press needs both company and topic. Values were
    // cleaned above, so a name of spaces counts as none, and other kinds are dropped.
    const bool named = (clean.kind == u"person" || clean.kind == u"company") && clean.name;
    const bool press = clean.kind == u"press" && clean.company && clean.topic;
    if (!named && !press)
        return;
    QList<LinkEntity> entities = advice.entities.value_or(QList<LinkEntity>());
    // The key is built from the cleaned values, the same form the stored entities have, so stray
    // spaces do not hide a repeat.
    const QString key = clean.key();
    if (std::any_of(entities.cbegin(), entities.cend(), [&](const LinkEntity &e) { return e.key() == key; }))
        return;
    entities.append(clean);
    advice.entities = entities;
}

bool add(const QString &objectText, PageAdvice &advice, const Linker &linked)
{
    const ReplyLines::AdviceObject object = ReplyLines::decodeAdvice(objectText);
    if (const auto *line = std::get_if<AdviceLine>(&object)) {
        applyLine(*line, advice, linked);
        return true;
    }
    if (const auto *whole = std::get_if<PassResult>(&object)) {
        applyWhole(*whole, advice, linked);
        return true;
    }
    // The text decoded to neither form, and the advice is unchanged.
    return false;
}

} // namespace AdviceLines
