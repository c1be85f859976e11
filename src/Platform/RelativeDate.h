#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// Dates as a person says them, in the user's language through ICU: how long ago something happened, in the
// named form where the language has one ("yesterday", "last week") and with full unit words otherwise
// ("3 days ago"), and a date with its day, abbreviated month name and year ("Jun 3, 2024").
// Thread: any. Failure: none; without ICU's data for the locale the text is English or the ISO date.
namespace RelativeDate {

// `then` against `now`, counted in calendar days of `zone` once they are a day or more apart, in hours and
// minutes within a day; a moment in the future reads as "now".
QString since(const QDateTime &then, const QDateTime &now, const QLocale &locale = QLocale(),
              const QTimeZone &zone = QTimeZone::systemTimeZone());
QString dayMonthYear(const QDateTime &date, const QLocale &locale = QLocale(),
                     const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace RelativeDate
