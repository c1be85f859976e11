#pragma once

#include "Platform/Error.h"
#include "Platform/FileStamp.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Clock;

// The one way files are written into the library: a hidden temporary file beside the target,
// synced to the disk, then renamed over the target, so that neither a reader nor a crash ever sees
// half a file. Also the clean-up of what an interrupted write, folder creation or rename left.
// Stateless; every call is synchronous and may run on any thread.
class SafeWrite {
public:
    // A failed atomic write. The path is always the target's, never the temporary file's.
    class Failure : public VeltError {
    public:
        enum class Kind { open, write, rename, readOnly };

        // `call` names the failed system call for the details.
        Failure(Kind kind, QString path, qint32 errorNumber = 0, const char *call = "");

        Kind kind() const { return m_kind; }
        const QString &path() const { return m_path; }
        // The C error number; 0 for readOnly.
        qint32 errorNumber() const { return m_errorNumber; }

    private:
        Kind m_kind;
        QString m_path;
        qint32 m_errorNumber;
    };

    // Replaces the file at `url` with `data`. A target that is a symbolic link is written through
    // to the file it names, and the link stays. The target's permission bits (and, where allowed,
    // its owner) carry over to the new content. Throws Failure, or FileError when the target's
    // folder cannot be created; after any failure the old file is untouched and no temporary file
    // is left.
    static void write(const QByteArray &data, const QString &url);
    // The same for text, stored as UTF-8 without a byte-order mark.
    static void write(const QString &text, const QString &url);
    // Replaces the file like write() only while it still holds `expected`, the bytes its caller read before
    // deciding to write, and answers whether it did. The check and the replacement are one atomic swap of
    // names where the file system has one (a check just before the rename elsewhere), so a file that another
    // program replaced or removed after the caller's read is left exactly as that program left it. Throws
    // like write().
    static bool replaceIfUnchanged(const QByteArray &data, const QString &url, const QByteArray &expected);

    // Many files replaced with one round of syncs: each file's temporary copy is written by add() (which
    // throws like write()), and commit() syncs them all, renames them over their targets and syncs each
    // folder once, so a crash still leaves every target either old or new. Temporaries not committed are
    // removed with the batch. One thread at a time.
    class Batch;
    // Files for a folder no one sees yet (a notebook being built), each replaced whole like write() but
    // without waiting for the disk (its writeback only started), then all synced by sync() before the folder
    // is shown. One thread at a time.
    class Unsynced;

    // Removes or restores leftovers older than 60 seconds anywhere under the root and returns how
    // many it handled. Never throws.
    static int sweepTemporaries(const QString &root);
    static int sweepTemporaries(const QString &root, const Clock &clock);

    // Puts an interrupted two-step rename's leftover back under its own name (or a free one close
    // to it). True when it moved the item.
    static bool restoreRename(const QString &url);

    // The temporary name that a two-step rename to `finalName` passes through.
    static QString renameTempName(const QString &finalName);

    // Moves a file or folder without recording it, never replacing what is at the destination.
    // A change of letter case only goes through a temporary name, so that it also works where
    // names are compared without regard to case. Throws FileError.
    static void moveItemUnrecorded(const QString &source, const QString &destination);

private:
    struct Staged;
    static Staged stage(const QByteArray &data, const QString &url, std::optional<qint64> modified = std::nullopt);
    static void syncStaged(Staged &staged);
    static void renameStaged(Staged &staged);
};

class SafeWrite::Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // With `modified` (nanoseconds since 1970), the new file keeps that modification time.
    void add(const QByteArray &data, const QString &url, std::optional<qint64> modified = std::nullopt);
    struct File {
        QString url;
        QByteArray data;
        std::optional<qint64> modified;
    };
    // Many add()s on a few threads: `make(i)` gives the i-th file (none leaves it out), on any of those
    // threads; a file whose staging fails goes to `failed` there and is left out. The files keep the
    // order of their indexes.
    void addOnThreads(qsizetype count, const std::function<std::optional<File>(qsizetype)> &make,
                      const std::function<void(qsizetype, const VeltError &)> &failed);
    // Replaces the targets for which `stillWanted` holds (all without it), checked just before each one's
    // rename on any of a few threads; returns the targets replaced, in the order they were added. A file that
    // fails is logged and left as it was. Never throws.
    // `stamps`, when given, receives each replaced target's stamp.
    QStringList commit(const std::function<bool(const QString &url)> &stillWanted = {},
                       QHash<QString, FileStamp> *stamps = nullptr);

private:
    std::vector<Staged> m_staged;
};

class SafeWrite::Unsynced {
public:
    // Throws like write(); the file is whole under its name at once, but not yet on the disk.
    void write(const QByteArray &data, const QString &url);
    // A file made whole some other way (a second name for a finished file), synced with the rest.
    void add(const QString &file);
    // Every file, and every folder holding one up to (not including) `top`, synced on a few threads while
    // the calling one is told `progress(done, total)` as they finish (and may throw to stop them). Throws
    // Failure for a file or folder that doesn't reach the disk, after which the caller must not show the
    // folder. Emptied once it returns.
    void sync(const QString &top, const std::function<void(qsizetype done, qsizetype total)> &progress);

private:
    QStringList m_files;
    QSet<QString> m_listed;
};
