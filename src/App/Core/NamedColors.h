#pragma once

#include "App/Core/ThemePalette.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace NamedColors {
// The order in which a new notebook's colour is chosen.
// Thread: any (constants). Failure: none.
const QStringList &notebookOrder();
// A colour name of the folder format ("teal", "Grey", "#1e90ff") to a colour; nothing for others.
std::optional<RGBColor> color(const std::optional<QString> &name);
// Six hexadecimal digits, with or without "#", spaces around allowed.
std::optional<RGBColor> fromHex(QStringView text);
} // namespace NamedColors
