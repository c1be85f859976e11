#pragma once

#include <QString>

// Folders that other systems present as one document (applications, bundles, rich-text packages and
// the like). Linux has no such notion, so a folder copied over from such a system is recognised by its
// name's extension; treating it as a notebook or section would turn its innards into pages. Stateless; any
// thread; it never fails, as it looks only at the name.
namespace FilePackage {

// True when the folder's name ends in an extension that marks a package. Looks only at the name.
bool isPackage(const QString &folderPath);

} // namespace FilePackage
