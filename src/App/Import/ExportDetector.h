#pragma once

#include <QFuture>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// Which source a handful of chosen files or folders came from, and which of them to import, by fixed rules
// of their names and contents that do not depend on the catalog.
// Thread: any; `detect` lists folders and zips on the caller's thread (the wizard uses `detectLater`).
// Failure: never throws; an unreadable item or a damaged archive fits no rule, and no rule gives none.
namespace ExportDetector {

struct Found {
    QString tile;       // "evernote", "keep", "notion", "obsidian", "bear" or "files"
    QStringList inputs; // paths to import
    bool operator==(const Found &) const = default;
};

// 32 lower-case hexadecimal digits in a row: the mark a Notion export leaves in its names.
const QRegularExpression &hexID();

// `items` are paths in the order the user chose them.
std::optional<Found> detect(const QStringList &items);
QFuture<std::optional<Found>> detectLater(const QStringList &items);

// The archive's entry names; none when it can't be read as a zip.
std::optional<QStringList> zipNames(const QString &zip);

} // namespace ExportDetector
