#pragma once

#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AIConnection.h"

#include <QSet>
#include <QString>

#include <optional>
#include <utility>

class Prefs;

// Which models each connected AI uses, for the two proactive passes and in general. Until the user picks a
// connection's models ("ai.model.chosen." + its id), they follow the catalog's recommendation: a model the
// catalog no longer lists, or one the back end reports missing, is replaced with a notice for the status line.
// Make one per decision: it holds the catalog it was given (by default the one in use at that moment).
// Thread: main (reads and writes the settings store). Failure: nothing throws; a missing catalog entry,
// recommendation or saved value gives none and changes nothing.
class ModelChoice {
public:
    struct Saved {
        std::optional<QString> fast;
        std::optional<QString> deep;
        bool operator==(const Saved &) const = default;
    };
    struct NotesModels {
        QString cleanUp;
        QString advice;
        bool operator==(const NotesModels &) const = default;
    };

    explicit ModelChoice(Prefs &prefs, ConnectHelp::Catalog catalog = AICatalog::current());

    // The settings keys of the connection's fast and deep models; none for a connection without them.
    static std::optional<std::pair<QString, QString>> keys(const AIConnection &connection);
    static QString chosenKey(const AIConnection &connection);
    // Every model the entry names: its two models, its recommendation and fallback, its memory tiers' models.
    static QSet<QString> known(const ConnectHelp::Provider &entry);
    // Whether an error text says that the requested model does not exist.
    static bool isModelMissing(const QString &errorText);

    Saved saved(const AIConnection &connection) const;
    bool chosen(const AIConnection &connection) const;
    // The connection's main model.
    std::optional<QString> current(const AIConnection &connection) const;
    // The model the catalog gives the passes while the user has not chosen.
    std::optional<QString> passModel(const AIConnection &connection) const;
    std::optional<NotesModels> notesModels(const AIConnection &connection) const;
    // The sentence naming the models in use.
    std::optional<QString> line(const AIConnection &connection) const;
    std::optional<QString> planNote(const AIConnection &connection) const;

    // Brings the saved models in line with the catalog; the notice when a saved model was retired.
    std::optional<QString> apply(const AIConnection &connection);
    // Moves off `missing`, which the back end refused, when the catalog has a replacement; its notice.
    std::optional<QString> fallBack(const AIConnection &connection, const QString &missing);

private:
    // The catalog entry, with its recommendation, that the connection's saved models follow; none when they
    // follow nothing (chosen, no keys, no entry, no recommendation).
    std::optional<ConnectHelp::Provider> followedEntry(const AIConnection &connection) const;
    std::optional<ConnectHelp::Provider> entry(const AIConnection &connection) const;
    void save(const QString &key, const QString &model);

    Prefs &m_prefs;
    ConnectHelp::Catalog m_catalog;
};
