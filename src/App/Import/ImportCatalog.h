#pragma once

#include "Platform/ConnectHelp.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

class HTTPTransport;

// The data behind the "Bring Your Notes" wizard: one tile per source of notes in a fixed order, with its
// texts, how to find the source on this computer, what comes across, its help page and its guided steps.
// A published copy may reword every text and step; which tiles exist, their order, their step ids, how each
// source is brought in (`method`) and how it is found (`detection`) always come from the built-in copy.
// Thread: any; immutable values, the static ones made once on first use from whichever thread. Failure:
// `fromJson` throws `JsonFields::Error`; `problem` answers a sentence instead of throwing.
struct ImportCatalog {
    struct Detection {
        QStringList apps;      // application names ("Evernote.app"): desktop entries named "Evernote"
        QStringList downloads; // file-name patterns with "*" as the only wildcard ("*.enex")
        bool operator==(const Detection &) const = default;
    };

    struct Tile {
        QString id; // "onenote", "evernote", "notion", "appleNotes", "keep", "obsidian", "bear", "files", "fresh"
        QString name;
        QString summary;
        QString time;
        QString method; // "direct", "export", "folder", "files" or "fresh"
        Detection detection;
        QStringList comesAcross;
        QStringList doesNotComeAcross;
        QString lastChecked; // "yyyy-MM-dd", shown only
        QString helpPage;
        QList<ConnectHelp::Step> steps;
        bool operator==(const Tile &) const = default;
    };

    int schema = 1;
    QString updated;
    QList<Tile> tiles;
    QList<ConnectHelp::Trouble> general;
    bool operator==(const ImportCatalog &) const = default;

    // The catalog the application carries.
    static const ImportCatalog &bundled();
    // The Apple Notes tile that imports a Markdown export, for a build that cannot read the Notes app.
    static const Tile &appleNotesExport();

    // The first rule the catalog breaks, as a sentence; none when it passes.
    static std::optional<QString> problem(const ImportCatalog &catalog);
    // This catalog with each tile's `method` and `detection` taken from the base's tile of the same id.
    ImportCatalog merged(const ImportCatalog &base) const;
    // The catalog as this build shows it: there is no Notes app to read here, so the Apple Notes tile is the
    // one that imports an export.
    ImportCatalog forThisBuild() const;
    // The first tile whose id equals `id` exactly (case-sensitive).
    std::optional<Tile> tile(QStringView id) const;

    // The published JSON form: every key required except a step's "link" and "highlight".
    static ImportCatalog fromJson(const QByteArray &bytes);

    // Fixed tables.
    static const QStringList &tileOrder();
    static QStringList expectedSteps(const QString &tileID);
    static const QStringList &removedTiles();
    static const QSet<QString> &allowedHosts();
    static const QSet<QString> &importIllustrations();
    static const QHash<QString, QString> &times();
    // "https://<host>/help/import".
    static QString helpAddress();
    // The "import" and "done" steps every importing tile ends with. `notes` defaults to "your <name> notes",
    // `notebook` to "From <name>".
    static QList<ConnectHelp::Step> importSteps(const QString &tileID, const QString &name,
                                                const std::optional<QString> &notes = std::nullopt,
                                                const std::optional<QString> &notebook = std::nullopt);
};

// Fetches the published catalog, checks it and lays it over the built-in one.
// Thread: call from any thread; the future is fulfilled on the transport's thread (attach continuations with
// a context). Failure: never; any trouble gives the built-in catalog and a source saying why.
namespace ImportCatalogLoader {
QUrl remoteURL();
QFuture<std::pair<ImportCatalog, ConnectHelpSource>> load(HTTPTransport &transport);
// What `load` makes of a reply body (status 200), for callers that fetched it themselves.
std::pair<ImportCatalog, ConnectHelpSource> fromBody(const QByteArray &body);
} // namespace ImportCatalogLoader
