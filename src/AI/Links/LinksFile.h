#pragma once

#include "AI/Links/LinkRecords.h"

#include <QString>

#include <optional>

// A page's ".links.json" in its ".assets" folder. Through an ".assets" that is a file, or a link leading out of
// the library, nothing is read, written or deleted. Marking the writes as the application's own is the caller's.
// Thread: any, one writer per page at a time. Failure: none thrown; a file that is missing or damaged reads as
// none and stays on disk as it is, and a failed write or deletion logs one line in "velt.ai".
namespace LinksFile {

QString fileName();
// The side file of the page, when nothing on the way leads out of the library; it need not exist yet.
std::optional<QString> path(const QString &pageURL, const QString &libraryRoot);
std::optional<Links::Saved> load(const QString &pageURL, const QString &libraryRoot);
// Whether the record reached the disk.
bool store(const Links::Saved &saved, const QString &pageURL, const QString &libraryRoot);
void remove(const QString &pageURL, const QString &libraryRoot);

} // namespace LinksFile
