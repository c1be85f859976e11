#pragma once

#include <QString>

// Counting and cutting text by user-perceived characters (grapheme clusters, ICU's break rules), so that a
// cut never splits an accented letter, an emoji or a surrogate pair. Stateless; any thread.
namespace Graphemes {
qsizetype count(const QString &text);
// The first or last `n` characters; the whole text when it has no more.
QString first(const QString &text, qsizetype n);
QString last(const QString &text, qsizetype n);
} // namespace Graphemes
