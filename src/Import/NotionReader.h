#pragma once

#include "Import/NoteImporter.h"

#include <QString>
#include <QStringList>

// A workspace exported as Markdown and CSV (a zip, zips nested inside it, or the folder it unpacks to) as
// staged notes: every Markdown file a page, every database a page holding its table, sub-pages under their
// parent page, parents before children. Thread: the import's background thread; no shared state.
// Failure: read() throws ImportError::nothingChosen for no input and the zip reader's error for a zip it
// can't unpack; a file it can't read costs one line in `issues`, never the run.
namespace NotionReader {
// Only the first input is read.
QList<StagedNote> read(const QStringList &inputs, const QString &work, QStringList &issues);
// The file name without the export's blank and 32 lower-case hex digits at the end.
QString clean(const QString &baseName);
} // namespace NotionReader
