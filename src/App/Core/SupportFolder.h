#pragma once

#include <QString>

#include <optional>

namespace SupportFolder {
// The identifier of this application, the one that names its support folder "Velt".
// Thread: any. Failure: none.
QString bundleID();
// The application's folder in the user's XDG data folder: "Velt" for our own identifiers, else
// the identifier itself. Not created here.
QString url(const std::optional<QString> &bundleID);
// Where the XDG data folder is (tests point it elsewhere through XDG_DATA_HOME).
QString dataHome();
} // namespace SupportFolder
