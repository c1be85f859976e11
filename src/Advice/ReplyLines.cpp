/*
 * Decodes the AI's JSON answers into typed records. Advice text enters at decodeAdvice, which
 * parses it once and then chooses between a single AdviceLine and a whole PassResult by the shape
 * of the object, while clean-up text takes its own path through PolishLine::decode. Most records
 * read all their keys through a Reader and ask it for one verdict at the end, so they are taken or
 * refused as a whole. PointLine and PolishLine pick out their keys themselves and forgive more.
 */
#include "Advice/ReplyLines.h"

#include "Advice/AdviceJson.h"
#include "Advice/AdviceRules.h"
#include "Advice/TextUnits.h"

using namespace Qt::StringLiterals;
using AdviceJson::Reader;

namespace {

// Decodes one item of a list of texts. The type is tested first because toString() turns a number
// or an object into an empty text, which would then pass for a real item.
std::optional<QString> textOf(const QJsonValue &value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

std::optional<PointLine> PointLine::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The one key a point cannot do without: with no text here the whole point is none, whatever
    // else the object holds.
    const std::optional<QString> text = AdviceJson::stringIfAny(object, "text"_L1);
    if (!text)
        return std::nullopt;
    const auto cleaned = [&](QLatin1StringView key) { return AdviceRules::field(AdviceJson::stringIfAny(object, key)); };
    PointLine out;
    // Kept as the AI wrote it, unlike the fields below, which go through AdviceRules::field.
    out.kind = AdviceJson::stringIfAny(object, "kind"_L1);
    out.text = *text;
    out.quote = cleaned("quote"_L1);
    out.owner = cleaned("owner"_L1);
    out.due = cleaned("due"_L1);
    out.from = cleaned("from"_L1);
    out.source = cleaned("source"_L1);
    // Lower-cased so that "Note" and "note" compare equal.
    if (out.source)
        out.source = TextUnits::lower(*out.source);
    out.element = cleaned("element"_L1);
    return out;
}

std::optional<ElementLine> ElementLine::fromJson(const QJsonValue &value)
{
    return AdviceJson::record<ElementLine>(value, [](Reader &r, ElementLine &out) {
        out.name = r.string("name"_L1);
        out.status = r.string("status"_L1);
        out.quote = r.optionalString("quote"_L1);
    });
}

std::optional<IdeaLine> IdeaLine::fromJson(const QJsonValue &value)
{
    return AdviceJson::record<IdeaLine>(value, [](Reader &r, IdeaLine &out) { out.text = r.string("text"_L1); });
}

// Tests whether fields are set, not what they contain. A field added to AdviceLine must be added
// here too, or decodeAdvice will pass over a line that carries nothing else.
bool AdviceLine::isEmpty() const
{
    return !entity && !read && !element && !point && !idea && !mode && !checklist && !gap && !action && !question &&
           !connection && !link;
}

// Each key is optional, so an object with none of them still decodes, to a line for which
// isEmpty() holds; decodeAdvice relies on that to try the other form.
std::optional<AdviceLine> AdviceLine::fromJson(const QJsonObject &object)
{
    Reader r(object);
    AdviceLine out;
    out.entity = r.optionalRecord<LinkEntity>("entity"_L1, LinkEntity::fromJson);
    out.read = r.optionalString("read"_L1);
    out.element = r.optionalRecord<ElementLine>("element"_L1, ElementLine::fromJson);
    out.point = r.optionalRecord<PointLine>("point"_L1, PointLine::fromJson);
    out.idea = r.optionalRecord<IdeaLine>("idea"_L1, IdeaLine::fromJson);
    out.mode = r.optionalString("mode"_L1);
    out.checklist = r.optionalRecord<ChecklistItem>("checklist"_L1, ChecklistItem::fromJson);
    out.gap = r.optionalRecord<Gap>("gap"_L1, Gap::fromJson);
    out.action = r.optionalRecord<ActionItem>("action"_L1, ActionItem::fromJson);
    out.question = r.optionalString("question"_L1);
    out.connection = r.optionalRecord<Connection>("connection"_L1, Connection::fromJson);
    out.link = r.optionalString("link"_L1);
    return r.ok() ? std::optional(out) : std::nullopt;
}

// Lists stay optional so that an absent list can be told from an empty one.
std::optional<PassResult> PassResult::fromJson(const QJsonObject &object)
{
    Reader r(object);
    PassResult out;
    out.read = r.optionalString("read"_L1);
    out.elements = r.optionalList<ElementLine>("elements"_L1, ElementLine::fromJson);
    out.points = r.optionalList<PointLine>("points"_L1, PointLine::fromJson);
    out.idea = r.optionalRecord<IdeaLine>("idea"_L1, IdeaLine::fromJson);
    out.mode = r.optionalString("mode"_L1);
    out.polished = r.optionalList<PolishedSection>("polished"_L1, PolishedSection::fromJson);
    out.gaps = r.optionalList<Gap>("gaps"_L1, Gap::fromJson);
    out.actionItems = r.optionalList<ActionItem>("actionItems"_L1, ActionItem::fromJson);
    out.questions = r.optionalList<QString>("questions"_L1, textOf);
    out.connections = r.optionalList<Connection>("connections"_L1, Connection::fromJson);
    out.suggestedLinks = r.optionalList<QString>("suggestedLinks"_L1, textOf);
    out.checklist = r.optionalList<ChecklistItem>("checklist"_L1, ChecklistItem::fromJson);
    out.entities = r.optionalList<LinkEntity>("entities"_L1, LinkEntity::fromJson);
    return r.ok() ? std::optional(out) : std::nullopt;
}

PolishLine PolishLine::fromJson(const QJsonObject &object)
{
    PolishLine out;
    out.remove = AdviceJson::stringsIfAny(object, "remove"_L1);
    out.order = AdviceJson::stringsIfAny(object, "order"_L1);
    // Only the JSON value true counts; the text "true" or the number 1 leaves it false.
    out.streamed = object.value("_streamed"_L1) == QJsonValue(true);
    // The presence of either key is enough, even with a null value: the object is then itself the
    // section, and a "polished" list beside it is not read.
    if (object.contains("heading"_L1) || object.contains("markdown"_L1)) {
        // The dereference holds because PolishedSection::fromJson fails only for a value that is
        // not an object.
        out.sections.append(*PolishedSection::fromJson(object));
        return out;
    }
    const QJsonValue polished = object.value("polished"_L1);
    if (polished.isArray()) {
        // Gathered apart so that the list is taken whole or not at all: with [{…}, 3] the second
        // item fails and sections stays empty, while remove, order and streamed keep what was
        // read.
        QList<PolishedSection> sections;
        for (const QJsonValue &item : polished.toArray()) {
            std::optional<PolishedSection> section = PolishedSection::fromJson(item);
            if (!section)
                return out;
            sections.append(std::move(*section));
        }
        out.sections = std::move(sections);
    }
    return out;
}

std::optional<PolishLine> PolishLine::decode(const QString &objectText)
{
    const std::optional<QJsonObject> object = AdviceJson::parseObject(objectText.toUtf8());
    return object ? std::optional(fromJson(*object)) : std::nullopt;
}

namespace ReplyLines {

AdviceObject decodeAdvice(const QString &objectText)
{
    const std::optional<QJsonObject> object = AdviceJson::parseObject(objectText.toUtf8());
    if (!object)
        return std::monostate();
    // Keys whose array marks a whole answer. "read", "idea" and "mode" occur in both forms and so
    // cannot decide: {"read": "a"} is a line, {"read": "a", "points": []} a whole answer.
    static const QLatin1StringView listKeys[] = {"points"_L1,      "elements"_L1,    "checklist"_L1,
                                                 "gaps"_L1,        "actionItems"_L1, "questions"_L1,
                                                 "connections"_L1, "suggestedLinks"_L1, "entities"_L1};
    bool holdsList = false;
    for (const QLatin1StringView key : listKeys)
        holdsList = holdsList || object->value(key).isArray();
    if (!holdsList) {
        std::optional<AdviceLine> line = AdviceLine::fromJson(*object);
        // A line that fails to decode or says nothing falls through and is tried as a whole
        // answer.
        if (line && !line->isEmpty())
            return std::move(*line);
    }
    if (std::optional<PassResult> whole = PassResult::fromJson(*object))
        return std::move(*whole);
    return std::monostate();
}

} // namespace ReplyLines
