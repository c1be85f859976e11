/*
 * Converts the window's small value types to and from text: sheets and layer modes to their raw
 * words, colours to and from hexadecimal, and colour names to values. Parsing an enum runs toRaw
 * over the known values and compares, so each word is spelled in one place. Parsers answer with
 * nothing for words they don't know.
 */
#include "App/WindowTypes.h"

#include <QHash>

QString toRaw(AppSheet sheet)
{
    switch (sheet) {
    case AppSheet::oneNoteImport:
        return QStringLiteral("oneNoteImport");
    case AppSheet::markdownImport:
        return QStringLiteral("markdownImport");
    case AppSheet::tour:
        return QStringLiteral("tour");
    case AppSheet::templates:
        return QStringLiteral("templates");
    case AppSheet::claudeSetup:
        return QStringLiteral("claudeSetup");
    case AppSheet::shortcuts:
        return QStringLiteral("shortcuts");
    case AppSheet::feedback:
        return QStringLiteral("feedback");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new sheet lacks a word.
    return {};
}

const QList<AppSheet> &allAppSheets()
{
    // Kept by hand beside the enum: appSheetFromRaw searches this list, so a sheet left out here
    // has a word that can't be read back.
    static const QList<AppSheet> all{AppSheet::oneNoteImport, AppSheet::markdownImport, AppSheet::tour,
                                     AppSheet::templates,     AppSheet::claudeSetup,    AppSheet::shortcuts,
                                     AppSheet::feedback};
    return all;
}

std::optional<AppSheet> appSheetFromRaw(QStringView word)
{
    // The comparison is exact, letter case included: "Tour" finds nothing.
    for (AppSheet sheet : allAppSheets())
        if (toRaw(sheet) == word)
            return sheet;
    return std::nullopt;
}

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

std::optional<LayerMode> layerModeFromRaw(QStringView word)
{
    // A new mode must be added to this list as well as to toRaw, or its word won't be recognised.
    for (LayerMode mode : {LayerMode::raw, LayerMode::split, LayerMode::polished})
        if (toRaw(mode) == word)
            return mode;
    return std::nullopt;
}

ThemePalette ThemePalette::graphite()
{
    ThemePalette p;
    p.id = QStringLiteral("graphite");
    p.name = QStringLiteral("Graphite");
    p.isDark = true;
    p.toolbar = 0x2a2c30;
    p.pageList = 0x25272b;
    p.editor = 0x1d1f22;
    p.card = 0x303237;
    p.text = 0xe4e5e7;
    p.secondary = 0x9b9ea4;
    p.accent = 0x7ea6f2;
    return p;
}

QString ThemePalette::cssHex(RGBColor color)
{
    // number() writes no leading zeros, so the padding is what keeps six digits: 0x0090ff would
    // otherwise come out as "90ff".
    return u'#' + QString::number(color & 0xffffff, 16).rightJustified(6, u'0');
}

QVariantMap ThemePalette::editorVariables() const
{
    return {{QStringLiteral("text"), cssHex(text)},
            {QStringLiteral("muted"), cssHex(secondary)},
            {QStringLiteral("accent"), cssHex(accent)},
            {QStringLiteral("heading"), cssHex(accent)}};
}

namespace NamedColors {

const QStringList &notebookOrder()
{
    // Each word here must also be a key of the table in color(), or a notebook given it would have
    // no colour.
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
    // The table's keys are lower case, so the name is lowered before the lookup; "Grey" and "gray"
    // give the same value.
    const QString lower = name->toLower();
    if (const auto it = named.constFind(lower); it != named.constEnd())
        return *it;
    // Here the "#" is required and must come first, so a bare "1e90ff" is an unknown name,
    // although fromHex itself would take it.
    if (lower.startsWith(u'#'))
        return fromHex(*name);
    return std::nullopt;
}

std::optional<RGBColor> fromHex(QStringView text)
{
    // Spaces and tabs only: a line break around the digits is not a colour.
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    QStringView digits = text.mid(start, end - start);
    // Only one "#" is dropped: "##12345" leaves "#12345", which has six characters but fails the
    // digit test below.
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    if (digits.size() != 6)
        return std::nullopt;
    // toUInt alone isn't strict enough: in base 16 it also takes a prefix or a sign, as in
    // "0x12ab" or "+12345", both six characters long.
    for (QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    return RGBColor(digits.toUInt(nullptr, 16));
}

} // namespace NamedColors
