#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The crash reports the crash writer leaves ("Velt*.crash"; ".ips" too), as the reporter reads them.
// Thread: any; they only read files. Failure: a folder that cannot be listed holds no report; a report whose
// date or text cannot be read is skipped with a log line ("velt.app").
namespace CrashLogs {
struct Found {
    QString file;
    QDateTime date;
    bool operator==(const Found &) const = default;
};

// The build tree this program was compiled in; a crash of a program run from there is a developer's.
QString compiledBuildTree();
// The newest report of this application in `folder` that is not from a program in `buildTree`.
std::optional<Found> newest(const QString &folder, const QString &buildTree);
// Whether the crashed program ran from `buildTree`: the "procPath" of the JSON after the first line, else
// the whole text with "\/" read as "/". An unreadable report counts as a real one. Only the first MiB is
// read (the launch asks on the main thread; the program's path is in the first lines).
bool fromBuildFolder(const QString &file, const QString &buildTree);
// The start of the report as text, at most `characters` (bytes that are not UTF-8 become replacement
// characters); empty when unreadable.
QString read(const QString &file, qsizetype characters);
} // namespace CrashLogs
