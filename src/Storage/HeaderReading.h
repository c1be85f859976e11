#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Reading the library's small text files with plain system calls: the scanner reads every folder's meta
// file and every new page's front matter on each scan, so each read costs as few calls as it can.
// Stateless; any thread.
namespace HeaderReading {

// The bytes as UTF-8 text; nothing when they are not valid UTF-8.
std::optional<QString> strictUtf8(QByteArrayView bytes);
// Reads until `count` bytes, the end of the file or an error; -1 on an error.
qsizetype readUpTo(int fd, char *into, qsizetype count);
// A regular file's whole text; nothing when it is not a regular file (a pipe is never waited on), cannot be
// read or is not valid UTF-8.
std::optional<QString> readTextFile(const QString &path);

} // namespace HeaderReading
