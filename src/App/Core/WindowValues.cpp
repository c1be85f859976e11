// The window's value types: layers, theme modes, palettes and the named colours of the folder format.
#include "App/Core/LayerMode.h"
#include "App/Core/NamedColors.h"
#include "App/Core/ThemeMode.h"
#include "App/Core/ThemePalette.h"
#include <QHash>

#include <algorithm>
#include <cmath>

QString toRaw(LayerMode mode)
{
    switch (mode) {
    case LayerMode::raw:
        return QStringLiteral("raw");
    case LayerMode::split:
        return QStringLiteral("split");
    case LayerMode::polished:
        return QStringLiteral("polished");
    }
    return {};
}

// Compares against toRaw(), so each word is spelled in one place. The match is exact: "Split"
// gives nullopt. A new mode must join this list too, or its stored word will not read back.
std::optional<LayerMode> layerModeFromRaw(QStringView word)
{
    for (LayerMode mode : {LayerMode::raw, LayerMode::split, LayerMode::polished})
        if (toRaw(mode) == word)
            return mode;
    return std::nullopt;
}

QString toRaw(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it yields a
    // null string.
    return {};
}

// An unknown or empty word gives nullopt, which leaves the choice of a fallback to the caller.
std::optional<ThemeMode> themeModeFromRaw(QStringView word)
{
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (toRaw(mode) == word)
            return mode;
    return std::nullopt;
}

namespace {
// The colours are matched to fields by position alone, and the pointer walk has no bounds check: a
// list must hold at least the eleven values the loop reads, in the loop's order, which is also the
// column order noted in darkPalettes().
ThemePalette builtIn(const char *id, const char *name, bool dark, std::initializer_list<RGBColor> colours, bool gradient)
{
    ThemePalette p;
    p.id = QString::fromLatin1(id);
    p.name = QString::fromUtf8(name);
    p.isDark = dark;
    const RGBColor *c = colours.begin();
    for (RGBColor *field : {&p.toolbar, &p.sidebar, &p.pageList, &p.editor, &p.panel, &p.card, &p.text, &p.secondary,
                            &p.accent, &p.onAccent, &p.ai})
        *field = *c++;
    p.gradient = gradient;
    return p;
}
} // namespace

// Built once, on the first call, and shared by reference afterwards. Graphite has to stay first,
// because graphite() returns the first entry.
const QList<ThemePalette> &ThemePalette::darkPalettes()
{
    //                                   toolbar   sidebar   pageList  editor    panel     card      text      secondary accent    onAccent  ai
    static const QList<ThemePalette> all{
        builtIn("graphite", "Graphite", true,
                {0x1c1e23, 0x1f2227, 0x25282e, 0x2b2e34, 0x23262b, 0x34373e, 0xececee, 0xa3a6ad, 0xe0b47b, 0x1c1e23, 0xbf5af2}, false),
        builtIn("espresso", "Espresso & Amber", true,
                {0x1e150d, 0x24180f, 0x201610, 0x1c140e, 0x221810, 0x302219, 0xf4eadf, 0xb39e88, 0xf2a541, 0x1c140e, 0xc58cff}, true),
        builtIn("midnight", "Midnight & Copper", true,
                {0x0c111d, 0x111827, 0x10172a, 0x0e1422, 0x131a2b, 0x1b2438, 0xe8ecf4, 0x8c98b2, 0xe0975a, 0x0e1422, 0x7c8cff}, false)};
    return all;
}

const QList<ThemePalette> &ThemePalette::lightPalettes()
{
    // Paper's muted text is a shade darker than its first design (#7d6e5d), which read below 4.5:1 on its own
    // toolbar, sidebar, page list and panel.
    static const QList<ThemePalette> all{
        builtIn("graphite-light", "Graphite", false,
                {0xe7e1d7, 0xede8df, 0xf3efe8, 0xfbf9f5, 0xf4f0e9, 0xffffff, 0x1d1d1f, 0x5f5b55, 0x8a5526, 0xffffff, 0x8944ab}, false),
        builtIn("paper", "Paper & Terracotta", false,
                {0xede2d1, 0xf3eadc, 0xf8f1e6, 0xfffdf8, 0xf7f0e4, 0xffffff, 0x2b2118, 0x726352, 0xab4530, 0xffffff, 0x7a45b8}, false)};
    return all;
}

ThemePalette ThemePalette::graphite()
{
    return darkPalettes().first();
}

RGBColor ThemePalette::selectionColor() const
{
    // For graphite, 28 % of accent 0xe0b47b over sidebar 0x1f2227 gives red 0.28 * 224 + 0.72 * 31
    // = 85.04, so 85, and 0x554b3f in all.
    return Theme::mix(accent, sidebar, isDark ? 0.28 : 0.22);
}

std::pair<RGBColor, RGBColor> ThemePalette::surfaceStops(RGBColor color) const
{
    // The top stop is the colour with 3.5 % white mixed in: espresso's card 0x302219 becomes
    // 0x372a21 at the top and stays 0x302219 at the bottom.
    return {gradient ? Theme::mix(0xffffff, color, 0.035) : color, color};
}

namespace Theme {

RGBColor mix(RGBColor a, RGBColor b, double t)
{
    RGBColor out = 0;
    for (int shift : {16, 8, 0}) {
        const double ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
        const double value = t * ca + (1 - t) * cb;
        // The clamp matters for a t outside 0 to 1: without it a channel above 255 would spill its
        // extra bits into the neighbouring channel.
        out |= RGBColor(std::clamp(std::lround(value), 0L, 255L)) << shift;
    }
    return out;
}

// Taking the larger luminance as the numerator makes the order of the arguments irrelevant. Black
// and white give (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
double contrast(RGBColor a, RGBColor b)
{
    const auto luminance = [](RGBColor c) {
        // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light, not
        // of the stored bytes.
        const auto linear = [](int byte) {
            const double v = byte / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear((c >> 16) & 0xff) + 0.7152 * linear((c >> 8) & 0xff) + 0.0722 * linear(c & 0xff);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace Theme

QString ThemePalette::cssHex(RGBColor color)
{
    // The padding keeps leading zeros: 0x0c111d prints as "c111d" and becomes "#0c111d". The mask
    // drops bits above the three channels, so the result is seven characters long.
    return u'#' + QString::number(color & 0xffffff, 16).rightJustified(6, u'0');
}

QVariantMap ThemePalette::editorVariables() const
{
    // Accent and heading share one colour, so a change of accent recolours the headings too.
    return {{QStringLiteral("text"), cssHex(text)},
            {QStringLiteral("muted"), cssHex(secondary)},
            {QStringLiteral("accent"), cssHex(accent)},
            {QStringLiteral("heading"), cssHex(accent)}};
}

namespace NamedColors {

const QStringList &notebookOrder()
{
    // "brown", "gray" and "grey" are known to color() but are not in this order.
    static const QStringList order{"teal", "indigo", "orange", "pink", "green", "blue", "purple", "mint", "yellow", "red"};
    return order;
}

std::optional<RGBColor> color(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    // Our desktop palette's values for the colour words the folder format knows.
    static const QHash<QString, RGBColor> named{
        {"red", 0xe5484d},    {"orange", 0xf76b15}, {"yellow", 0xf5c400}, {"green", 0x30a46c},
        {"mint", 0x3dccb4},   {"teal", 0x12a594},   {"blue", 0x0090ff},   {"indigo", 0x3e63dd},
        {"purple", 0x8e4ec6}, {"pink", 0xd6409f},   {"brown", 0xad7f58},  {"gray", 0x8b8d98},
        {"grey", 0x8b8d98}};
    // Only the lookup ignores case; names are not trimmed, so "Teal" is found and "teal " is not.
    const QString lower = name->toLower();
    if (const auto it = named.constFind(lower); it != named.constEnd())
        return *it;
    // The "#" is required here, although fromHex() also takes bare digits: "12a594" gives nullopt
    // from this function.
    if (lower.startsWith(u'#'))
        return fromHex(*name);
    return std::nullopt;
}

// The "#" is optional and either case works: " #30a46c" and "30A46C" both give 0x30a46c. Short
// forms such as "#fff" fail the length check.
std::optional<RGBColor> fromHex(QStringView text)
{
    // Spaces and tabs only: a line break around the digits is not a colour.
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    QStringView digits = text.mid(start, end - start);
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    if (digits.size() != 6)
        return std::nullopt;
    // Checked character by character because a number parser can accept more than digits, such as
    // the sign in "+12345". After this, toUInt() cannot fail, as six hex digits fit in 32 bits, so
    // its ok flag is not needed.
    for (QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    return RGBColor(digits.toUInt(nullptr, 16));
}

} // namespace NamedColors
