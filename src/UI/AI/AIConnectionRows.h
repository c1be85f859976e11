#pragma once

#include "AI/Backends/AIConnection.h"

#include <QColor>
#include <QString>

class Prefs;
class QLabel;
class QWidget;

// What a row of one of the user's AIs shows beside its name, shared by the settings' list and the connect
// window's "Found on this device": the connection's symbol and its key badge, drawn as plain text.
// Thread: main thread only. Failure: none.
namespace AIConnectionRows {

// The AISymbols name of the connection's kind.
QString symbol(const AIConnection &connection);
// "Free API key" for Gemini's key, "API key needed" for any other key; empty for a connection without a key.
QString keyBadge(const AIConnection &connection);
// The name followed by its badge in the caption size, or by nothing.
QWidget *nameWithBadge(const AIConnection &connection, const Prefs &prefs, QWidget *parent);
// The connection's symbol, `size` pixels square, in the label's own secondary colour unless `tint` is given.
QLabel *icon(const AIConnection &connection, QWidget *parent, const QColor &tint = {}, int size = 20);

} // namespace AIConnectionRows
