#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The comma-separated text a database export writes: quoted fields may hold commas, line breaks and
// doubled quotes; blank lines give no row. Read one user-perceived character at a time, so a quote or comma
// that carries a combining mark is text, not syntax. Thread: any; pure. Failure: none; any text gives rows.
namespace CSV {
QList<QStringList> parse(const QString &text);
} // namespace CSV
