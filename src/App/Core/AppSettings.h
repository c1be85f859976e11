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
