#pragma once

#include "AI/Backends/AIConnection.h"

#include <QColor>
#include <QString>

class Prefs;
class QLabel;
class QWidget;
struct ThemePalette;

// What a row of one of the user's AIs shows beside its name, shared by the settings' list and the connect
// window's "Found on this device": the connection's symbol and its badges.
// Thread: main thread only. Failure: none.
namespace AIConnectionRows {

// The AISymbols name of the connection's kind.
QString symbol(const AIConnection &connection);
// The name followed by the connection's badges; `palette` is the window's, which changes in place.
QWidget *nameWithBadge(const AIConnection &connection, const Prefs &prefs, const ThemePalette &palette, QWidget *parent);
// The connection's symbol, `size` pixels square, in the label's own secondary colour unless `tint` is given.
QLabel *icon(const AIConnection &connection, QWidget *parent, const QColor &tint = {}, int size = 20);

} // namespace AIConnectionRows
