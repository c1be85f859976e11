#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

// A colour theme as far as the editor page needs it. Colours are 0xRRGGBB sRGB values.
// The full set of palettes and the appearance settings extend this same type.
struct ThemePalette {
    QString id;
    QString name;
    bool isDark = true;
    std::uint32_t toolbar = 0;
    std::uint32_t pageList = 0;
    std::uint32_t editor = 0;
    std::uint32_t card = 0;
    std::uint32_t text = 0;
    std::uint32_t secondary = 0;
    std::uint32_t accent = 0;

    bool operator==(const ThemePalette &) const = default;

    // The map sent with "window.velt.setTheme(v)": "text", "muted", "accent" and "heading" as "#rrggbb".
    QVariantMap editorVariables() const;

    // The built-in dark palette the application starts with.
    static ThemePalette graphite();
};

// "#%06x" of a 0xRRGGBB value.
QString cssColor(std::uint32_t rgb);
