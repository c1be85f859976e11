/*
 * Reads the help catalog for connecting AI providers from JSON into typed records, writes it back,
 * and holds the rules its content must meet. fromJson builds a Catalog through JsonFields,
 * problem() returns the first broken rule as a sentence or nullopt, merged() takes the connection
 * facts from a base catalog, and sanitized() drops optional advice that breaks its rules. The last
 * two work on a copy and leave the catalog they are called on as it was. problem() doesn't look at
 * the advice sanitized() cleans, so passing one check says nothing about the other. The fixed
 * lists are function-local statics, built on first use and then shared by reference.
 */
#include "AI/Backends/ConnectHelpCatalog.h"

#include "AI/Backends/AIProvider.h"
#include "Platform/Graphemes.h"
#include "Platform/JsonFields.h"
#include "Platform/ProductSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ConnectHelp {

namespace {

// A character is at least one UTF-16 unit, so a text no longer than the limit in units needs no counting.
bool atMostCharacters(const QString &text, qsizetype limit)
{
    // Counting runs only when the unit length is over the limit. With a limit of 80, fifty emoji
    // of two units each are 100 units long, miss the first test and still pass on the count.
    return text.size() <= limit || Graphemes::count(text) <= limit;
}

} // namespace

// Calls itself for array items and object values, so nesting of any depth comes out as
// QVariantList and QVariantMap. The map is sorted by key, and Null and Undefined give the same
// result.
QVariant any(const JSONValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // JSON has one number type, so whole values are turned back into integers: 3.0 becomes 3,
        // while 2.5 stays a double. The bound keeps the cast exact, since doubles hold every whole
        // number up to 2^53, about 9.007e15; 1e15 itself and anything larger stay doubles.
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 1e15)
            return static_cast<qint64>(number);
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList out;
        for (const QJsonValue &item : value.toArray())
            out.append(any(item));
        return out;
    }
    case QJsonValue::Object: {
        QVariantMap out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), any(it.value()));
        return out;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // A variant holding nullptr is valid, unlike a default QVariant, so a JSON null keeps its
    // place in a list or map and can be told from a missing entry.
    return QVariant::fromValue(nullptr);
}

// A linear search that hands out a copy: changing the result doesn't change the catalog. If an id
// occurs twice, the first entry wins.
std::optional<Provider> Catalog::provider(const QString &id) const
{
    for (const Provider &entry : providers)
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

std::optional<Card> Catalog::card(const QString &id) const
{
    for (const Card &entry : front)
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

bool validOllamaTag(const QString &text)
{
    // \A and \z tie the match to the whole text, and \z, unlike $, doesn't let a trailing newline
    // through. Capitals are accepted only after the colon: "llama3:8B" matches, "Llama3" and ":8b"
    // don't. An empty text fails because the first character is required.
    static const QRegularExpression tag(u"\\A[a-z0-9][a-z0-9._\\-/]*(:[A-Za-z0-9._\\-]+)?\\z"_s);
    return atMostCharacters(text, 80) && tag.match(text).hasMatch();
}

// Cuts the suffix only at the very end and only in this spelling: "llama3:latest" becomes
// "llama3", while "llama3:8b" comes back unchanged.
QString withoutLatest(const QString &tag)
{
    static const QString latest = u":latest"_s;
    return tag.endsWith(latest) ? tag.chopped(latest.size()) : tag;
}

QString helpBase()
{
    // The path ends in a slash because the checks append an option's id straight to this base.
    static const QString base = ProductSite::address(u"/help/connect-ai/"_s);
    return base;
}

// The order counts as much as the content: problem() compares the card ids with this list as a
// whole, so a missing, extra, repeated or moved card is refused.
const QStringList &frontOrder()
{
    static const QStringList ids{u"chatgpt"_s, u"gemini"_s, u"ollama"_s, u"other"_s};
    return ids;
}

// The steps for getting and entering a key, used by expectedSteps() for each option that has no
// case of its own.
const QStringList &keySteps()
{
    static const QStringList ids{u"signin"_s, u"create"_s, u"copy"_s, u"paste"_s, u"test"_s};
    return ids;
}

const QHash<QString, QStringList> &expectedSteps()
{
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> out;
        // Walks the enum by number, which needs the options to run from 0 without gaps and
        // websearch to stay last. An option added after it would get no row here and no check in
        // problem(), which loops over the same range.
        for (int i = 0; i <= int(SetupOptionID::websearch); ++i) {
            const auto option = SetupOptionID(i);
            switch (option) {
            case SetupOptionID::chatgpt:
                out.insert(toRaw(option), {u"install"_s, u"signin"_s, u"test"_s});
                break;
            case SetupOptionID::ollama:
                out.insert(toRaw(option), {u"download"_s, u"install"_s, u"detect"_s, u"model"_s, u"test"_s});
                break;
            case SetupOptionID::custom:
                out.insert(toRaw(option), {u"name"_s, u"keypage"_s, u"copy"_s, u"paste"_s, u"address"_s, u"model"_s,
                                           u"test"_s});
                break;
            // A new option lands here unless it gets its own case, and its provider must then have
            // exactly the key steps.
            default:
                out.insert(toRaw(option), keySteps());
            }
        }
        return out;
    }();
    return table;
}

const QSet<QString> &allowedHosts()
{
    static const QSet<QString> hosts{
        u"aistudio.google.com"_s,   u"ai.google.dev"_s,     u"support.google.com"_s, u"accounts.google.com"_s,
        u"openrouter.ai"_s,         u"ollama.com"_s,        u"console.anthropic.com"_s, u"platform.claude.com"_s,
        u"docs.claude.com"_s,       u"support.claude.com"_s, u"platform.openai.com"_s, u"chatgpt.com"_s,
        u"help.openai.com"_s,       u"openai.com"_s,        u"console.x.ai"_s,       ProductSite::host(),
        u"www."_s + ProductSite::host(), u"app.tavily.com"_s, u"docs.tavily.com"_s};
    return hosts;
}

// Entries must be in lower case, because planNoteAllowed() lowers the note before searching it.
// They match anywhere in the text, so "train" also catches "trained" and "training".
const QStringList &dataPolicyWords()
{
    static const QStringList words{u"improve its products"_s, u"improve their products"_s, u"use what you send"_s,
                                   u"uses what you send"_s,   u"train"_s,                  u"privacy"_s,
                                   u"data policy"_s,          u"your data"_s,              u"retain"_s,
                                   u"retention"_s,            u"terms"_s};
    return words;
}

// sanitized() compares a provider's request with these as whole objects. The order of keys doesn't
// matter, but one extra key or another value makes a request differ: {"think": true} isn't on the
// list.
const QList<QJsonObject> &noThinkingAllowed()
{
    static const QList<QJsonObject> requests{
        QJsonObject{{u"think"_s, false}},
        QJsonObject{{u"enable_thinking"_s, false}},
        QJsonObject{{u"thinking"_s, QJsonObject{{u"type"_s, u"disabled"_s}}}},
        QJsonObject{{u"chat_template_kwargs"_s, QJsonObject{{u"enable_thinking"_s, false}}}},
    };
    return requests;
}

bool linkAllowed(const QString &text) { return httpsOn(text, allowedHosts()); }

// ---- Checks ----

namespace {

// Eight notes pass and nine don't. The label goes in front of each message and the notes are
// numbered from 1, so the second note of a step is named as "note 2". An empty list has no
// problem.
std::optional<QString> troubleListCheck(const QList<Trouble> &list, const QString &label)
{
    if (list.size() > 8)
        return label + u" has more than 8 notes"_s;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (auto p = textProblem(list[i].problem, label + u" note %1"_s.arg(i + 1), 600))
            return p;
        if (auto p = textProblem(list[i].fix, label + u" fix %1"_s.arg(i + 1), 600))
            return p;
    }
    return std::nullopt;
}

// Takes any characters, from 1 to 120 of them; the stricter spelling rule in validOllamaTag()
// applies to the Ollama advice only.
bool modelNameFits(const QString &name)
{
    return !name.isEmpty() && atMostCharacters(name, 120);
}

// Returns at the first problem found. The option's id is part of the label, as in "ollama ▸
// detect", because step ids such as "test" occur under several options.
std::optional<QString> stepCheck(const Step &step, const QString &optionID)
{
    const QString label = optionID + u" ▸ "_s + step.id;
    if (auto p = stepTextProblem(step, label, 600))
        return p;
    if (auto p = troubleListCheck(step.trouble, label))
        return p;
    if (step.link && !linkAllowed(*step.link))
        return label + u" links to a site Velt doesn't open (%1)"_s.arg(*step.link);
    if (!illustrations().contains(step.illustration))
        return label + u" has an unknown illustration “"_s + step.illustration + u'”';
    // Tests only the beginning, so a link may go on after the option's page, for example to an
    // anchor for this step. The provider's own help page must match exactly.
    if (!step.helpLink.startsWith(helpBase() + optionID))
        return label + u"'s help link isn't on "_s + helpBase() + optionID;
    return std::nullopt;
}

// Checks the provider's own fields first, then the list of step ids, then each step, and stops at
// the first problem.
std::optional<QString> providerCheck(const Catalog &catalog, const QString &id, const QStringList &expected)
{
    const std::optional<Provider> found = catalog.provider(id);
    const QString label = u"provider “"_s + id + u'”';
    if (!found)
        return label + u" is missing"_s;
    const Provider &entry = *found;
    // The list holds pointers so that the strings aren't copied just to be looked at. The loop in
    // problem() over the explainer and the cards does the same.
    for (const QString *text : {&entry.name, &entry.tagline, &entry.cost, &entry.messages.limit, &entry.lastChecked,
                                &entry.research}) {
        if (auto p = textProblem(*text, label, 600))
            return p;
    }
    if (entry.helpPage != helpBase() + id)
        return label + u" help page isn't "_s + helpBase() + id;
    if (entry.keyPage && !linkAllowed(*entry.keyPage))
        return id + u"'s key page links to a site Velt doesn't open (%1)"_s.arg(*entry.keyPage);
    // Having no models is fine, but a provider that names them needs both to fit; one empty name
    // is enough to fail.
    if (entry.models && !(modelNameFits(entry.models->fast) && modelNameFits(entry.models->deep)))
        return label + u" has a bad model name"_s;
    QStringList stepIDs;
    for (const Step &step : entry.steps)
        stepIDs.append(step.id);
    // Comparing the lists whole catches missing, extra, repeated and reordered steps at once, and
    // the message shows both lists. The steps' contents are read only after this, when the ids are
    // known to be the expected ones.
    if (stepIDs != expected)
        return label + u" has steps "_s + quotedList(stepIDs) + u", not "_s + quotedList(expected);
    for (const Step &step : entry.steps) {
        if (auto p = stepCheck(step, id))
            return p;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> problem(const Catalog &catalog)
{
    // Only this exact number passes, neither a lower nor a higher one, and it is tested before any
    // rule that is written for this layout.
    if (catalog.schema != 3)
        return u"schema %1 isn't 3"_s.arg(catalog.schema);
    const Explainer &explainer = catalog.apiKeyExplainer;
    for (const QString *text : {&explainer.title, &explainer.body, &explainer.note}) {
        if (auto p = textProblem(*text, u"the API key explainer"_s, 600))
            return p;
    }
    QStringList cardIDs;
    for (const Card &card : catalog.front)
        cardIDs.append(card.id);
    if (cardIDs != frontOrder())
        return u"the front page isn't "_s + quotedList(frontOrder());
    for (const Card &card : catalog.front) {
        for (const QString *text : {&card.heading, &card.title, &card.summary, &card.cost}) {
            if (auto p = textProblem(*text, u"card “"_s + card.id + u'”', 600))
                return p;
        }
    }
    // The options in the order they are offered, so that the same catalog always names the same problem.
    for (int i = 0; i <= int(SetupOptionID::websearch); ++i) {
        const QString id = toRaw(SetupOptionID(i));
        // value() would give an empty list for an unknown id, but expectedSteps() is filled over
        // the same range as this loop, so each id has its row.
        if (auto p = providerCheck(catalog, id, expectedSteps().value(id)))
            return p;
    }
    if (auto p = troubleListCheck(catalog.general, u"general help"_s))
        return p;
    // Both the header and each row must have four cells: four columns with one row of three values
    // fail. all_of is true for no rows, so a table with only its header passes.
    const bool fourWide = catalog.compare.columns.size() == 4
        && std::all_of(catalog.compare.rows.begin(), catalog.compare.rows.end(),
                       [](const Compare::Row &row) { return row.values.size() == 4; });
    if (!fourWide)
        return u"the comparison table isn't 4 columns wide"_s;
    return std::nullopt;
}

// ---- Merging and cleaning ----

Catalog Catalog::merged(const Catalog &base) const
{
    // The copy sets the result: providers found only in base aren't added, and the front page,
    // explainer and comparison table stay those of this catalog.
    Catalog out = *this;
    // A withdrawn preset, or an option this build doesn't know, would be listed with nothing behind it.
    out.providers.removeIf([](const Provider &entry) {
        return OpenAIPreset::removedIDs().contains(entry.id) || !setupOptionIDFromRaw(entry.id);
    });
    for (Provider &entry : out.providers) {
        // Texts, steps and models stay as they are here, while these three fields come from base.
        // They are assigned even when empty, so a baseURL set here is cleared if base has none. A
        // provider that base doesn't have keeps its own values.
        if (const std::optional<Provider> own = base.provider(entry.id)) {
            entry.method = own->method;
            entry.baseURL = own->baseURL;
            entry.keyFormats = own->keyFormats;
        }
    }
    return out;
}

namespace {

// A note is refused for its length or for touching on data policy: "Trains on your chats" becomes
// "trains on your chats", which contains "train", so sanitized() removes the note.
bool planNoteAllowed(const QString &note)
{
    if (!atMostCharacters(note, 300))
        return false;
    const QString lower = note.toLower();
    return std::none_of(dataPolicyWords().begin(), dataPolicyWords().end(),
                        [&lower](const QString &word) { return lower.contains(word); });
}

// Cleans three pieces of advice independently, so a bad one doesn't take the others with it.
// Pieces that are absent stay absent, while a list that loses all its entries remains as an empty
// list.
void cleanOllamaAdvice(Provider &entry)
{
    if (entry.memoryTiers) {
        QList<MemoryTier> kept;
        for (const MemoryTier &tier : *entry.memoryTiers)
            if (validOllamaTag(tier.model) && tier.minMemoryGB > 0)
                kept.append(tier);
        // Puts the smallest memory need first, so tiers of 32, 8 and 16 GB come out as 8, 16, 32.
        // The stable sort keeps tiers with the same need in the catalog's order.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const MemoryTier &a, const MemoryTier &b) { return a.minMemoryGB < b.minMemoryGB; });
        entry.memoryTiers = kept;
    }
    if (entry.tooWeak)
        entry.tooWeak->removeIf([](const TooWeak &weak) { return !validOllamaTag(weak.replacement); });
    // The model and its fallback stand or fall together: one bad tag removes the whole
    // recommendation.
    if (entry.recommendedModel
        && !(validOllamaTag(entry.recommendedModel->model) && validOllamaTag(entry.recommendedModel->fallback)))
        entry.recommendedModel.reset();
}

} // namespace

Catalog Catalog::sanitized() const
{
    static const QSet<QString> qualities{u"best"_s, u"good"_s, u"basic"_s};
    // Never refuses the catalog, unlike problem(): a bad optional value is taken out and the rest
    // of the provider stays.
    Catalog out = *this;
    for (Provider &entry : out.providers) {
        if (entry.planNote && !planNoteAllowed(*entry.planNote))
            entry.planNote.reset();
        // The comparison is exact, so "Best" with a capital is dropped like an unknown word.
        if (entry.quality && !qualities.contains(*entry.quality))
            entry.quality.reset();
        // Drops the whole record, its model list included, when the request isn't one of the
        // allowed ones.
        if (entry.noThinking && !noThinkingAllowed().contains(entry.noThinking->request))
            entry.noThinking.reset();
        if (entry.id == u"ollama"_s)
            cleanOllamaAdvice(entry);
    }
    return out;
}

// ---- Reading and writing ----

namespace {

using L = QLatin1StringView;

// An optional record: absent and null are none; anything else must read whole.
template <typename Read>
auto optionalRecord(const JsonFields &fields, const QJsonObject &object, L key, Read read)
    -> std::optional<decltype(read(fields.object(key)))>
{
    // value() gives Undefined for a missing key, so the two ways of saying "none" are settled
    // before fields reads anything. The return type follows the reader: one that returns Models
    // makes this an optional Models.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return read(fields.object(key));
}

template <typename Read>
auto optionalList(const JsonFields &fields, const QJsonObject &object, L key, Read read)
    -> std::optional<decltype(fields.list(key, read))>
{
    // Works like optionalRecord, for arrays. Once a value is present the result holds a list, even
    // one without entries, which is not the same as nullopt.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return fields.list(key, read);
}

// The values fill the struct by position, so they must follow the order of its members; two
// swapped strings would still compile. The same goes for the other readers that return a braced
// list.
MemoryTier tierFromJson(const QJsonValue &value, const QString &where)
{
    const JsonFields f(value, where);
    return {f.integer(L("min_memory_gb")), f.string(L("model")), f.string(L("reason")), f.string(L("size"))};
}

TooWeak tooWeakFromJson(const QJsonValue &value, const QString &where)
{
    const JsonFields f(value, where);
    return {f.integer(L("min_memory_gb")), f.strings(L("models")), f.string(L("replacement"))};
}

KeyFormat keyFormatFromJson(const QJsonValue &value, const QString &where)
{
    const JsonFields f(value, where);
    return {f.string(L("prefix")), f.string(L("pattern")), f.string(L("description"))};
}

Card cardFromJson(const QJsonValue &value, const QString &where)
{
    const JsonFields f(value, where);
    return {f.string(L("id")), f.string(L("heading")), f.string(L("title")), f.string(L("summary")),
            f.string(L("cost"))};
}

Compare::Row rowFromJson(const QJsonValue &value, const QString &where)
{
    const JsonFields f(value, where);
    return {f.string(L("label")), f.strings(L("values"))};
}

// Keys come in two spellings, such as keyPage and plan_note. Each must be the same here and in
// providerToJson(), or a written catalog won't read back.
Provider providerFromJson(const QJsonValue &value, const QString &where)
{
    const JsonFields f(value, where);
    // The raw object is kept beside f because the optional readers must see whether a key is there
    // at all.
    const QJsonObject object = value.toObject();
    Provider p;
    p.id = f.string(L("id"));
    p.name = f.string(L("name"));
    p.method = f.string(L("method"));
    p.tagline = f.string(L("tagline"));
    p.cost = f.string(L("cost"));
    p.freeAccount = f.optionalString(L("freeAccount"));
    p.intro = f.optionalString(L("intro"));
    p.note = f.optionalString(L("note"));
    p.keyPage = f.optionalString(L("keyPage"));
    p.baseURL = f.optionalString(L("baseURL"));
    p.models = optionalRecord(f, object, L("models"), [](const JsonFields &m) {
        return Models{m.string(L("fast")), m.string(L("deep"))};
    });
    p.keyFormats = f.list(L("keyFormats"), keyFormatFromJson);
    p.aliases = f.strings(L("aliases"));
    p.research = f.string(L("research"));
    // Read with object() rather than optionalRecord(), so messages is a required record; inside it
    // only billing and workAccount may be left out.
    const JsonFields m = f.object(L("messages"));
    p.messages = {m.string(L("limit")), m.optionalString(L("billing")), m.optionalString(L("workAccount"))};
    p.lastChecked = f.string(L("lastChecked"));
    p.helpPage = f.string(L("helpPage"));
    p.steps = f.list(L("steps"), &Step::fromJson);
    p.recommendedModel = optionalRecord(f, object, L("recommended_model"), [](const JsonFields &r) {
        return RecommendedModel{r.string(L("model")), r.string(L("fallback"))};
    });
    p.quality = f.optionalString(L("quality"));
    p.planNote = f.optionalString(L("plan_note"));
    p.memoryTiers = optionalList(f, object, L("memory_tiers"), tierFromJson);
    p.tooWeak = optionalList(f, object, L("too_weak"), tooWeakFromJson);
    // Kept raw because the request is stored as the JSON object it is, not field by field. Without
    // the key this is just an empty object, and the reader below isn't called.
    const QJsonObject thinking = object.value(L("no_thinking")).toObject();
    p.noThinking = optionalRecord(f, object, L("no_thinking"), [&thinking](const JsonFields &n) {
        NoThinking out;
        const QJsonValue models = thinking.value(L("models"));
        // No list and an empty list are kept apart: out.models stays unset when the key is absent
        // or null, and the writer then leaves the key out.
        if (!models.isUndefined() && !models.isNull())
            out.models = n.strings(L("models"));
        n.object(L("request")); // throws unless the request is an object
        out.request = thinking.value(L("request")).toObject();
        return out;
    });
    return p;
}

QJsonArray stringArray(const QStringList &texts) { return QJsonArray::fromStringList(texts); }

template <typename T, typename Write>
QJsonArray jsonListOf(const QList<T> &items, Write write)
{
    QJsonArray out;
    for (const T &item : items)
        out.append(write(item));
    return out;
}

// Leaves the key out instead of writing null, so an unset text reads back as unset.
void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &text)
{
    if (text)
        object.insert(key, *text);
}

// The counterpart of providerFromJson(): required fields go in at once, optional ones only when
// set. QJsonObject sorts its keys, so the order of the inserts doesn't show in the output.
QJsonObject providerToJson(const Provider &p)
{
    QJsonObject o{{u"id"_s, p.id},
                  {u"name"_s, p.name},
                  {u"method"_s, p.method},
                  {u"tagline"_s, p.tagline},
                  {u"cost"_s, p.cost},
                  {u"keyFormats"_s, jsonListOf(p.keyFormats, [](const KeyFormat &k) { return k.toJson(); })},
                  {u"aliases"_s, stringArray(p.aliases)},
                  {u"research"_s, p.research},
                  {u"lastChecked"_s, p.lastChecked},
                  {u"helpPage"_s, p.helpPage},
                  {u"steps"_s, jsonListOf(p.steps, [](const Step &s) { return s.toJson(); })}};
    putOptional(o, u"freeAccount"_s, p.freeAccount);
    putOptional(o, u"intro"_s, p.intro);
    putOptional(o, u"note"_s, p.note);
    putOptional(o, u"keyPage"_s, p.keyPage);
    putOptional(o, u"baseURL"_s, p.baseURL);
    if (p.models)
        o.insert(u"models"_s, QJsonObject{{u"fast"_s, p.models->fast}, {u"deep"_s, p.models->deep}});
    // Filled completely before it goes into o, because insert() stores a value and later changes
    // to messages wouldn't reach it.
    QJsonObject messages{{u"limit"_s, p.messages.limit}};
    putOptional(messages, u"billing"_s, p.messages.billing);
    putOptional(messages, u"workAccount"_s, p.messages.workAccount);
    o.insert(u"messages"_s, messages);
    if (p.recommendedModel)
        o.insert(u"recommended_model"_s,
                 QJsonObject{{u"model"_s, p.recommendedModel->model}, {u"fallback"_s, p.recommendedModel->fallback}});
    putOptional(o, u"quality"_s, p.quality);
    putOptional(o, u"plan_note"_s, p.planNote);
    // Tests for presence, not for entries, so a list emptied by cleanOllamaAdvice() is written as
    // [].
    if (p.memoryTiers)
        o.insert(u"memory_tiers"_s, jsonListOf(*p.memoryTiers, [](const MemoryTier &t) {
                     return QJsonObject{{u"min_memory_gb"_s, t.minMemoryGB},
                                        {u"model"_s, t.model},
                                        {u"reason"_s, t.reason},
                                        {u"size"_s, t.size}};
                 }));
    if (p.tooWeak)
        o.insert(u"too_weak"_s, jsonListOf(*p.tooWeak, [](const TooWeak &w) {
                     return QJsonObject{{u"min_memory_gb"_s, w.minMemoryGB},
                                        {u"models"_s, stringArray(w.models)},
                                        {u"replacement"_s, w.replacement}};
                 }));
    if (p.noThinking) {
        QJsonObject thinking{{u"request"_s, p.noThinking->request}};
        if (p.noThinking->models)
            thinking.insert(u"models"_s, stringArray(*p.noThinking->models));
        o.insert(u"no_thinking"_s, thinking);
    }
    return o;
}

} // namespace

// Reads the shape only. The schema number is stored without being compared, and neither problem()
// nor sanitized() is called, so the rules on content are left to whoever calls this.
Catalog fromJson(const QByteArray &bytes)
{
    const JsonFields f(JsonFields::parseObject(bytes), {});
    Catalog c;
    c.schema = f.integer(L("schema"));
    c.updated = f.string(L("updated"));
    const JsonFields e = f.object(L("apiKeyExplainer"));
    c.apiKeyExplainer = {e.string(L("title")), e.string(L("body")), e.string(L("note"))};
    c.front = f.list(L("front"), cardFromJson);
    c.providers = f.list(L("providers"), providerFromJson);
    c.general = f.list(L("general"), &Trouble::fromJson);
    const JsonFields compare = f.object(L("compare"));
    c.compare = {compare.strings(L("columns")), compare.list(L("rows"), rowFromJson)};
    return c;
}

// Writes the same keys that fromJson() reads. Arrays keep the order of their lists, which matters
// because problem() checks the order of the cards and steps.
QJsonObject toJson(const Catalog &c)
{
    return {
        {u"schema"_s, c.schema},
        {u"updated"_s, c.updated},
        {u"apiKeyExplainer"_s,
         QJsonObject{{u"title"_s, c.apiKeyExplainer.title},
                     {u"body"_s, c.apiKeyExplainer.body},
                     {u"note"_s, c.apiKeyExplainer.note}}},
        {u"front"_s, jsonListOf(c.front,
                             [](const Card &card) {
                                 return QJsonObject{{u"id"_s, card.id},
                                                    {u"heading"_s, card.heading},
                                                    {u"title"_s, card.title},
                                                    {u"summary"_s, card.summary},
                                                    {u"cost"_s, card.cost}};
                             })},
        {u"providers"_s, jsonListOf(c.providers, providerToJson)},
        {u"general"_s, jsonListOf(c.general, [](const Trouble &t) { return t.toJson(); })},
        {u"compare"_s,
         QJsonObject{{u"columns"_s, stringArray(c.compare.columns)},
                     {u"rows"_s, jsonListOf(c.compare.rows,
                                         [](const Compare::Row &row) {
                                             return QJsonObject{{u"label"_s, row.label},
                                                                {u"values"_s, stringArray(row.values)}};
                                         })}}},
    };
}

} // namespace ConnectHelp
