#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The date forms of the library. Every date written into front matter or a meta file uses internet(),
// in UTC with "Z", bare. The converters are stateless, so any thread may use them at once. Nothing fails:
// text in none of the forms parses as nothing.
namespace DateCoding {
// yyyy-MM-ddTHH:mm:ss with "Z" or an offset such as +02:00.
std::optional<QDateTime> parseInternet(QStringView text);
// The same with fractional seconds.
std::optional<QDateTime> parseFractional(QStringView text);
// yyyy-MM-dd HH:mm:ss in the system's time zone.
std::optional<QDateTime> parseSpaced(QStringView text);
// yyyy-MM-dd, midnight UTC.
std::optional<QDateTime> parseDayOnly(QStringView text);
// Tries every form above, then a space in place of the "T" of the internet forms.
std::optional<QDateTime> parse(QStringView text);

QString internet(const QDateTime &date);
QString fractional(const QDateTime &date);
QString spaced(const QDateTime &date);
QString dayOnly(const QDateTime &date);
} // namespace DateCoding
