#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The AI views' symbols by the names the views use ("sparkles", "lightbulb", "hand.raised"…): a freedesktop
// icon of the theme, with Adwaita as the fallback theme so a bare desktop or Xvfb has them too, or, where no
// icon name fits, a small drawing of our own, so that every kind of advice keeps an icon of its own. Every
// symbol is tinted with the colour it is asked for.
// Thread: main (icons and pixmaps). Failure: an unknown name gives a plain dot, never a null icon.
namespace AISymbols {

// Once at start, before any icon is asked for.
void useFallbackTheme();

// The freedesktop name the symbol maps to, or empty when it is drawn by us.
QString themeName(const QString &symbol);
QIcon icon(const QString &symbol, const QColor &tint, int size = 16);
// A freedesktop symbolic icon by its own name ("edit-find-symbolic") in the tint, from the fallback theme's
// symbolic files first: without an SVG renderer the theme would hand back a full-colour icon, which the tint
// turns into a plain block. Null when neither has it.
QPixmap themed(const QString &name, const QColor &tint, int size, qreal devicePixelRatio);
QPixmap pixmap(const QString &symbol, const QColor &tint, int size, qreal devicePixelRatio);

} // namespace AISymbols
