#include "Platform/RelativeDate.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

QString fromICU(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QLocale &locale)
{
    // Under LANG=C (containers, minimal desktops) ICU would read "C" as POSIX English, whose plural rules
    // say "1 minutes ago"; Qt already takes the C locale for plain English.
    if (locale.language() == QLocale::C)
        return icu::Locale("en", "US");
    return icu::Locale(locale.name().toUtf8().constData());
}

// Making a formatter loads the locale's data, which costs more than formatting; views that age a stamp ask
// for one many times a second while a pass streams, so each thread keeps the last locale's formatter.
const icu::RelativeDateTimeFormatter *formatterFor(const QLocale &locale)
{
    thread_local QString name;
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    if (!formatter || name != locale.name()) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(icuLocale(locale), nullptr, UDAT_STYLE_LONG,
                                                                      UDISPCTX_CAPITALIZATION_NONE, status);
        formatter = U_SUCCESS(status) ? std::move(made) : nullptr;
        name = locale.name();
    }
    return formatter.get();
}

} // namespace

namespace RelativeDate {

QString since(const QDateTime &then, const QDateTime &now, const QLocale &locale, const QTimeZone &zone)
{
    const qint64 seconds = then.secsTo(now);
    const qint64 days = then.toTimeZone(zone).date().daysTo(now.toTimeZone(zone).date());
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    bool named = true;
    if (seconds < 60) {
        unit = UDAT_REL_UNIT_SECOND; // "now"
    } else if (days < 1 || seconds < 3600) {
        // Within the day the hours say more than "today".
        named = false;
        unit = seconds < 3600 ? UDAT_REL_UNIT_MINUTE : UDAT_REL_UNIT_HOUR;
        offset = -double(seconds < 3600 ? seconds / 60 : seconds / 3600);
    } else if (days < 7) {
        unit = UDAT_REL_UNIT_DAY;
        offset = -double(days);
    } else if (days < 31) {
        unit = UDAT_REL_UNIT_WEEK;
        offset = -double(days / 7);
    } else if (days < 365) {
        unit = UDAT_REL_UNIT_MONTH;
        offset = -double(days / 30);
    } else {
        unit = UDAT_REL_UNIT_YEAR;
        offset = -double(days / 365);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    if (const icu::RelativeDateTimeFormatter *formatter = formatterFor(locale)) {
        if (named)
            formatter->format(offset, unit, text, status);
        else
            formatter->formatNumeric(offset, unit, text, status);
    }
    if (U_FAILURE(status) || text.isEmpty())
        return then.toTimeZone(zone).date().toString(Qt::ISODate);
    return fromICU(text);
}

QString dayMonthYear(const QDateTime &date, const QLocale &locale, const QTimeZone &zone)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString("yMMMd"), icuLocale(locale), status));
    if (U_FAILURE(status) || !format)
        return date.toTimeZone(zone).date().toString(Qt::ISODate);
    const QByteArray zoneID = zone.id();
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID.constData())));
    icu::UnicodeString text;
    format->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromICU(text);
}

} // namespace RelativeDate
