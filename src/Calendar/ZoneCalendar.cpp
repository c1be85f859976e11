/*
 * Converts between instants and the wall-clock fields of one zone through ICU. Each method fetches
 * the calling thread's cached calendar for the zone, loads it with an instant or with fields, and
 * reads the other form back. Values for the same zone on one thread share that calendar, so each
 * use has to load it afresh.
 */
#include "Calendar/ZoneCalendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <unordered_map>
#include <string>

namespace {

// A handful of zones at most (the local one, the phrase's, the table's), each calendar reset before use.
icu::GregorianCalendar &calendarIn(const QByteArray &zoneID)
{
    // An ICU calendar changes while it is used, so keeping one set per thread spares a lock.
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::GregorianCalendar>> calendars;
    std::string key(zoneID.constData(), size_t(zoneID.size()));
    auto it = calendars.find(key);
    if (it == calendars.end()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone *zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(key));
        // The calendar takes ownership of the zone, which is why nothing here deletes it.
        auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
        if (U_FAILURE(status))
            calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
        calendar->setLenient(true);
        it = calendars.emplace(std::move(key), std::move(calendar)).first;
    }
    return *it->second;
}

std::optional<QDateTime> calendarInstant(icu::GregorianCalendar &calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate at = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(at), Qt::UTC);
}

} // namespace

ZoneCalendar::ZoneCalendar(const QByteArray &zoneID) : m_zoneID(zoneID) {}

ZoneCalendar::Fields ZoneCalendar::fields(const QDateTime &instant) const
{
    icu::GregorianCalendar &calendar = calendarIn(m_zoneID);
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(UDate(instant.toMSecsSinceEpoch()), status);
    Fields f;
    f.year = calendar.get(UCAL_YEAR, status);
    // ICU counts months from 0, so January's 0 becomes 1; build() takes the 1 off again.
    f.month = calendar.get(UCAL_MONTH, status) + 1;
    f.day = calendar.get(UCAL_DATE, status);
    f.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    f.minute = calendar.get(UCAL_MINUTE, status);
    f.second = calendar.get(UCAL_SECOND, status);
    f.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    f.julianDay = calendar.get(UCAL_JULIAN_DAY, status);
    return f;
}

std::optional<QDateTime> ZoneCalendar::build(int year, int month, int day, int hour, int minute) const
{
    icu::GregorianCalendar &calendar = calendarIn(m_zoneID);
    // Drops what the last use left, milliseconds included, since set() reaches only down to the
    // second. build(2024, 4, 31) then sets month 3 and day 31, which the lenient calendar resolves
    // to 1 May.
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, 0);
    return calendarInstant(calendar);
}

std::optional<QDateTime> ZoneCalendar::startOfDay(const QDateTime &instant) const
{
    const Fields f = fields(instant);
    return build(f.year, f.month, f.day);
}

std::optional<QDateTime> ZoneCalendar::addDays(const QDateTime &instant, int days) const
{
    icu::GregorianCalendar &calendar = calendarIn(m_zoneID);
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(UDate(instant.toMSecsSinceEpoch()), status);
    // Steps the date and keeps the clock time, which need not be 24 hours: in Europe/Berlin, noon
    // on 30 March 2024 plus one day is noon on the 31st, 23 hours later.
    calendar.add(UCAL_DATE, days, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return calendarInstant(calendar);
}
