#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// How the window looks: following the desktop, always light or always dark. The raw word is the stored value.
// Thread: any (a plain value). Failure: an unknown word reads as following the desktop.
enum class ThemeMode { system, light, dark };
QString toRaw(ThemeMode mode);
std::optional<ThemeMode> themeModeFromRaw(QStringView word);
