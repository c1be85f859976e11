#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariantMap>

#include <optional>

// The application-wide sheets shown over the main window; the raw word is also the sheet's identity.
enum class AppSheet { oneNoteImport, markdownImport, tour, templates, claudeSetup, shortcuts, feedback };
QString toRaw(AppSheet sheet);
std::optional<AppSheet> appSheetFromRaw(QStringView word);
const QList<AppSheet> &allAppSheets();

// The editor column's layer: the page text, the page beside its clean version, or the clean version.
enum class LayerMode { raw, split, polished };
QString toRaw(LayerMode mode);
std::optional<LayerMode> layerModeFromRaw(QStringView word);

// A colour as 0xRRGGBB, drawn opaque in sRGB; the widgets turn it into their own colour type.
using RGBColor = quint32;

// A named palette of the current theme. Only the value lives here; the themes' views belong to the window.
struct ThemePalette {
    QString id;
    QString name;
    bool isDark = false;
    RGBColor toolbar = 0;
    RGBColor pageList = 0;
    RGBColor editor = 0;
    RGBColor card = 0;
    RGBColor text = 0;
    RGBColor secondary = 0;
    RGBColor accent = 0;

    // The dark palette every window starts with until the theme settings choose.
    static ThemePalette graphite();
    // The variables the editor page takes with "window.velt.setTheme(v)".
    QVariantMap editorVariables() const;
    static QString cssHex(RGBColor color);

    bool operator==(const ThemePalette &) const = default;
};

namespace NamedColors {
// The order in which a new notebook's colour is chosen.
const QStringList &notebookOrder();
// A colour name of the folder format ("teal", "Grey", "#1e90ff") to a colour; nothing for others.
std::optional<RGBColor> color(const std::optional<QString> &name);
// Six hexadecimal digits, with or without "#", spaces around allowed.
std::optional<RGBColor> fromHex(QStringView text);
} // namespace NamedColors
