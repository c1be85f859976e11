#pragma once

#include "AI/Backends/AICatalog.h"

#include <QList>
#include <QString>

#include <optional>

// One model the Ollama route can download, read from a memory tier of the catalog.
struct OllamaModelChoice {
    QString id; // the Ollama tag, as `name`
    QString name;
    qint64 downloadBytes = 0;
    qint64 memoryGB = 0; // the least machine memory the model is meant for
    QString reason;
    QString sizeText; // as the catalog writes it ("7.6 GB")
    bool operator==(const OllamaModelChoice &) const = default;
};

// The model chosen for a machine and the sentence that explains the choice; no model when none fits on the disk.
struct OllamaRecommendation {
    std::optional<OllamaModelChoice> model;
    qint64 neededBytes = 0; // download size plus headroom
    QString reason;
    qint64 memoryGB = 0;
    qint64 freeBytes = 0;
    bool operator==(const OllamaRecommendation &) const = default;
};

// The choice of a local model by the machine's memory and free disk. The catalog in use gives the models; when
// it has none to give (a published copy whose tiers were all cleaned away), the built-in tiers do, so that a
// bad catalog never leaves the user without a model that fits.
// Thread: any (pure; the catalog is a value). Failure: none.
namespace OllamaSetup {
// The models, largest memory first.
QList<OllamaModelChoice> all(const ConnectHelp::Catalog &catalog = AICatalog::current());
OllamaModelChoice smallest(const ConnectHelp::Catalog &catalog = AICatalog::current());
// "3.4 GB" below 10 GB, "16 GB" from there (decimal gigabytes).
QString gb(qint64 bytes);
// Memory in bytes as whole binary gigabytes, halves rounded up.
qint64 memoryGB(quint64 memoryBytes);
OllamaModelChoice byMemory(quint64 memoryBytes, const ConnectHelp::Catalog &catalog = AICatalog::current());
OllamaRecommendation recommend(quint64 memoryBytes, qint64 freeBytes, bool ollamaInstalled,
                               const std::optional<OllamaModelChoice> &prefer = std::nullopt,
                               const ConnectHelp::Catalog &catalog = AICatalog::current());
std::optional<OllamaModelChoice> smaller(const OllamaModelChoice &than,
                                         const ConnectHelp::Catalog &catalog = AICatalog::current());
} // namespace OllamaSetup
