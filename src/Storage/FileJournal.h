#pragma once

#include "Platform/Error.h"
#include "Platform/FileStamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class LibraryStore;

// The in-memory record of what one undoable library step did to the disk, in the order it was
// done, so that the step can be replayed backwards (undo) and forwards (redo). Never stored.
// Shared by reference (std::shared_ptr) between the store that fills it and the undo registration.
// Thread: filled and replayed on the store's thread (the main thread). Failure: recording never fails;
// a replay skips what it can't do and says so, one sentence per entry.
class FileJournal {
public:
    // A file as it was at one moment.
    struct State {
        // The whole content; absent when the file did not exist or could not be read.
        std::optional<QByteArray> data;
        // The modification time the file system reports, to the nanosecond (since 1970 UTC), so that an undo
        // gives the file back exactly the time it had; absent when it cannot be read.
        std::optional<qint64> modifiedNanoseconds;

        // Never fails: what cannot be read stays absent.
        static State of(const QString &url);
        bool operator==(const State &) const = default;
    };

    // A file or folder moved or renamed.
    struct Move {
        QString from;
        QString to;
        bool operator==(const Move &) const = default;
    };
    // Which item stands at a path: the same file or folder (device and inode) and, for anything but a
    // folder, unchanged since (time and size). Moves keep it; another program's file at that path, or
    // a new save of the page, does not match.
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        std::optional<FileStamp> stamp;

        // Of the item itself, a symbolic link not followed; nothing when nothing is there.
        static std::optional<Identity> of(const QString &path);
        bool operator==(const Identity &) const = default;
    };
    // An item put in the Trash; `to` is where it lies there now, `identity` what it was when it went.
    struct Trash {
        QString from;
        QString to;
        std::optional<Identity> identity;
        bool operator==(const Trash &) const = default;
    };
    // A file created or replaced; a `before` without data means the step created it.
    struct Write {
        QString url;
        State before;
        State after;
        bool operator==(const Write &) const = default;
    };
    using Entry = std::variant<Move, Trash, Write>;

    // An entry that could not be replayed, as one sentence for the user.
    class Problem : public VeltError {
    public:
        using VeltError::VeltError;
    };

    struct ReplayResult {
        // What to register for the opposite direction: the input, except that a trash done again
        // carries the item's new place in the Trash.
        std::vector<Entry> entries;
        // One sentence per entry that was not replayed, in replay order; or the one sentence of a
        // refused replay, when nothing was touched.
        QStringList problems;
    };

    // Undoes (forward false) or redoes a step. Refuses as a whole, touching nothing, when a file
    // the step wrote no longer holds what the step (or the undo) left; otherwise replays what it
    // can, never replacing anything that is now in the way, and gives a sentence for each entry it
    // skipped. Afterwards the scanner's page cache is empty. Never throws; main thread only.
    static ReplayResult replay(const std::vector<Entry> &entries, bool forward, LibraryStore &store);
    // "“Plan”" for a page file Plan.md; other files and folders keep their whole name.
    static QString name(const QString &url);

    const std::vector<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }

    void recordMove(const QString &from, const QString &to);
    void recordTrash(const QString &from, const QString &to, const std::optional<Identity> &identity = std::nullopt);
    // Takes the file's state, runs `write`, takes the state again and appends the entry. When
    // `write` throws, nothing is appended and the exception goes on to the caller.
    void recordWrite(const QString &url, const std::function<void()> &write);

private:
    std::vector<Entry> m_entries;
};
