#pragma once

#include "App/Core/ThemePalette.h"

#include <QColor>

class QWidget;

// The status colours (orange for a warning, green for done) as text on a theme's surface. The bright system
// orange reads at about 2:1 on a light card, so a status colour is drawn toward the palette's text colour until
// it reaches the 4.5:1 of body text; on dark surfaces it usually stays as it is.
// Thread: any (pure). Failure: none.
namespace AIStatusColours {

RGBColor orange();
RGBColor green();
// `colour`, moved toward `towards` in small steps until it reads at `least` on `background`; `towards` itself
// when no step does.
RGBColor readable(RGBColor colour, RGBColor background, RGBColor towards, double least = 4.5);
// The colour as text on `background` of `palette`.
QColor on(RGBColor colour, const ThemePalette &palette, RGBColor background);
// A banner's surface: the palette's card, with its text colour.
void paintCard(QWidget *banner, const ThemePalette &palette);

} // namespace AIStatusColours
