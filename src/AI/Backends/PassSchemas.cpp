/*
 * Holds the JSON schemas that clean-up and advice replies must follow, put together from small
 * helpers that nest into each other. Each schema is built on first use, kept for the life of the
 * process and paired with a name in a PassSchema. The rest decides per back end what a request
 * carries: `noThinking` looks up extra request fields in the catalog, and `forPreset` says which
 * presets get a structured output.
 */
#include "AI/Backends/PassSchemas.h"

#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AIConfig.h"

#include <QJsonArray>

#include <initializer_list>
#include <utility>

namespace {

using Property = std::pair<const char *, QJsonObject>;

QJsonObject typed(const char *type) { return {{QStringLiteral("type"), QLatin1String(type)}}; }
QJsonObject stringType() { return typed("string"); }
QJsonObject boolean() { return typed("boolean"); }

// A choice is a string schema with an `enum` list added, so the values stay plain texts.
QJsonObject oneOf(std::initializer_list<const char *> values)
{
    QJsonArray list;
    for (const char *value : values)
        list.append(QLatin1String(value));
    QJsonObject schema = stringType();
    schema.insert(QStringLiteral("enum"), list);
    return schema;
}

QJsonObject arrayOf(const QJsonObject &item)
{
    QJsonObject schema = typed("array");
    schema.insert(QStringLiteral("items"), item);
    return schema;
}

// An object level: its properties, and the ones required in the order given.
QJsonObject object(std::initializer_list<Property> properties, std::initializer_list<const char *> required)
{
    // QJsonObject sorts its keys, so the order in which properties are written down is lost here.
    // Only the `required` array keeps an order, and BuiltInSchema goes by that one for the
    // on-device model.
    QJsonObject props;
    for (const auto &[name, schema] : properties)
        props.insert(QLatin1String(name), schema);
    QJsonArray names;
    for (const char *name : required)
        names.append(QLatin1String(name));
    QJsonObject schema = typed("object");
    schema.insert(QStringLiteral("properties"), props);
    schema.insert(QStringLiteral("required"), names);
    return schema;
}

// The catalog's option for the active back end; none for a back end the catalog has no advice for.
std::optional<QString> catalogProviderID(const AIConfig &config)
{
    // A back end without an entry yields no value, and `noThinking` then adds nothing to the
    // request.
    switch (config.provider()) {
    case AIProviderKind::codex:
        return QStringLiteral("chatgpt");
    case AIProviderKind::ollama:
        return QStringLiteral("ollama");
    case AIProviderKind::openAICompatible:
        return config.openAIPreset().id;
    default:
        return std::nullopt;
    }
}

} // namespace

namespace PassSchemas {

const QJsonObject &cleanUp()
{
    // Only "polished" must be present; a reply may leave out "remove" and "order", and a polished
    // entry may leave out its "source". Readers of the reply have to allow for that.
    static const QJsonObject schema = object(
        {
            {"polished", arrayOf(object({{"heading", stringType()}, {"markdown", stringType()}, {"source", arrayOf(stringType())}},
                                        {"heading", "markdown"}))},
            {"remove", arrayOf(stringType())},
            {"order", arrayOf(stringType())},
        },
        {"polished"});
    return schema;
}

const QJsonObject &advice()
{
    // The function is called on the spot, so the inner shapes are local steps and only the
    // finished schema is kept.
    static const QJsonObject schema = [] {
        const QJsonObject point = object(
            {
                {"kind", oneOf({"recommendation", "action", "question", "gap", "background", "objection", "budget",
                                "decision_maker"})},
                {"source", oneOf({"note", "earlier", "methodology", "suggestion"})},
                {"text", stringType()},
                {"quote", stringType()},
                {"owner", stringType()},
                {"due", stringType()},
                {"from", stringType()},
                {"element", stringType()},
            },
            {"kind", "source", "text", "quote"});
        const QJsonObject element = object(
            {{"name", stringType()}, {"status", oneOf({"known", "partial", "missing"})}, {"quote", stringType()}}, {"name", "status"});
        const QJsonObject checklist =
            object({{"item", stringType()}, {"present", boolean()}, {"note", stringType()}}, {"item", "present"});
        const QJsonObject entity = object({{"kind", oneOf({"person", "company", "press"})},
                                           {"name", stringType()},
                                           {"company", stringType()},
                                           {"topic", stringType()},
                                           {"quote", stringType()}},
                                          {"kind"});
        // "read" and "points" are required in this order, so the on-device model is guided through
        // them first and then through the others by name: checklist, elements, entities, idea,
        // mode. Swapping the two required names would change that order.
        return object(
            {
                {"read", stringType()},
                {"points", arrayOf(point)},
                {"elements", arrayOf(element)},
                {"idea", object({{"text", stringType()}}, {"text"})},
                {"mode", stringType()},
                {"checklist", arrayOf(checklist)},
                {"entities", arrayOf(entity)},
            },
            {"read", "points"});
    }();
    return schema;
}

// Returns an empty object whenever there is nothing to add: no catalog option for the back end, no
// entry, or a model the entry doesn't list.
QJsonObject noThinking(const QString &model, const AIConfig &config, const std::optional<ConnectHelp::Catalog> &catalog)
{
    const auto id = catalogProviderID(config);
    if (!id)
        return {};
    // A catalog passed in takes the place of the current one.
    const auto entry = (catalog ? *catalog : AICatalog::current()).provider(*id);
    if (!entry || !entry->noThinking)
        return {};
    // Without a model list the request fields apply to any model. A list that is present but empty
    // matches none, so nothing is added.
    if (const auto &models = entry->noThinking->models) {
        // Both sides of the comparison go through `withoutLatest`, so a model and its listed name
        // are compared in the same form.
        const QString mine = ConnectHelp::withoutLatest(model);
        if (std::none_of(models->begin(), models->end(),
                         [&](const QString &listed) { return ConnectHelp::withoutLatest(listed) == mine; }))
            return {};
    }
    return entry->noThinking->request;
}

} // namespace PassSchemas

// The schema is copied into a static object, so the returned reference stays valid and later calls
// build nothing.
const PassSchema &PassSchema::cleanUp()
{
    static const PassSchema schema{QStringLiteral("clean_up"), PassSchemas::cleanUp()};
    return schema;
}

const PassSchema &PassSchema::advice()
{
    static const PassSchema schema{QStringLiteral("advice"), PassSchemas::advice()};
    return schema;
}

std::optional<StructuredOutput> StructuredOutput::forPreset(const QString &presetID)
{
    // Ids are compared exactly and with case: "openai" gets a structured output named "reply",
    // while "OpenAI" or an unlisted preset gets none.
    static const QStringList named{QStringLiteral("openai"), QStringLiteral("gemini"), QStringLiteral("xai"),
                                   QStringLiteral("openrouter")};
    if (named.contains(presetID))
        return schema(QStringLiteral("reply"));
    return std::nullopt;
}
