#pragma once

// Time zones in tests: the system's zone pinned for the whole test process, and instants shown as the event
// sheet names zones, so that a failed comparison reads as a calendar would show it.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <ctime>

namespace PinnedZone {

// Makes the zone the system's for Qt, the C library and ICU alike; call it before anything reads the zone.
inline void pin(const QByteArray &id)
{
    qputenv("TZ", id);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
}

// "2025-06-13 15:00 America/New York (EDT)": the wall clock in the zone, its identifier with blanks for "_" and
// the tz database's abbreviation at that instant.
inline QString shown(const QDateTime &instant, const QTimeZone &zone)
{
    return instant.toTimeZone(zone).toString(u"yyyy-MM-dd HH:mm") + u' ' +
           QString::fromUtf8(zone.id()).replace(u'_', u' ') + u" (" + zone.abbreviation(instant) + u')';
}

} // namespace PinnedZone
