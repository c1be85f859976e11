#pragma once

#include <QString>

#include <optional>
#include <sys/stat.h>

// What a file looked like at one moment: its modification time to the nanosecond and its size. The page
// cache, the model's record of its own writes and undo all tell "still the same file" by it. A value; any
// thread. Failure: none; a file that can't be examined has no stamp.
struct FileStamp {
    qint64 mtimeNanoseconds = 0; // since 1970 UTC
    qint64 size = 0;

    // Follows symbolic links; nothing when the file is gone or cannot be examined.
    static std::optional<FileStamp> of(const QString &path);
    static FileStamp of(const struct stat &st)
    {
        return FileStamp{qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size)};
    }
    // Seconds since 1970 UTC with the nanoseconds as the fraction, for stores that keep a number.
    double mtimeSeconds() const { return double(mtimeNanoseconds / 1000000000) + double(mtimeNanoseconds % 1000000000) / 1e9; }
    bool operator==(const FileStamp &) const = default;
};
