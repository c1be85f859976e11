/*
 * Judges notes against a sales checklist: which elements it has, how far the deal has come and
 * which line speaks for an element, all by word lists. `forNotebook` picks the mode from a
 * notebook's meta and has `entries` read the elements from that mode's template; the object it
 * returns then answers `element`, `focus` and `block`. `stage`, `evidence` and `question` do not
 * look at those elements but at fixed lower-case tables, built on first use and not changed
 * afterwards. The stage and status names near the end serve both writing and reading back, so
 * changing one changes both directions.
 */
#include "Advice/Methodology.h"

#include "Advice/AdviceJson.h"
#include "Advice/AdviceRules.h"
#include "Advice/IcuRegex.h"
#include "Advice/ModeTemplates.h"
#include "Advice/TextUnits.h"
#include "Storage/YAMLMap.h"

#include <unicode/uchar.h>

namespace {

// Each word's first letter in upper case and its other letters in lower case; words are parted by white space.
QString capitalizedWords(const QString &text)
{
    // Only white space starts a new word, so "DECISION-MAKER name" becomes "Decision-maker Name".
    QString out;
    bool wordStart = true;
    TextUnits::forEachCharacter(text, [&](QStringView part, char32_t first) {
        if (TextUnits::isWhitespaceOrLineBreak(first)) {
            out += part;
            wordStart = true;
            return;
        }
        if (wordStart) {
            // `u_toupper` maps one code point to one code point, so a letter whose full upper case
            // is longer, such as "ß", stays as it is.
            const char32_t upper = char32_t(u_toupper(UChar32(first)));
            out += QString::fromUcs4(&upper, 1);
            // Skips the first code point, two units when it is a surrogate pair, and keeps what
            // follows in the same character, such as a combining mark.
            out += TextUnits::lower(part.mid(first > 0xFFFF ? 2 : 1).toString());
        } else {
            out += TextUnits::lower(part.toString());
        }
        wordStart = false;
    });
    return out;
}

// Whether a name (as its key) refers to an element (as its key).
bool matchesElement(const QString &key, const QString &element)
{
    // The key may be longer or shorter than the element: "the economic buyer" and "buyer" both
    // match "economic buyer". A shorter key needs at least four characters, so "eco" does not
    // match. A bare "decision" can fit several elements; the callers take the first.
    return element == key || key.contains(element) || (element.contains(key) && TextUnits::length(key) > 3);
}

// The words must be in lower case, as `stage` lower-cases the text before searching. They are
// matched standing alone, so "redline" does not find "redlines" and both are listed.
const QList<QPair<Methodology::Stage, QStringList>> &stageWords()
{
    // Latest first: a page that names a price and a contract is at the contract stage.
    static const QList<QPair<Methodology::Stage, QStringList>> words{
        {Methodology::Stage::contract,
         {u"contract"_qs, u"msa"_qs, u"redline"_qs, u"redlines"_qs, u"legal review"_qs, u"order form"_qs, u"signature"_qs,
          u"sow"_qs, u"procurement"_qs, u"purchase order"_qs}},
        {Methodology::Stage::pricing,
         {u"pricing"_qs, u"price"_qs, u"quote"_qs, u"proposal"_qs, u"discount"_qs, u"budget approval"_qs,
          u"commercials"_qs, u"cost"_qs}},
        {Methodology::Stage::pov,
         {u"pov"_qs, u"poc"_qs, u"proof of value"_qs, u"proof of concept"_qs, u"pilot"_qs, u"trial"_qs, u"evaluation"_qs,
          u"success criteria"_qs, u"bake-off"_qs}},
        {Methodology::Stage::discovery,
         {u"discovery"_qs, u"pain point"_qs, u"current process"_qs, u"requirements"_qs, u"use case"_qs, u"use cases"_qs,
          u"how they work today"_qs}},
        {Methodology::Stage::intro,
         {u"intro"_qs, u"introduction"_qs, u"first call"_qs, u"first meeting"_qs, u"met for the first time"_qs}},
    };
    return words;
}

// These fixed names are looked up by `focus` among the template's elements, so a name the template
// lacks drops out there. A mode without a list of its own gives an empty one, which `focus`
// replaces with all the elements.
QStringList focusList(NoteMode mode, Methodology::Stage stage)
{
    using S = Methodology::Stage;
    switch (mode) {
    case NoteMode::sales:
        switch (stage) {
        case S::intro:
            return {u"Identify Pain"_qs, u"Champion"_qs, u"Metrics"_qs};
        case S::discovery:
            return {u"Identify Pain"_qs, u"Metrics"_qs, u"Champion"_qs, u"Economic Buyer"_qs, u"Decision Criteria"_qs,
                    u"Competition"_qs};
        case S::pov:
            return {u"Decision Criteria"_qs, u"Decision Process"_qs, u"Economic Buyer"_qs, u"Metrics"_qs, u"Champion"_qs,
                    u"Competition"_qs};
        case S::pricing:
            return {u"Economic Buyer"_qs, u"Decision Process"_qs, u"Paper Process"_qs, u"Metrics"_qs, u"Competition"_qs};
        case S::contract:
            return {u"Paper Process"_qs, u"Economic Buyer"_qs, u"Decision Process"_qs};
        }
        // Reached only by a stage value outside the five cases, which then gets the empty list.
        break;
    case NoteMode::bant:
        if (stage == S::intro)
            return {u"Need"_qs};
        if (stage == S::discovery)
            return {u"Need"_qs, u"Authority"_qs, u"Timeline"_qs, u"Budget"_qs};
        // The pov, pricing and contract stages share this list; spiced groups its stages the same
        // way.
        return {u"Budget"_qs, u"Authority"_qs, u"Timeline"_qs, u"Need"_qs};
    case NoteMode::spiced:
        if (stage == S::intro)
            return {u"Situation"_qs, u"Pain"_qs};
        if (stage == S::discovery)
            return {u"Pain"_qs, u"Impact"_qs, u"Situation"_qs, u"Critical Event"_qs};
        return {u"Impact"_qs, u"Critical Event"_qs, u"Decision"_qs, u"Pain"_qs};
    default:
        break;
    }
    return {};
}

} // namespace

QString Methodology::name() const
{
    switch (mode) {
    case NoteMode::sales:
        return QStringLiteral("MEDDPICC");
    case NoteMode::spiced:
        return QStringLiteral("SPICED");
    case NoteMode::bant:
        return QStringLiteral("BANT");
    default:
        // Modes without one of the three fixed names are called after their label.
        return label(mode) + QStringLiteral(" checklist");
    }
}

QList<Methodology::Element> Methodology::entries(QStringView templateText)
{
    QList<Element> out;
    for (QStringView raw : checklistPieces(templateText)) {
        const QString piece = TextUnits::trimWhitespace(raw);
        // The hint runs from the first "(" to the last ")", so inner parentheses stay in it:
        // "metrics (savings (yearly))" gives the name "Metrics" and the hint "savings (yearly)".
        // Text after the last ")" is dropped. Without a "(" that has a ")" after it, the whole
        // piece is the name.
        const qsizetype open = piece.indexOf(u'('), close = piece.lastIndexOf(u')');
        Element e;
        if (open >= 0 && close > open) {
            e.hint = piece.mid(open + 1, close - open - 1);
            e.name = piece.left(open);
        } else {
            e.name = piece;
        }
        e.name = capitalizedWords(TextUnits::trimChars(e.name, u" ."));
        // A piece with nothing before its "(" has no name and is left out.
        if (!e.name.isEmpty())
            out.append(e);
    }
    return out;
}

std::optional<QString> Methodology::element(const std::optional<QString> &named) const
{
    if (!named)
        return std::nullopt;
    const QString key = AdviceRules::normalized(*named);
    if (key.isEmpty())
        return std::nullopt;
    // Elements are tried in template order and the first match wins. The result is the template's
    // own spelling, not the name passed in, so different wordings of one element come back the
    // same.
    for (const Element &e : elements)
        if (matchesElement(key, AdviceRules::normalized(e.name)))
            return e.name;
    return std::nullopt;
}

QStringList Methodology::focus(Stage stage) const
{
    QStringList wanted = focusList(mode, stage);
    // `focusList` gave nothing for these other modes, so every stage focuses on the whole template
    // in its own order.
    if (mode != NoteMode::sales && mode != NoteMode::bant && mode != NoteMode::spiced)
        for (const Element &e : elements)
            wanted.append(e.name);
    QStringList out;
    for (const QString &name : std::as_const(wanted)) {
        const QString key = AdviceRules::normalized(name);
        if (key.isEmpty())
            continue;
        // The output follows the order of the wanted names, and each takes the first element it
        // matches. Two names that match the same element put it in twice.
        for (const Element &e : elements) {
            if (matchesElement(key, AdviceRules::normalized(e.name))) {
                out.append(e.name);
                break;
            }
        }
    }
    return out;
}

Methodology::Stage Methodology::stage(const QStringList &texts)
{
    // One limit for all the searches below, up to 39 in a call. Once it is spent the remaining
    // searches find nothing, so the answer falls through to intro.
    const IcuRegex::Budget budget;
    // Lower case is needed twice: the table's words are written so, and `standingAlone` checks its
    // borders against a-z and 0-9 only. The line break between texts keeps "purchase order" from
    // matching across the end of one and the start of the next.
    const QString text = TextUnits::lower(texts.join(u'\n'));
    // The first hit ends the search, so the table's order decides: "sent the quote, redlines next
    // week" is contract, though "quote" alone would make it pricing.
    for (const auto &[stage, words] : stageWords())
        for (const QString &word : words)
            if (IcuRegex::contains(text, IcuRegex::standingAlone(word)))
                return stage;
    return Stage::intro;
}

std::optional<QString> Methodology::evidence(const QString &element, const QString &text)
{
    // Looked up by the exact lower-cased name, without the looser matching of `element`: "Economic
    // Buyer" finds its words, "buyer" finds none.
    const auto found = evidenceWords().constFind(TextUnits::lower(element));
    if (found == evidenceWords().constEnd())
        return std::nullopt;
    for (const QString &line : AdviceRules::lines(text)) {
        // The added spaces let " vs " match at either end of a line: "vs doing nothing" is
        // searched as " vs doing nothing ".
        const QString padded = u' ' + TextUnits::lower(line) + u' ';
        // A plain substring search, unlike the one in `stage`, so "frustrat" finds both
        // "frustrated" and "frustrating". The earliest line holding any of the words wins, and it
        // is returned in its original case.
        for (const QString &word : *found)
            if (padded.contains(word))
                return line;
    }
    return std::nullopt;
}

QString Methodology::question(const QString &element)
{
    static const QHash<QString, QString> questions{
        {u"metrics"_qs, u"What result would make this worth it for them, in numbers?"_qs},
        {u"economic buyer"_qs, u"Who signs off on this purchase, and have we met them?"_qs},
        {u"decision criteria"_qs, u"What will they judge the options on, and which criteria matter most?"_qs},
        {u"decision process"_qs, u"What are the steps and dates from here to a decision, and who is involved?"_qs},
        {u"paper process"_qs, u"What do legal, procurement and security review need, and how long do they take?"_qs},
        {u"identify pain"_qs, u"What is the problem costing them today?"_qs},
        {u"champion"_qs, u"Who inside is pushing for this, and what do they gain from it?"_qs},
        {u"competition"_qs, u"What else are they considering, including doing nothing?"_qs},
        {u"budget"_qs, u"Is there budget set aside for this, and how much?"_qs},
        {u"authority"_qs, u"Who decides, and who signs?"_qs},
        {u"need"_qs, u"What problem are they trying to solve, and how urgent is it?"_qs},
        {u"timeline"_qs, u"When do they need this in place, and what drives that date?"_qs},
        {u"situation"_qs, u"How do they handle this today?"_qs},
        {u"pain"_qs, u"What's going wrong today?"_qs},
        {u"impact"_qs, u"What does the problem cost them, in numbers?"_qs},
        {u"critical event"_qs, u"What date or event forces a decision?"_qs},
        {u"decision"_qs, u"Who decides, on what criteria, and how?"_qs},
    };
    const QString key = TextUnits::lower(element);
    // An element without a question of its own gets a general one: "Legal Risk" gives "What do we
    // still need to learn about legal risk?".
    return questions.value(key, u"What do we still need to learn about "_qs + key + u'?');
}

QString Methodology::block(Stage stage) const
{
    QStringList written;
    // Gives "Metrics (savings); Champion" for one element with a hint and one without. The focus
    // line below takes its names from the same elements, so both lines spell them alike.
    for (const Element &e : elements)
        written.append(e.hint.isEmpty() ? e.name : e.name + u" (" + e.hint + u')');
    return u"<methodology name=\""_qs + name() + u"\" stage=\"" + stageName(stage) +
           u"\" note=\"judge each element from this page only\">\n" + u"Elements: " + written.join(u"; ") + u'\n' +
           u"Focus at this stage: " + focus(stage).join(u", ") + u'\n' + u"</methodology>\n";
}

// Keys must equal the lower-cased element names, which is why "pain" and "identify pain" each have
// an entry; an element missing here never gets evidence. The values are lower-case fragments found
// inside longer words too, except that " vs " carries its own spaces to stand apart.
const QHash<QString, QStringList> &Methodology::evidenceWords()
{
    static const QHash<QString, QStringList> words{
        {u"metrics"_qs, {u"roi"_qs, u"kpi"_qs, u"save"_qs, u"saves"_qs, u"saving"_qs, u"hours"_qs, u"per week"_qs,
                         u"per month"_qs, u"reduce"_qs, u"increase"_qs, u"%"_qs, u"$"_qs, u"cost of"_qs}},
        {u"economic buyer"_qs, {u"economic buyer"_qs, u"signs off"_qs, u"sign off"_qs, u"signs the"_qs, u"final approval"_qs,
                                u"budget holder"_qs, u"budget owner"_qs, u"cfo"_qs, u"approves the budget"_qs}},
        {u"decision criteria"_qs, {u"decision criteria"_qs, u"success criteria"_qs, u"must have"_qs, u"must-have"_qs,
                                   u"requirements"_qs, u"evaluation criteria"_qs}},
        {u"decision process"_qs, {u"decision process"_qs, u"approval process"_qs, u"decide by"_qs, u"decision by"_qs,
                                  u"steering committee"_qs, u"sign-off process"_qs, u"next steps to decide"_qs}},
        {u"paper process"_qs, {u"procurement"_qs, u"legal review"_qs, u"security review"_qs, u"msa"_qs,
                               u"vendor onboarding"_qs, u"purchase order"_qs, u"po process"_qs, u"redlines"_qs}},
        {u"identify pain"_qs, {u"pain"_qs, u"problem"_qs, u"struggle"_qs, u"manual"_qs, u"slow"_qs, u"losing"_qs, u"lose"_qs,
                               u"frustrat"_qs, u"challenge"_qs, u"can't"_qs, u"cannot"_qs}},
        {u"champion"_qs, {u"champion"_qs, u"advocate"_qs, u"internal sponsor"_qs, u"sponsor"_qs, u"pushing for"_qs}},
        {u"competition"_qs, {u"competitor"_qs, u"competition"_qs, u"replacing"_qs, u"incumbent"_qs, u"evaluating"_qs,
                             u"alternative"_qs, u"versus"_qs, u" vs "_qs}},
        {u"budget"_qs, {u"budget"_qs, u"funded"_qs, u"funding"_qs, u"allocated"_qs}},
        {u"authority"_qs, {u"decision maker"_qs, u"decides"_qs, u"signs off"_qs, u"approver"_qs, u"authority"_qs}},
        {u"need"_qs, {u"need"_qs, u"pain"_qs, u"problem"_qs, u"requirement"_qs}},
        {u"timeline"_qs, {u"timeline"_qs, u"deadline"_qs, u"by end of"_qs, u"go-live"_qs, u"go live"_qs, u"quarter"_qs,
                          u"q1"_qs, u"q2"_qs, u"q3"_qs, u"q4"_qs}},
        {u"situation"_qs, {u"today they"_qs, u"currently"_qs, u"current setup"_qs, u"they use"_qs}},
        {u"pain"_qs, {u"pain"_qs, u"problem"_qs, u"struggle"_qs, u"manual"_qs, u"slow"_qs, u"frustrat"_qs}},
        {u"impact"_qs, {u"impact"_qs, u"costs them"_qs, u"hours"_qs, u"revenue"_qs, u"%"_qs, u"$"_qs}},
        {u"critical event"_qs, {u"deadline"_qs, u"renewal"_qs, u"go-live"_qs, u"audit"_qs, u"by end of"_qs, u"expires"_qs}},
        {u"decision"_qs, {u"decision"_qs, u"decides"_qs, u"criteria"_qs, u"approval"_qs}},
    };
    return words;
}

std::optional<Methodology> Methodology::forNotebook(const YAMLMap &meta, const QString &dataFolder)
{
    const std::optional<QString> raw = meta.raw(u"mode");
    if (!raw)
        return std::nullopt;
    // White space is trimmed before unquoting, so that any quotes stand at the very ends of the
    // value.
    const std::optional<NoteMode> mode = noteModeFromRaw(YAMLMap::unquote(TextUnits::trimWhitespaceAndLineBreaks(*raw)));
    if (!mode || !isMethodology(*mode))
        return std::nullopt;
    QList<Element> elements = entries(ModeTemplates::modeTemplate(*mode, dataFolder));
    // A template that yields no elements gives no methodology, so an object made here has at least
    // one element.
    if (elements.isEmpty())
        return std::nullopt;
    return Methodology{*mode, std::move(elements)};
}

QString stageName(Methodology::Stage stage)
{
    switch (stage) {
    case Methodology::Stage::intro:
        return QStringLiteral("intro");
    case Methodology::Stage::discovery:
        return QStringLiteral("discovery");
    // The one name with capitals. `stageFromName` compares case exactly, so it accepts "POV" and
    // refuses "pov".
    case Methodology::Stage::pov:
        return QStringLiteral("POV");
    case Methodology::Stage::pricing:
        return QStringLiteral("pricing");
    case Methodology::Stage::contract:
        return QStringLiteral("contract");
    }
    return {};
}

std::optional<Methodology::Stage> stageFromName(QStringView name)
{
    // Relies on the stages having the raw values 0 to 4, as `stageFromRaw` does. A stage added
    // with the value 5 would need both bounds raised, or it could be written but not read back.
    for (int raw = 0; raw <= 4; ++raw)
        if (name == stageName(Methodology::Stage(raw)))
            return Methodology::Stage(raw);
    return std::nullopt;
}

std::optional<Methodology::Stage> stageFromRaw(int raw)
{
    // The range is checked before the cast, because the cast alone would let through a number that
    // names no stage.
    return raw >= 0 && raw <= 4 ? std::optional(Methodology::Stage(raw)) : std::nullopt;
}

QString toRaw(ElementStatus::Status status)
{
    switch (status) {
    case ElementStatus::Status::missing:
        return QStringLiteral("missing");
    case ElementStatus::Status::partial:
        return QStringLiteral("partial");
    case ElementStatus::Status::known:
        return QStringLiteral("known");
    }
    return {};
}

std::optional<ElementStatus::Status> elementStatusFromRaw(QStringView word)
{
    // Comparing with `toRaw` keeps each word's spelling in one place. A new status must also be
    // added to this list, or its word is not recognised.
    for (const auto status : {ElementStatus::Status::missing, ElementStatus::Status::partial, ElementStatus::Status::known})
        if (word == toRaw(status))
            return status;
    return std::nullopt;
}

JsonValue ElementStatus::toJson() const
{
    JsonValue::Object out{{u"element"_qs, element}, {u"status"_qs, toRaw(status)}};
    // Element and status are written in every case; these three go through `setIfPresent`, and
    // `fromJson` reads them as optional to match.
    AdviceJson::setIfPresent(out, u"quote"_qs, quote);
    AdviceJson::setIfPresent(out, u"pageID"_qs, pageID);
    AdviceJson::setIfPresent(out, u"pageTitle"_qs, pageTitle);
    return out;
}

std::optional<ElementStatus> ElementStatus::fromJson(const QJsonValue &value)
{
    return AdviceJson::record<ElementStatus>(value, [](AdviceJson::Reader &r, ElementStatus &out) {
        out.element = r.string(QLatin1StringView("element"));
        // A word outside the three statuses calls `fail()`, so it does not pass unnoticed as
        // whatever status `out` started with.
        if (const std::optional<Status> status = elementStatusFromRaw(r.string(QLatin1StringView("status"))))
            out.status = *status;
        else
            r.fail();
        out.quote = r.optionalString(QLatin1StringView("quote"));
        out.pageID = r.optionalString(QLatin1StringView("pageID"));
        out.pageTitle = r.optionalString(QLatin1StringView("pageTitle"));
    });
}
