#pragma once

#include <QString>

// Addresses of library files as the editor page sees them, under its "velt" scheme.
namespace EditorAddress {

// "velt://lib/" and the path relative to the library root (the whole path when it lies outside), each
// piece percent-encoded so that only unreserved characters and ":" stay as they are; folders end in "/"
// unless they are the root itself.
QString libraryURL(const QString &path, const QString &root, bool isDirectory);

} // namespace EditorAddress
