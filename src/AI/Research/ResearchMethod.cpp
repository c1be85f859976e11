/*
 * Chooses how a back end's research reaches the web and turns that choice into JSON and back.
 * `forResearch` starts from `choose` and changes one of its answers. `toJson` and `fromJson` share
 * one set of keys, and one table of names serves both directions of an API's name, so what is
 * written can be read again. Nothing here keeps state between calls.
 */
#include "AI/Research/ResearchMethod.h"

#include <QStringList>

namespace {

struct NativeSearchName {
    NativeSearchAPI api;
    const char *raw;
};
constexpr NativeSearchName kNativeSearchNames[] = {
    {NativeSearchAPI::anthropic, "anthropic"},
    {NativeSearchAPI::openAIResponses, "openAIResponses"},
    {NativeSearchAPI::gemini, "gemini"},
    {NativeSearchAPI::xai, "xai"},
    {NativeSearchAPI::openRouter, "openRouter"},
};

// These strings are the written form itself: with one renamed, `fromJson` no longer recognises
// routes written under the old key.
const QString kNativeKey = QStringLiteral("native");
const QString kSessionKey = QStringLiteral("session");
const QString kVeltSearchKey = QStringLiteral("veltSearch");
const QString kPayloadKey = QStringLiteral("_0");

[[noreturn]] void refuseRoute(const QString &sentence)
{
    throw ResearchMethod::DecodeError(sentence);
}

} // namespace

// An API without a row in the table gives a null string, so a new enumerator needs its row there
// as well.
QString toRaw(NativeSearchAPI api)
{
    for (const NativeSearchName &name : kNativeSearchNames)
        if (name.api == api)
            return QString::fromLatin1(name.raw);
    return QString();
}

std::optional<NativeSearchAPI> nativeSearchAPIFromRaw(const QString &raw)
{
    for (const NativeSearchName &name : kNativeSearchNames)
        if (raw == QLatin1String(name.raw))
            return name.api;
    return std::nullopt;
}

ResearchMethod ResearchMethod::choose(AIProviderKind kind, const OpenAIPreset &preset)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
    case AIProviderKind::codex:
    case AIProviderKind::gemini:
        return {Session{}};
    case AIProviderKind::ollama:
    case AIProviderKind::builtIn:
        return {VeltSearch{}};
    case AIProviderKind::openAICompatible:
        // Only this back end leaves the switch, because its route depends on the preset's id.
        break;
    }
    static const std::pair<const char *, NativeSearchAPI> byPreset[] = {
        {"claude", NativeSearchAPI::anthropic}, {"openai", NativeSearchAPI::openAIResponses},
        {"gemini", NativeSearchAPI::gemini},    {"xai", NativeSearchAPI::xai},
        {"openrouter", NativeSearchAPI::openRouter},
    };
    for (const auto &[id, api] : byPreset)
        if (preset.id == QLatin1String(id))
            return {Native{api}};
    // An id that matches no row ends here: "xai" takes its native API, but "XAI" gets
    // `VeltSearch`.
    return {VeltSearch{}};
}

ResearchMethod ResearchMethod::forResearch(AIProviderKind kind, const OpenAIPreset &preset, bool searchKeyStored)
{
    const ResearchMethod method = choose(kind, preset);
    // The comparison covers the whole route, so only the native Gemini API gives way.
    // `AIProviderKind::gemini` has the route `Session` and keeps it even with a search key stored.
    if (searchKeyStored && method == ResearchMethod{Native{NativeSearchAPI::gemini}})
        return {VeltSearch{}};
    return method;
}

QJsonObject ResearchMethod::toJson() const
{
    if (const Native *native = std::get_if<Native>(&route))
        return {{kNativeKey, QJsonObject{{kPayloadKey, toRaw(native->api)}}}};
    return {{std::holds_alternative<Session>(route) ? kSessionKey : kVeltSearchKey, QJsonObject()}};
}

ResearchMethod ResearchMethod::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        refuseRoute(QStringLiteral("A research route is an object."));
    const QJsonObject object = value.toObject();
    QStringList cases;
    for (const QString &key : {kNativeKey, kSessionKey, kVeltSearchKey})
        if (object.contains(key))
            cases << key;
    // Exactly one known key must be present: {"session":{},"veltSearch":{}} is refused with two,
    // {} with none. Unknown keys beside a known one are not counted. The calls to `cases.first()`
    // below rely on this check, as `refuseRoute` does not return.
    if (cases.size() != 1)
        refuseRoute(QStringLiteral("Invalid number of keys found, expected one."));
    const QJsonValue payload = object.value(cases.first());
    if (!payload.isObject())
        refuseRoute(QStringLiteral("The research route \u201c%1\u201d holds no object.").arg(cases.first()));
    if (cases.first() == kSessionKey)
        return {Session{}};
    if (cases.first() == kVeltSearchKey)
        return {VeltSearch{}};
    const QJsonObject native = payload.toObject();
    if (!native.contains(kPayloadKey))
        refuseRoute(QStringLiteral("The native research route names no API (\u201c_0\u201d is missing)."));
    return {Native{apiFromJson(native.value(kPayloadKey))}};
}

NativeSearchAPI ResearchMethod::apiFromJson(const QJsonValue &value)
{
    if (!value.isString())
        refuseRoute(QStringLiteral("A web-search API is named by a string."));
    return nativeSearchAPIFromRaw(value.toString()).value_or(NativeSearchAPI::openRouter);
}
