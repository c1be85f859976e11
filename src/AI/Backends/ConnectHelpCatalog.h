#pragma once

#include "Platform/ConnectHelp.h"
#include "Platform/KeyFormats.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The connect-help catalog that drives AI setup: the API-key explainer, the front cards, one entry per AI
// option (texts, pages, models, key shapes, steps, model advice, the members that switch thinking off), the
// troubles of every step and the comparison table. `ConnectHelp` is a namespace so that the records the
// import wizard shares (steps, troubles, where a catalog came from) join it from a header below this layer.
// A published copy is read strictly (whole or not at all), checked by `problem`, laid over the built-in one by
// `merged` and cleaned by `sanitized`; nothing writes a catalog to disk.
// Thread: any (values; `bundled()` and the tables are built once, thread-safely). Failure: `fromJson` throws
// `JsonFields::Error` naming the first key that is missing or of the wrong type; the rest never fail.
namespace ConnectHelp {

// Any JSON value of a no-thinking request. Numbers compare as doubles, so 1 equals 1.0.
using JSONValue = QJsonValue;
// The value as a plain one for a JSON writer: a whole number below 10^15 in magnitude becomes an integer,
// any other number stays a double; null becomes a null variant of `std::nullptr_t`.
QVariant any(const JSONValue &value);

struct Explainer {
    QString title;
    QString body;
    QString note;
    bool operator==(const Explainer &) const = default;
};

// A card of the choose screen: "chatgpt", "gemini", "ollama" or "other" for the rest together.
struct Card {
    QString id;
    QString heading;
    QString title;
    QString summary;
    QString cost; // may hold "{size}"
    bool operator==(const Card &) const = default;
};

struct Models {
    QString fast;
    QString deep;
    bool operator==(const Models &) const = default;
};

// What the user reads when the service refuses for a limit, for credit or for a work account.
struct Messages {
    QString limit;
    std::optional<QString> billing;
    std::optional<QString> workAccount;
    bool operator==(const Messages &) const = default;
};

struct RecommendedModel {
    QString model;
    QString fallback;
    bool operator==(const RecommendedModel &) const = default;
};

// The model to suggest for a machine with at least `minMemoryGB` of memory; `size` is display text ("7.6 GB").
struct MemoryTier {
    qint64 minMemoryGB = 0;
    QString model;
    QString reason;
    QString size;
    bool operator==(const MemoryTier &) const = default;
};

// Installed models not worth keeping on a machine with at least `minMemoryGB` of memory.
struct TooWeak {
    qint64 minMemoryGB = 0;
    QStringList models;
    QString replacement;
    bool operator==(const TooWeak &) const = default;
};

// Members laid over the top level of a pass's chat request. Without `models` they apply to every model of
// the option; an empty list applies to none.
struct NoThinking {
    std::optional<QStringList> models;
    QJsonObject request;
    bool operator==(const NoThinking &) const = default;
};

// One AI option: "chatgpt", "ollama", an OpenAI-compatible preset's id, "custom" or "websearch".
struct Provider {
    QString id;
    QString name;
    QString method; // "signin", "local", "key" or "search"
    QString tagline;
    QString cost;
    std::optional<QString> freeAccount;
    std::optional<QString> intro;
    std::optional<QString> note;
    std::optional<QString> keyPage;
    std::optional<QString> baseURL;
    std::optional<Models> models;
    QList<KeyFormat> keyFormats;
    QStringList aliases; // lower case
    QString research;
    Messages messages;
    QString lastChecked;
    QString helpPage;
    QList<Step> steps;
    std::optional<RecommendedModel> recommendedModel;
    std::optional<QString> quality;
    std::optional<QString> planNote;
    std::optional<QList<MemoryTier>> memoryTiers;
    std::optional<QList<TooWeak>> tooWeak;
    std::optional<NoThinking> noThinking;
    bool operator==(const Provider &) const = default;
};

struct Compare {
    struct Row {
        QString label;
        QStringList values;
        bool operator==(const Row &) const = default;
    };
    QStringList columns;
    QList<Row> rows;
    bool operator==(const Compare &) const = default;
};

struct Catalog {
    qint64 schema = 3;
    QString updated;
    Explainer apiKeyExplainer;
    QList<Card> front;
    QList<Provider> providers;
    QList<Trouble> general;
    Compare compare;

    // The first entry with exactly this id (case counts); none otherwise.
    std::optional<Provider> provider(const QString &id) const;
    std::optional<Card> card(const QString &id) const;
    // This published catalog over `base`: the removed presets and ids outside the nine options go, and an
    // option the base also has keeps the base's `method`, `baseURL` and `keyFormats`; options only the base
    // has are not added.
    Catalog merged(const Catalog &base) const;
    // A copy without the advice that breaks the rules: plan notes about data use or over 300 characters,
    // unknown quality words, no-thinking requests outside the allowed four, bad Ollama tags and tiers.
    Catalog sanitized() const;
    bool operator==(const Catalog &) const = default;
};

// The catalog built into the application: the base a published one is laid over and the one in use until then.
const Catalog &bundled();

// Strict reading of a published document; throws `JsonFields::Error`.
Catalog fromJson(const QByteArray &bytes);
QJsonObject toJson(const Catalog &catalog);

// The first rule the catalog breaks, as a sentence for the loader's reason; none when it passes.
std::optional<QString> problem(const Catalog &catalog);
// An https address on one of the allowed hosts (exact host, any letter case).
bool linkAllowed(const QString &text);
// Whether the text is an Ollama model tag ("name[:tag]", lower-case name, at most 80 characters), safe to put
// in a pull request.
bool validOllamaTag(const QString &text);
// A tag without a trailing ":latest", the form in which Ollama tags are compared.
QString withoutLatest(const QString &tag);

// Fixed tables.
const QStringList &frontOrder();
const QStringList &keySteps();
// Per option id, the step ids it must have, in order.
const QHash<QString, QStringList> &expectedSteps();
const QSet<QString> &allowedHosts();
const QStringList &dataPolicyWords();
const QList<QJsonObject> &noThinkingAllowed();
// "https://<product host>/help/connect-ai/"; an option's help page is this and its id.
QString helpBase();

} // namespace ConnectHelp
