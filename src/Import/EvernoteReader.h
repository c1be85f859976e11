#pragma once

#include "Import/NoteImporter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Evernote's export files (".enex", one notebook each: notes whose bodies are ENML and whose pictures and
// files are base64 resources) as staged notes, one section per file named after it. A file is read from disk
// one note at a time and a few notes are converted at once on helper threads, so memory follows the largest
// note, never the export; a resource's bytes go to the work folder as soon as they are decoded. No DTD is ever fetched: the reader opens no connection.
// Thread: any thread; nothing is shared between calls. Failure: never throws; a file that isn't a readable
// export, a resource without data and an encrypted block are each a sentence in `issues`.
struct EvernoteReader {
    // One element of a note with what it holds, text and child elements in document order.
    struct Element {
        QString name;
        std::vector<Element> children;
        // texts[i] comes before children[i]; the last one after every child.
        std::vector<QString> texts{QString()};

        // All the text inside it, child elements' included, in document order.
        QString stringValue() const;
        // The first child element of that name.
        const Element *child(QStringView name) const;
    };

    // Each chosen file, and every ".enex" below a chosen folder, in the order given, telling `progress` the
    // bytes read of all the files as it goes. Resources are left in `work` (in memory when it is empty).
    static QList<StagedNote> read(const QStringList &inputs, const QString &work, QStringList &issues,
                                  const NoteImporter::ReadProgress &progress = {});
    // One <note> element as a staged note in the section `notebook`; its resources spilled to `spill` (kept
    // in memory when empty).
    static StagedNote convert(const Element &note, const QString &notebook, const QString &spill, QStringList &issues);
    // The export's "20240131T235959Z", in UTC; nothing for any other form.
    static std::optional<QDateTime> date(const QString &text);
};
