#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The connect-help catalog: per AI option, the models to recommend, the plan note, the Ollama models by
// memory and the request members that switch a model's thinking off. `ConnectHelp` is a namespace so that
// the setup's other records (steps, troubles, where the catalog came from) join it from headers of their own;
// only what the back ends read is here. Reading and checking a published catalog belong to its loader.
// Thread: any (values; `bundled()` is built once, thread-safely). Failure: none; a missing entry reads as none.
namespace ConnectHelp {

struct Models {
    QString fast;
    QString deep;
    bool operator==(const Models &) const = default;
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

// One AI option: "chatgpt", "ollama" or an OpenAI-compatible preset's id (and "websearch").
struct Provider {
    QString id;
    QString name;
    std::optional<Models> models;
    std::optional<RecommendedModel> recommendedModel;
    std::optional<QString> quality;
    std::optional<QString> planNote;
    std::optional<QList<MemoryTier>> memoryTiers;
    std::optional<QList<TooWeak>> tooWeak;
    std::optional<NoThinking> noThinking;
    bool operator==(const Provider &) const = default;
};

struct Catalog {
    qint64 schema = 3;
    QString updated;
    QList<Provider> providers;

    // The first entry with exactly this id (case counts); none otherwise.
    std::optional<Provider> provider(const QString &id) const;
    bool operator==(const Catalog &) const = default;
};

// The catalog built into the application: the base a published one is laid over and the one in use until then.
const Catalog &bundled();

// Whether the text is an Ollama model tag ("name[:tag]", lower-case name), safe to put in a pull request.
bool validOllamaTag(const QString &text);

// A tag without a trailing ":latest", the form in which Ollama tags are compared.
QString withoutLatest(const QString &tag);

} // namespace ConnectHelp
