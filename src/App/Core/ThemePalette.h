#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <utility>

// A colour as 0xRRGGBB, drawn opaque in sRGB; the widgets turn it into their own colour type.
using RGBColor = quint32;

// A named palette of the current theme. Only the value lives here; the themes' views belong to the window.
// Thread: any (plain values). Failure: none.
struct ThemePalette {
    QString id;
    QString name;
    bool isDark = false;
    RGBColor toolbar = 0;
    RGBColor sidebar = 0;
    RGBColor pageList = 0;
    RGBColor editor = 0;
    RGBColor panel = 0;
    RGBColor card = 0;
    RGBColor text = 0;
    RGBColor secondary = 0;
    RGBColor accent = 0;
    // Text and icons drawn on an accent fill.
    RGBColor onAccent = 0;
    // What marks the assistant's features.
    RGBColor ai = 0;
    // Surfaces take a faint top-lit gradient.
    bool gradient = false;

    // The dark palette every window starts with until the theme settings choose.
    static ThemePalette graphite();
    // The built-in palettes in the order of the theme pickers and of the theme cycle.
    static const QList<ThemePalette> &darkPalettes();
    static const QList<ThemePalette> &lightPalettes();

    // The variables the editor page takes with "window.velt.setTheme(v)".
    QVariantMap editorVariables() const;
    static QString cssHex(RGBColor color);
    // A selected list row: the accent laid over the sidebar.
    RGBColor selectionColor() const;
    // The top and bottom of a surface filled with `color` (equal unless the palette has a gradient).
    std::pair<RGBColor, RGBColor> surfaceStops(RGBColor color) const;
    // The six backgrounds that text and the accent are drawn on.
    QList<RGBColor> backgrounds() const { return {toolbar, sidebar, pageList, editor, panel, card}; }

    bool operator==(const ThemePalette &) const = default;
};

namespace Theme {
// Channel by channel, t of a and 1 - t of b, rounded half away from zero.
RGBColor mix(RGBColor a, RGBColor b, double t);
// The contrast ratio of two opaque sRGB colours by their relative luminances (1 to 21).
double contrast(RGBColor a, RGBColor b);
} // namespace Theme
