#pragma once

#include <QString>

#include <optional>

// How an export finds a file that a page names by relative path (a picture to embed), so that no page can
// reach a file outside the library, however it spells the path or whatever links lie on the way.
// Thread: stateless; any thread. Failure: none; a path that does not resolve is simply no file.
namespace LinkedFiles {

// The relative path as a file path: percent escapes decoded, or the text as written when an escape is
// malformed or the bytes it gives are not UTF-8.
QString decodedPath(const QString &source);

// The regular file that `source` (relative, percent-encoded as Markdown writes it) names from
// `pageFolder`, with every link followed, when it lies inside `realRoot` (a resolved path, FileOps::realPath);
// nothing otherwise: missing, a folder, a pipe or a device, or outside the library.
std::optional<QString> resolveInside(const QString &realRoot, const QString &pageFolder, const QString &source);

} // namespace LinkedFiles
