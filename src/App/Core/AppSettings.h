#pragma once

#include "Platform/Setting.h"

#include <QString>

class Prefs;

// The settings that several parts of the application share. Each reads the store at the moment it is called,
// so a change made in Settings counts at the next read. Nothing here writes.
// Thread: as Prefs. Failure: a value of another type reads as the fallback.
namespace AppSettings {
// The library folder as stored: no "~" expansion, no check that it exists.
inline const Setting<QString> storedLibraryRoot{"libraryRoot", QString()};
// The stored library folder, else "Notes Library" in Documents.
QString libraryRoot(const Prefs &prefs);
// The folder used when nothing names a library: "Notes Library" in the user's Documents folder.
QString defaultLibraryRoot();
// The scale of the editor page's text; Settings writes it, every page load applies it.
inline const Setting<double> storedEditorFontScale{"editorFontScale", 1.0};
// The stored scale when it is a number above 0, else 1.0.
double editorFontScale(const Prefs &prefs);
} // namespace AppSettings
