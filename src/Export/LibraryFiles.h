#pragma once

#include <QString>

#include <optional>

// How an export finds the files a page refers to by relative path (pictures to embed), so that no page can
// reach a file outside the library, however it spells the path or whatever links lie on the way.
// Thread: stateless; any thread. Failure: none; a path that does not resolve is simply no file.
namespace LibraryFiles {

// False for a web address or anything else with "://", "mailto:", "data:", an anchor ("#…") and an absolute
// path ("/…"); true otherwise, the empty text included.
bool isRelative(const QString &target);

// The text with its percent escapes decoded, or nothing when an escape is malformed or the bytes it gives
// are not UTF-8.
std::optional<QString> percentDecoded(const QString &text);

// The regular file that `source` (relative, percent-encoded as Markdown writes it) names from
// `pageFolder`, with every link followed, when it lies inside `canonicalRoot` (a canonical path); nothing
// otherwise: missing, a folder, a pipe or a device, or outside the library.
std::optional<QString> resolveInside(const QString &canonicalRoot, const QString &pageFolder, const QString &source);

} // namespace LibraryFiles
