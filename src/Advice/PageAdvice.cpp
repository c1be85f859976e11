/*
 * Turns what was said about a page into JSON and back, and into the rows and labels that are
 * shown. `PageAdvice` is the root: its `toJson` and `fromJson` hand nested records to those types'
 * own pairs, so a key renamed on one side must be renamed on the other. Reading goes through a
 * `Reader` that is asked at the end whether it succeeded, except for action items and checklist
 * rows, which take fields from the object directly and fill in defaults. `items` then flattens the
 * result into one list of points, and `LinkEntity` has a loose key beside its exact equality and
 * hash.
 */
#include "Advice/PageAdvice.h"

#include "Advice/AdviceJson.h"
#include "Advice/AdviceRules.h"
#include "Advice/TextUnits.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;
using AdviceJson::Reader;

namespace {

// Used by the lenient readers, so a missing, mistyped or placeholder value ends up as none instead
// of failing the record.
std::optional<QString> cleaned(const QJsonObject &object, QLatin1StringView key)
{
    return AdviceRules::field(AdviceJson::stringIfAny(object, key));
}

// One text of an entity's key: folded, "&" read as "and", cut into words of letters and numbers.
QString keyPart(const std::optional<QString> &text)
{
    // The spaces around "and" keep it a word of its own: "R&D" and "r and d" both end as "r and
    // d". The replacement must come before the cut into words, which would drop the "&".
    const QString folded = TextUnits::folded(text.value_or(QString())).replace(u'&', u" and "_s);
    QStringList words;
    for (const TextUnits::Word &w : TextUnits::words(folded))
        words.append(folded.mid(w.start, w.end - w.start));
    return words.join(u' ');
}

} // namespace

QString toRaw(AdviceItem::Kind kind)
{
    // There is no default case, so a compiler can warn when a new kind has no word here; the
    // return after the switch only serves a value outside the enumeration.
    switch (kind) {
    case AdviceItem::Kind::recommendation:
        return u"recommendation"_s;
    case AdviceItem::Kind::action:
        return u"action"_s;
    case AdviceItem::Kind::question:
        return u"question"_s;
    case AdviceItem::Kind::gap:
        return u"gap"_s;
    case AdviceItem::Kind::background:
        return u"background"_s;
    case AdviceItem::Kind::objection:
        return u"objection"_s;
    case AdviceItem::Kind::budget:
        return u"budget"_s;
    case AdviceItem::Kind::decisionMaker:
        return u"decision_maker"_s;
    }
    return u"recommendation"_s;
}

std::optional<AdviceItem::Kind> adviceKindFromRaw(QStringView word)
{
    using K = AdviceItem::Kind;
    // Compares with the output of `toRaw`, so each spelling stands in one place. A new kind must
    // also join this list, or its own saved word would be read back as a recommendation.
    for (const K kind : {K::recommendation, K::action, K::question, K::gap, K::background, K::objection, K::budget,
                         K::decisionMaker})
        if (word == toRaw(kind))
            return kind;
    return std::nullopt;
}

QString AdviceItem::id() const { return toRaw(kind) + u'|' + text; }

// The order of the tests is the precedence: a labelled other page, the call, a methodology
// element, a suggestion, this note. A label without a page id is used only if it is exactly "From
// the call"; a methodology without an element is passed over.
QString AdviceItem::sourceLabel() const
{
    if (fromPageID && fromLabel)
        return *fromLabel;
    if (fromLabel == u"From the call"_s)
        return *fromLabel;
    if (methodology && element)
        return u"From "_s + *methodology + u" \u00B7 "_s + *element;
    if (suggestion.value_or(false))
        return u"Suggestion"_s;
    return u"From this note"_s;
}

JsonValue AdviceItem::toJson() const
{
    JsonValue::Object out{{u"kind"_s, toRaw(kind)}, {u"text"_s, text}};
    AdviceJson::setIfPresent(out, u"quote"_s, quote);
    AdviceJson::setIfPresent(out, u"owner"_s, owner);
    AdviceJson::setIfPresent(out, u"due"_s, due);
    AdviceJson::setIfPresent(out, u"fromPageID"_s, fromPageID);
    AdviceJson::setIfPresent(out, u"fromLabel"_s, fromLabel);
    AdviceJson::setIfPresent(out, u"byRules"_s, byRules);
    AdviceJson::setIfPresent(out, u"methodology"_s, methodology);
    AdviceJson::setIfPresent(out, u"element"_s, element);
    AdviceJson::setIfPresent(out, u"suggestion"_s, suggestion);
    return out;
}

std::optional<AdviceItem> AdviceItem::fromJson(const QJsonValue &value)
{
    return AdviceJson::record<AdviceItem>(value, [](Reader &r, AdviceItem &out) {
        // Two failures are kept apart here: a missing or mistyped kind is recorded by the reader
        // and fails the item, while an unknown word is replaced and the item lives on.
        out.kind = adviceKindFromRaw(r.string("kind"_L1)).value_or(Kind::recommendation);
        out.text = r.string("text"_L1);
        out.quote = r.optionalString("quote"_L1);
        out.owner = r.optionalString("owner"_L1);
        out.due = r.optionalString("due"_L1);
        out.fromPageID = r.optionalString("fromPageID"_L1);
        out.fromLabel = r.optionalString("fromLabel"_L1);
        out.byRules = r.optionalBool("byRules"_L1);
        out.methodology = r.optionalString("methodology"_L1);
        out.element = r.optionalString("element"_L1);
        out.suggestion = r.optionalBool("suggestion"_L1);
    });
}

JsonValue Gap::toJson() const
{
    JsonValue::Object out{{u"text"_s, text}};
    AdviceJson::setIfPresent(out, u"quote"_s, quote);
    return out;
}

std::optional<Gap> Gap::fromJson(const QJsonValue &value)
{
    return AdviceJson::record<Gap>(value, [](Reader &r, Gap &out) {
        out.text = r.string("text"_L1);
        out.quote = r.optionalString("quote"_L1);
    });
}

QString ActionItem::display() const
{
    // Cleaning happens at display time, because items not read through `fromJson` may still hold
    // placeholders. Without an owner the line starts with the text, as in "Send pricing (Friday)";
    // without a due date the brackets go too.
    const std::optional<QString> who = AdviceRules::field(owner), when = AdviceRules::field(due);
    QString line = who ? *who + u" \u2014 "_s + text : text;
    if (when)
        line += u" ("_s + *when + u')';
    return line;
}

JsonValue ActionItem::toJson() const
{
    JsonValue::Object out{{u"text"_s, text}, {u"done"_s, done}};
    AdviceJson::setIfPresent(out, u"owner"_s, owner);
    AdviceJson::setIfPresent(out, u"due"_s, due);
    // Written only when true. `fromJson` reads an absent key as false, so nothing is lost by
    // leaving it out.
    if (onPage)
        out.set(u"onPage"_s, true);
    return out;
}

std::optional<ActionItem> ActionItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue done = object.value("done"_L1);
    const QJsonValue onPage = object.value("onPage"_L1);
    // The values fill the struct by position: text, owner, due, done, onPage. Owner and due share
    // a type, as do the two flags, so reordering the members in the struct would swap them without
    // a compile error.
    return ActionItem{AdviceJson::stringIfAny(object, "text"_L1).value_or(QString()), cleaned(object, "owner"_L1),
                      cleaned(object, "due"_L1), done.isBool() && done.toBool(), onPage.isBool() && onPage.toBool()};
}

JsonValue Connection::toJson() const
{
    JsonValue::Object out{{u"note"_s, note}};
    AdviceJson::setIfPresent(out, u"pageTitle"_s, pageTitle);
    AdviceJson::setIfPresent(out, u"kind"_s, kind);
    AdviceJson::setIfPresent(out, u"pageID"_s, pageID);
    return out;
}

std::optional<Connection> Connection::fromJson(const QJsonValue &value)
{
    // The note is the one required field; a connection without a page title or id still reads.
    return AdviceJson::record<Connection>(value, [](Reader &r, Connection &out) {
        out.pageTitle = r.optionalString("pageTitle"_L1);
        out.note = r.string("note"_L1);
        out.kind = r.optionalString("kind"_L1);
        out.pageID = r.optionalString("pageID"_L1);
    });
}

JsonValue ChecklistItem::toJson() const
{
    JsonValue::Object out{{u"item"_s, item}, {u"present"_s, present}};
    AdviceJson::setIfPresent(out, u"note"_s, note);
    AdviceJson::setIfPresent(out, u"state"_s, state);
    return out;
}

std::optional<ChecklistItem> ChecklistItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The name is the row's identity, so unlike the other fields it has no default to fall back
    // on.
    const std::optional<QString> item = AdviceJson::stringIfAny(object, "item"_L1);
    if (!item)
        return std::nullopt;
    std::optional<QString> word;
    // The state is accepted in any letter case and stored in lower case; "Partial" becomes
    // "partial", while a word outside the three is treated as if no state had been given.
    if (const std::optional<QString> state = AdviceJson::stringIfAny(object, "state"_L1)) {
        const QString lowered = TextUnits::lower(*state);
        if (lowered == u"missing"_s || lowered == u"partial"_s || lowered == u"done"_s)
            word = lowered;
    }
    const QJsonValue present = object.value("present"_L1);
    ChecklistItem out;
    out.item = *item;
    // A real boolean wins; otherwise only "done" counts as present. A row with just the state
    // "partial" therefore gets present false.
    out.present = present.isBool() ? present.toBool() : word == u"done"_s;
    out.note = cleaned(object, "note"_L1);
    // Needs `present` settled first. With no usable state, present true gives "done" and anything
    // else "missing". When both are given and disagree, both are kept as they are.
    out.state = word ? *word : (out.present ? u"done"_s : u"missing"_s);
    return out;
}

QString countLine(const QList<ChecklistItem> &checklist)
{
    qsizetype done = 0, partial = 0;
    for (const ChecklistItem &row : checklist) {
        // A row built in code may have no state, or an unknown one, and is then counted by
        // `present`. For a known state `present` is ignored. Rows of done, partial, missing and a
        // stateless present one give "2 done · 1 partial of 4".
        const bool known = row.state == u"missing"_s || row.state == u"partial"_s || row.state == u"done"_s;
        if (row.state == u"done"_s || (!known && row.present))
            ++done;
        if (row.state == u"partial"_s)
            ++partial;
    }
    return QString::number(done) + u" done \u00B7 "_s + QString::number(partial) + u" partial of "_s +
           QString::number(checklist.size());
}

JsonValue AdviceIdea::toJson() const
{
    return JsonValue::Object{{u"text"_s, text}, {u"sourcePageID"_s, sourcePageID}, {u"sourceTitle"_s, sourceTitle}};
}

std::optional<AdviceIdea> AdviceIdea::fromJson(const QJsonValue &value)
{
    return AdviceJson::record<AdviceIdea>(value, [](Reader &r, AdviceIdea &out) {
        out.text = r.string("text"_L1);
        out.sourcePageID = r.string("sourcePageID"_L1);
        out.sourceTitle = r.string("sourceTitle"_L1);
    });
}

QString LinkEntity::key() const
{
    // Absent parts keep their place, so a person "Ann Lee" gives "person|ann lee||" and a name
    // can't be mistaken for a company. The parts hold only words and spaces, which keeps "|" free
    // as the separator.
    return keyPart(kind) + u'|' + keyPart(name) + u'|' + keyPart(company) + u'|' + keyPart(topic);
}

JsonValue LinkEntity::toJson() const
{
    JsonValue::Object out{{u"kind"_s, kind}};
    AdviceJson::setIfPresent(out, u"name"_s, name);
    AdviceJson::setIfPresent(out, u"company"_s, company);
    AdviceJson::setIfPresent(out, u"topic"_s, topic);
    AdviceJson::setIfPresent(out, u"quote"_s, quote);
    return out;
}

std::optional<LinkEntity> LinkEntity::fromJson(const QJsonValue &value)
{
    return AdviceJson::record<LinkEntity>(value, [](Reader &r, LinkEntity &out) {
        out.kind = r.string("kind"_L1);
        out.name = r.optionalString("name"_L1);
        out.company = r.optionalString("company"_L1);
        out.topic = r.optionalString("topic"_L1);
        out.quote = r.optionalString("quote"_L1);
    });
}

size_t qHash(const LinkEntity &entity, size_t seed) noexcept
{
    // The prefix lets an absent text hash differently from an empty one, as equality also tells
    // them apart. The hash covers the same five fields as `==`, quote included, so entities that
    // share a `key` can still be separate members of a hash set.
    const auto part = [](const std::optional<QString> &text) -> QString { return text ? u'\x01' + *text : QString(); };
    return qHashMulti(seed, entity.kind, part(entity.name), part(entity.company), part(entity.topic), part(entity.quote));
}

// The optional parts stay absent, so `items` works from the gap, action and question lists until a
// flow is set.
PageAdvice PageAdvice::fresh(const QDateTime &now)
{
    PageAdvice out;
    out.generated = now;
    return out;
}

QList<AdviceItem> PageAdvice::items() const
{
    QList<AdviceItem> out;
    // The presence of a flow decides, not its length: an empty flow, or one holding only
    // background points, gives no items and does not fall back to the lists below.
    if (flow) {
        for (const AdviceItem &item : *flow)
            if (item.kind != AdviceItem::Kind::background && !item.fromPageID)
                out.append(item);
        return out;
    }
    for (const Gap &gap : gaps) {
        AdviceItem item;
        item.kind = AdviceItem::Kind::gap;
        item.text = gap.text;
        item.quote = gap.quote;
        out.append(item);
    }
    // `done` and `onPage` have no counterpart in `AdviceItem`, so finished action items are listed
    // like open ones.
    for (const ActionItem &action : actionItems) {
        AdviceItem item;
        item.kind = AdviceItem::Kind::action;
        item.text = action.text;
        item.owner = action.owner;
        item.due = action.due;
        out.append(item);
    }
    for (const QString &question : questions) {
        AdviceItem item;
        item.kind = AdviceItem::Kind::question;
        item.text = question;
        out.append(item);
    }
    return out;
}

JsonValue PageAdvice::toJson() const
{
    JsonValue::Object out{
        {u"mode"_s, toRaw(mode)},
        {u"gaps"_s, AdviceJson::records(gaps)},
        {u"actionItems"_s, AdviceJson::records(actionItems)},
        {u"questions"_s, AdviceJson::strings(questions)},
        {u"connections"_s, AdviceJson::records(connections)},
        {u"suggestedLinks"_s, AdviceJson::strings(suggestedLinks)},
        {u"checklist"_s, AdviceJson::records(checklist)},
        {u"generated"_s, generated},
        {u"model"_s, model},
    };
    AdviceJson::setIfPresent(out, u"read"_s, read);
    // An absent list leaves its key out while an empty one is written as an empty array. The
    // difference must survive saving, because `items` treats the two cases differently.
    if (flow)
        out.set(u"flow"_s, AdviceJson::records(*flow));
    if (idea)
        out.set(u"idea"_s, idea->toJson());
    if (elements)
        out.set(u"elements"_s, AdviceJson::records(*elements));
    if (ask)
        out.set(u"ask"_s, AdviceJson::records(*ask));
    AdviceJson::setIfPresent(out, u"stage"_s, stage);
    if (entities)
        out.set(u"entities"_s, AdviceJson::records(*entities));
    return out;
}

std::optional<PageAdvice> PageAdvice::fromJson(const QJsonObject &object)
{
    Reader r(object);
    PageAdvice out;
    out.read = r.optionalString("read"_L1);
    out.flow = r.optionalList<AdviceItem>("flow"_L1, AdviceItem::fromJson);
    out.idea = r.optionalRecord<AdviceIdea>("idea"_L1, AdviceIdea::fromJson);
    out.elements = r.optionalList<ElementStatus>("elements"_L1, ElementStatus::fromJson);
    out.ask = r.optionalList<AdviceItem>("ask"_L1, AdviceItem::fromJson);
    out.stage = r.optionalString("stage"_L1);
    // A word that names no current note type, such as that of a removed one, reads as general, so
    // the rest of the advice is still usable.
    out.mode = noteModeFromRaw(r.string("mode"_L1)).value_or(NoteMode::general);
    out.gaps = r.list<Gap>("gaps"_L1, Gap::fromJson);
    out.actionItems = r.list<ActionItem>("actionItems"_L1, ActionItem::fromJson);
    out.questions = r.strings("questions"_L1);
    out.connections = r.list<Connection>("connections"_L1, Connection::fromJson);
    out.suggestedLinks = r.strings("suggestedLinks"_L1);
    out.checklist = r.list<ChecklistItem>("checklist"_L1, ChecklistItem::fromJson);
    out.entities = r.optionalList<LinkEntity>("entities"_L1, LinkEntity::fromJson);
    out.generated = r.date("generated"_L1);
    out.model = r.string("model"_L1);
    // The reader is asked once, after the last field; a field read after this check could fail
    // unnoticed.
    return r.ok() ? std::optional(out) : std::nullopt;
}
