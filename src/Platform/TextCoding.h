#pragma once

#include <QString>

#include <optional>

// Small text codings several layers read the same way: escapes in link targets and blanks at a line's ends.
// Thread: any (pure functions). Failure: none; a malformed input gives nothing where said.
namespace TextCoding {
// Percent escapes removed; nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text);
// Without spaces and tabs at either end; a line break or carriage return stays.
QString trimmedBlanks(const QString &text);
} // namespace TextCoding
