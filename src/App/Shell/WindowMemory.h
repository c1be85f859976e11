#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class Prefs;

// What the main window keeps across starts beside the selection: its size and place, the widths of its
// columns, and the page last open in each library, so that switching libraries with "--library" comes back to
// where the user was in each.
// Thread: main thread only (it reads and writes Prefs). Failure: none; a stored value that no longer fits is
// ignored.
namespace WindowMemory {

QByteArray geometry(const Prefs &prefs);
void setGeometry(Prefs &prefs, const QByteArray &geometry);
// Empty when none were kept or what was kept isn't a list of widths.
QList<int> paneWidths(const Prefs &prefs);
void setPaneWidths(Prefs &prefs, const QList<int> &widths);

void rememberPage(Prefs &prefs, const QString &libraryRoot, const QString &pageID);
// Run before the model reads the selection: when the last run had another library open, the selection it
// stored belongs there, and this library's own last page takes its place.
void prepareSelection(Prefs &prefs, const QString &libraryRoot);

} // namespace WindowMemory
