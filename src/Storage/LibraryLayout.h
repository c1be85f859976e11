#pragma once

#include <QString>

// Where a library keeps what is not its pages: the store writes there and the scanner reads from there.
// Thread: any thread. Failure: nothing fails; a folder that can't be examined counts as absent.
namespace LibraryLayout {
// The hidden data folder of a library: ".velt", or an older ".brindlow" when only that one exists; a clean
// path whatever form `root` has. The folder may not exist yet.
QString dataDirectory(const QString &root);
} // namespace LibraryLayout
