#pragma once

#include "Platform/TextCoding.h"

#include <QString>

// The small text rules every part of the import shares. Pure; any thread; never fails.
namespace ImportWords {

// A file's name as the import's sentences quote it: “name”.
inline QString quoted(const QString &name) { return u'\u201C' + name + u'\u201D'; }

// Between a place's parts in another app's notes, as the report names them: notebook › section › page.
inline const QString kPlaceSeparator = QStringLiteral(" \u203A ");

// Without spaces and tabs at either end (line breaks stay).
inline QString trimmedBlanks(const QString &text) { return TextCoding::trimmedBlanks(text); }

} // namespace ImportWords
