/*
 * Gives the built-in dark palette and turns a palette's text, secondary and accent colours into
 * the strings the editor page takes, with the accent serving for headings as well.
 */
#include "App/ThemePalette.h"

QString cssColor(std::uint32_t rgb)
{
    // The mask drops bits above the 24 colour bits, which would make the text longer than six
    // digits; zero padding turns 0x00000F into "#00000f".
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

QVariantMap ThemePalette::editorVariables() const
{
    return {
        {QStringLiteral("text"), cssColor(text)},
        {QStringLiteral("muted"), cssColor(secondary)},
        {QStringLiteral("accent"), cssColor(accent)},
        {QStringLiteral("heading"), cssColor(accent)},
    };
}

ThemePalette ThemePalette::graphite()
{
    ThemePalette p;
    p.id = QStringLiteral("graphite");
    p.name = QStringLiteral("Graphite");
    p.isDark = true;
    p.toolbar = 0x1C1E23;
    p.pageList = 0x25282E;
    p.editor = 0x2B2E34;
    p.card = 0x34373E;
    p.text = 0xECECEE;
    p.secondary = 0xA3A6AD;
    p.accent = 0xE0B47B;
    return p;
}
