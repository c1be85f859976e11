#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The AI views' symbols by the names the views use ("sparkles", "checkmark", a note type's symbol), drawn
// from the desktop's icon theme and tinted with one colour of the palette, so they follow a change of theme.
// Thread: main thread only. Failure: none; a name with no icon gives an empty icon.
namespace AISymbols {

// The freedesktop icon name a symbol is drawn with; empty for an unknown symbol.
QString themeName(const QString &symbol);
QIcon icon(const QString &symbol, const QColor &tint);

} // namespace AISymbols
