#pragma once

#include "Import/NoteImporter.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// A folder of notes exported from Bear (or from Apple Notes as Markdown) as staged notes: every Markdown
// file and every TextBundle one page, the files its relative links name its attachments, Bear's tags
// written between two "#" its tags. A chosen backup file (a zip of TextBundles) is unpacked into the
// work folder first.
// Thread: any; one call works alone on its files. Failure: ImportError::nothingChosen for no input, the
// zip reader's ImportError for a backup that can't be unpacked; trouble with one note is a line in `issues`.
namespace BearReader {

// Group 1 is the tag: "#", text without "#" or line breaks, "#", with no word character on either side.
const QRegularExpression &tagPattern();

// One page per note in the order the walk finds them (each folder's items in title order).
QList<StagedNote> read(const QStringList &inputs, const QString &work, QStringList &issues);

} // namespace BearReader
