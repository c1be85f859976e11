#pragma once

#include <QList>
#include <QString>

#include <optional>

// How a folder's children are ordered, as stored in its meta file. Pure; any thread; a word that names no
// mode reads as nothing.
enum class SortMode { manual, titleAscending, titleDescending, created, modified, recent };
QString toRaw(SortMode mode);
// Exact words only: a differently capitalised word gives nothing.
std::optional<SortMode> sortModeFromRaw(QStringView word);
const QList<SortMode> &allSortModes();
