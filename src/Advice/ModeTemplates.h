#pragma once

#include "Advice/NoteMode.h"

#include <QString>

// The note-type templates in force: one Markdown file per type in the data folder's "modes" folder, named by
// the raw value and ".md", seeded with the built-in text and edited by the user. Nothing is cached: an edit
// counts at the next read, a deleted file is written again.
// Thread: any; the engine calls these on the main thread (the files are small). Failure: none thrown; a
// folder or file that cannot be written is logged in "velt.advice", a file that cannot be read gives the
// built-in text.
namespace ModeTemplates {

// The data folder's "modes" folder.
QString folder(const QString &dataFolder);
// Creates the modes folder and writes the built-in text and one line break for every type whose file is
// missing, in declaration order; existing files are left as they are.
void seedModes(const QString &dataFolder);
// Seeds, then reads the type's file as UTF-8 (an empty file stays empty). A file that cannot be read or is
// not UTF-8, or an empty data folder (no library), gives the built-in text.
QString modeTemplate(NoteMode mode, const QString &dataFolder);

} // namespace ModeTemplates
