#pragma once

#include "Storage/Proactivity.h"

#include <QString>

#include <optional>
#include <utility>

class Prefs;

// Typed readers of the settings that several parts of the application share. Each reads the store at
// the moment it is called, so a change made in Settings counts at the next read. Nothing here writes.
namespace AppSettings {
// "libraryRoot" as stored (no "~" expansion, no check that it exists), else "Notes Library" in Documents.
QString libraryRoot(const Prefs &prefs);
QString libraryRoot();
// The folder used when nothing names a library: "Notes Library" in the user's Documents folder.
QString defaultLibraryRoot();
// "proactivity": off, quiet or active; anything else (and "inherit") is quiet.
Proactivity globalProactivity(const Prefs &prefs);
Proactivity globalProactivity();
// True unless stored as the boolean false.
bool semanticSearchEnabled(const Prefs &prefs);
bool semanticSearchEnabled();
bool ocrEnabled(const Prefs &prefs);
bool ocrEnabled();

struct OneNoteSignIn {
    QString clientID;
    QString tenant;
    bool operator==(const OneNoteSignIn &) const = default;
};
// The user's own Microsoft application when "oneNoteClientID" names one, else ours with "common".
OneNoteSignIn oneNoteSignIn(const Prefs &prefs);
OneNoteSignIn oneNoteSignIn();
// Our application's id with the Microsoft identity platform.
QString builtInOneNoteClientID();
} // namespace AppSettings

namespace BuildFlavor {
// Whether this is the sandboxed store build. There is no such build on this platform.
constexpr bool appStore() { return false; }
} // namespace BuildFlavor

namespace SupportFolder {
// The identifier of this application, the one that names its support folder "Velt".
QString bundleID();
// The application's folder in the user's XDG data folder: "Velt" for our own identifiers, else
// the identifier itself. Not created here.
QString url(const std::optional<QString> &bundleID);
// Where the XDG data folder is (tests point it elsewhere through XDG_DATA_HOME).
QString dataHome();
} // namespace SupportFolder

namespace KeychainNames {
// The secret store's service name for a purpose ("ai", "onenote", "integrations").
QString service(const QString &purpose, bool appStore, const std::optional<QString> &bundleID);
} // namespace KeychainNames
