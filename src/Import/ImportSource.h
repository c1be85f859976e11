#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// Where imported notes come from, in the order the wizard lists them. On this platform Apple Notes arrive as
// a Markdown export in a folder, as in a sandboxed build elsewhere: there is no Notes app to read.
// Thread: any; values only. Failure: none; an unknown raw value names no source.
enum class ImportSource { evernote, notion, keep, bear, obsidian, appleNotes, files };

namespace ImportSources {
const QList<ImportSource> &all();
QString rawValue(ImportSource source);
std::optional<ImportSource> fromRaw(QStringView raw);
QString displayName(ImportSource source);
bool picksFolders(ImportSource source);
bool picksFiles(ImportSource source);
// Several inputs, each read on its own (a stop falls between two of them).
bool allowsMultiple(ImportSource source);
// The one-line instruction shown for the source.
QString how(ImportSource source);
} // namespace ImportSources

// What a finished import reports: its counts and one sentence per thing that did not come across.
struct ImportOutcome {
    ImportSource source = ImportSource::files;
    QString notebookID;
    QString notebookTitle;
    int pages = 0;
    int attachments = 0;
    QStringList notConverted;

    // "Imported 3 pages and 1 attachment from Bear into “From Bear”." and the first things not converted.
    QString summary() const;
    // The report file's Markdown, headed with the time of `now` to the minute, in UTC.
    QString reportMarkdown(const QDateTime &now) const;
    bool operator==(const ImportOutcome &) const = default;
};
Q_DECLARE_METATYPE(ImportOutcome)
