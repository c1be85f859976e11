#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class AIConfig;

// The JSON Schemas of the two proactive passes' replies, and the settings of a pass request that depend on
// the endpoint: how it takes a structured reply and which members switch the model's thinking off.
// The schemas use only "type", "properties", "required", "enum" and "items", the subset every back end enforces.
// Thread: any (the schemas are built once, thread-safely); `noThinking` reads the settings store. Failure: none.
namespace PassSchemas {

const QJsonObject &cleanUp();
const QJsonObject &advice();

// The members to lay over a pass's chat request for `model` with the active back end, from the catalog's
// entry for it (`catalog`, else the one in use); empty when nothing applies.
QJsonObject noThinking(const QString &model, const AIConfig &config,
                       const std::optional<ConnectHelp::Catalog> &catalog = std::nullopt);

} // namespace PassSchemas

// A pass's schema with the name it is sent under; the name also keys the session pool and tells the
// on-device model which pass it runs.
struct PassSchema {
    QString name;
    QJsonObject json;
    bool operator==(const PassSchema &) const = default;

    static const PassSchema &cleanUp();
    static const PassSchema &advice();
};

// How an OpenAI-compatible endpoint takes a structured reply: a named JSON schema, or only "some JSON object".
class StructuredOutput {
public:
    enum class Kind { schema, jsonObject };

    static StructuredOutput schema(const QString &name) { return StructuredOutput(Kind::schema, name); }
    static StructuredOutput jsonObject() { return StructuredOutput(Kind::jsonObject, {}); }
    // What a preset's endpoint takes; none for endpoints not known to take either (Claude's, a custom one).
    static std::optional<StructuredOutput> forPreset(const QString &presetID);

    Kind kind() const { return m_kind; }
    // The schema's name; empty for `jsonObject`.
    QString name() const { return m_name; }
    bool operator==(const StructuredOutput &) const = default;

private:
    StructuredOutput(Kind kind, QString name) : m_kind(kind), m_name(std::move(name)) {}

    Kind m_kind;
    QString m_name;
};
