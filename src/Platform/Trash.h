#pragma once

#include "Platform/Error.h"

#include <QString>

#include <optional>

// The user's Trash (the freedesktop one, in $XDG_DATA_HOME/Trash or the Trash of the item's own disk).
// Moving in reports where the item landed so that an undo can bring it back; moving back never replaces
// anything that now stands in the item's old place, and drops the Trash's record of the item.
// Thread: any thread; it keeps no state. Failure: a move that can't be made throws a Failure of its kind.
class Trash {
public:
    class Failure : public VeltError {
    public:
        enum class Kind {
            missing,    // nothing at the place the item was to be moved from
            occupied,   // something else now stands where the item is to go
            folderGone, // the folder the item is to go back into no longer exists
            refused,    // the system would not do it (no Trash on that disk, no permission, another disk, …)
        };
        Failure(Kind kind, QString sentence, QString details = {})
            : VeltError(std::move(sentence), std::move(details)), m_kind(kind)
        {
        }
        Kind kind() const noexcept { return m_kind; }

    private:
        Kind m_kind;
    };

    // Moves the file or folder at path into the user's Trash and returns its clean absolute path there.
    // Throws Failure: `missing` when nothing is at path, `refused` when the system Trash won't take it.
    static QString moveToTrash(const QString &path);

    // Moves an item that lies in a Trash back to originalPath and removes its ".trashinfo" record.
    // Throws Failure: `missing` when nothing is at pathInTrash, `occupied` when something now stands at
    // originalPath, `folderGone` when originalPath's folder no longer exists, `refused` otherwise.
    static void putBack(const QString &pathInTrash, const QString &originalPath);

    // The ".trashinfo" record of an item lying in the "files" folder of a freedesktop Trash, if it exists.
    static std::optional<QString> infoFile(const QString &pathInTrash);

    // The home Trash folder ($XDG_DATA_HOME/Trash); tests point XDG_DATA_HOME elsewhere to keep out of it.
    static QString homeTrash();
};
