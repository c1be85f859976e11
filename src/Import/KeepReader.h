#pragma once

#include "Import/NoteImporter.h"

#include <QString>
#include <QStringList>

// A Takeout of the notes app (a zip or the folder it unpacks to) as staged notes: one page per note's JSON
// file with its text, check list, links and attached files; notes in the app's trash are left out and
// counted. Thread: the import's background thread; no shared state. Failure: read() throws
// ImportError::nothingChosen for no input and the zip reader's error for a zip it can't unpack or that
// passes its bounds; JSON that isn't a note is passed over silently, a missing file costs one line in `issues`.
namespace KeepReader {
// Only the first input is read.
QList<StagedNote> read(const QStringList &inputs, const QString &work, QStringList &issues);
// The same within other bounds for a zip.
QList<StagedNote> readWithin(const QStringList &inputs, const QString &work, QStringList &issues,
                             const NoteImporter::ZipLimits &limits);
} // namespace KeepReader
