#pragma once

#include <QString>

#include <optional>

// The three kinds of library folders, each marked by its hidden meta file. Pure; any thread; a word that
// names no kind reads as nothing.
enum class FolderKind { notebook, group, section };
QString toRaw(FolderKind kind);
std::optional<FolderKind> folderKindFromRaw(QStringView word);
// The hidden meta file directly inside a folder of that kind.
QString metaFileName(FolderKind kind);
