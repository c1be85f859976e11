#pragma once

#include "Import/NoteImporter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Loose files the user chose, each a page of its own: Word documents, PDFs, HTML pages, plain text and
// Markdown. Thread: any thread; read() is synchronous and keeps nothing between calls. Failure: none thrown
// for a single file: a file that can't be read, or of another kind, is one sentence of `issues` and the others
// still come across; only a failure of the disk under the work folder throws its VeltError.
struct FileReader {
    // The lower-case extensions taken.
    static const QSet<QString> &supported();
    // One note per readable file, in the order of `files`; `work` holds unpacked pictures and copied PDFs.
    static QList<StagedNote> read(const QStringList &files, const QString &work, QStringList &issues);
};
