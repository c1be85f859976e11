#pragma once

#include <QString>

#include <optional>

// Path rules of the importers that the rest of the application shares.
// Thread: any (pure functions of paths). Failure: none.
struct NoteImporter {
    // The file, when it lies inside root: both made clean and absolute with symbolic links resolved, and
    // the file's path beginning with the root's path and "/". Nothing otherwise (the root itself included).
    static std::optional<QString> inside(const QString &file, const QString &root);
};
