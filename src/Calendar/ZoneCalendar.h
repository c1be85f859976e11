#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

// Wall-clock days and times in one time zone, by the lenient Gregorian calendar: a day past the end of its
// month runs into the next (31 April is 1 May), month 13 is January of the following year. Each thread keeps
// one ICU calendar per zone, so reading and building dates costs no zone loading after the first.
// Thread: any; a value is used on the thread that made it. Failure: none thrown; a date that cannot be built
// is absent, and an identifier ICU does not know reads as UTC.
class ZoneCalendar {
public:
    explicit ZoneCalendar(const QByteArray &zoneID);

    struct Fields {
        int year = 0;
        int month = 0; // 1 to 12
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 0;   // 1 Sunday to 7 Saturday
        int julianDay = 0; // counts whole days in this zone, for differences between two days
    };

    Fields fields(const QDateTime &instant) const;
    // The instant of that wall-clock time, built leniently.
    std::optional<QDateTime> build(int year, int month, int day, int hour = 0, int minute = 0) const;
    // The first instant of the instant's day.
    std::optional<QDateTime> startOfDay(const QDateTime &instant) const;
    // The same wall-clock time `days` calendar days later (earlier when negative).
    std::optional<QDateTime> addDays(const QDateTime &instant, int days) const;

private:
    QByteArray m_zoneID;
};
