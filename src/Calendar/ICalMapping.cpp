/*
 * Translates between libical's components and the application's events and drafts. For reading,
 * eventsIn goes over the calendar twice, first to note which occurrences have a replacement and
 * then to expand each event; it places times with instantOf, measures them with lengthOf, filters
 * them with overlaps and builds the results with eventOf. For writing, veventFor turns a draft
 * into a component and tells the caller which zone definition the file must also hold. Nothing is
 * kept between calls, but walking a calendar moves the iterator libical stores inside it, so even
 * reads must not share one component at the same time.
 */
#include "Calendar/ICalMapping.h"

#include <libical/ical.h>

#include <QHash>
#include <QTimeZone>

#include <algorithm>

namespace ICalMapping {
namespace {

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// Wall-clock fields only: an exception date is written in the zone of the rule it breaks.
bool sameWallClock(const icaltimetype &a, const icaltimetype &b)
{
    if (a.year != b.year || a.month != b.month || a.day != b.day)
        return false;
    // When either side is a bare date, the day alone decides: an exception for 10 March also drops
    // the occurrence at 09:00 that day.
    return a.is_date || b.is_date || (a.hour == b.hour && a.minute == b.minute && a.second == b.second);
}

// libical converts the fields into the zone but leaves the time marked as UTC.
icaltimetype zonedTime(const QDateTime &instant, icaltimezone *zone)
{
    icaltimetype time = icaltime_from_timet_with_zone(instant.toSecsSinceEpoch(), 0, zone);
    time.zone = zone;
    return time;
}

// The event's length: from DTEND or DURATION; a date without an end, or with one not after it, lasts its day;
// never negative.
qint64 lengthOf(icalcomponent *vevent, const icaltimetype &dtstart, const QDateTime &start)
{
    // libical works this out from DURATION when there is no DTEND.
    const icaltimetype dtend = icalcomponent_get_dtend(vevent);
    std::optional<QDateTime> end = icaltime_is_null_time(dtend) ? std::nullopt : instantOf(dtend);
    // A date of 10 March without an end runs to local midnight on 11 March. Adding a calendar day
    // rather than 86,400 seconds keeps this right on days when the clocks change.
    if (dtstart.is_date && (!end || *end <= start))
        end = QDateTime(QDate(dtstart.year, dtstart.month, dtstart.day).addDays(1), QTime(0, 0), Qt::LocalTime).toUTC();
    // A timed event without an end gets length 0 and is an instant to overlaps.
    return end ? std::max<qint64>(0, start.secsTo(*end)) : 0;
}

// The wall-clock time in the event's zone (or the user's, for dates and floating times) of an instant.
icaltimetype wallClockAt(const QDateTime &instant, const icaltimetype &like)
{
    icaltimetype time;
    // The recurrence walk compares plain fields, so its starting point must be written in the same
    // zone and form as the event's own start.
    if (like.zone) {
        time = zonedTime(instant, const_cast<icaltimezone *>(like.zone));
        time.is_date = like.is_date;
    } else {
        const QDateTime local = instant.toLocalTime();
        time = icaltime_null_time();
        time.year = local.date().year();
        time.month = local.date().month();
        time.day = local.date().day();
        if (!like.is_date) {
            time.hour = local.time().hour();
            time.minute = local.time().minute();
            time.second = local.time().second();
        }
        time.is_date = like.is_date;
    }
    return time;
}

} // namespace

bool overlaps(const QDateTime &start, const QDateTime &end, const QDateTime &from, const QDateTime &to)
{
    // The window includes its start but not its end. For 09:00 to 10:00, an event from 08:00 to
    // 09:00 is out and so is one that starts at 10:00, while an instant at 09:00 is in.
    return start < to && (end > from || (start == end && start >= from));
}

// Frees everything added to the component too, so whatever is added must not have another owner.
void ComponentFree::operator()(icalcomponent *component) const
{
    icalcomponent_free(component);
}

std::optional<QDateTime> instantOf(const icaltimetype &time)
{
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return std::nullopt;
    // Tested before the zone, so a date means the user's midnight even if a zone is attached: 10
    // March at UTC+1 is 23:00 UTC on 9 March.
    if (time.is_date)
        return QDateTime(QDate(time.year, time.month, time.day), QTime(0, 0), Qt::LocalTime).toUTC();
    if (icaltime_is_utc(time) || time.zone)
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(time, time.zone), Qt::UTC);
    // Only floating times are left, which are read on the user's own clock.
    return QDateTime(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second),
                     Qt::LocalTime)
        .toUTC();
}

// The times come from the caller and not from the component, because one repeating component
// stands for many occurrences.
CalendarEvent eventOf(icalcomponent *vevent, const QString &id, const QDateTime &start, const QDateTime &end,
                      const QSet<QString> &myAddresses)
{
    CalendarEvent event;
    event.id = id;
    event.title = text(icalcomponent_get_summary(vevent));
    event.start = start;
    event.end = end;
    if (icalproperty *location = icalcomponent_get_first_property(vevent, ICAL_LOCATION_PROPERTY))
        event.location = text(icalproperty_get_location(location));
    QList<CalendarPerson> people;
    for (icalproperty *attendee = icalcomponent_get_first_property(vevent, ICAL_ATTENDEE_PROPERTY); attendee;
         attendee = icalcomponent_get_next_property(vevent, ICAL_ATTENDEE_PROPERTY)) {
        CalendarPerson person;
        if (icalparameter *cn = icalproperty_get_first_parameter(attendee, ICAL_CN_PARAMETER)) {
            const QString name = text(icalparameter_get_cn(cn));
            // An empty CN leaves the name unset, as if the parameter were absent.
            if (!name.isEmpty())
                person.name = name;
        }
        person.email = CalendarPerson::emailOf(text(icalproperty_get_attendee(attendee)));
        // An attendee without a readable address is never the user.
        person.isMe = person.email && myAddresses.contains(*person.email);
        people.append(std::move(person));
    }
    event.setPeople(std::move(people));
    if (icalproperty *url = icalcomponent_get_first_property(vevent, ICAL_URL_PROPERTY)) {
        const QUrl link(text(icalproperty_get_url(url)));
        if (link.isValid() && !link.isEmpty())
            event.url = link;
    }
    return event;
}

QList<CalendarEvent> eventsIn(icalcomponent *calendar, const QDateTime &from, const QDateTime &to,
                              const QString &idPrefix, const QSet<QString> &myAddresses)
{
    QList<CalendarEvent> found;
    // Occurrences moved or changed on their own stand in for the rule's.
    QHash<QString, QList<icaltimetype>> replaced;
    // A pass of its own, since a replacement may stand before or after the repeating event it
    // belongs to. RECURRENCE-ID holds the time the occurrence had under the rule, not its new one.
    for (icalcomponent *vevent = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); vevent;
         vevent = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        const icaltimetype recurrenceID = icalcomponent_get_recurrenceid(vevent);
        if (!icaltime_is_null_time(recurrenceID))
            replaced[text(icalcomponent_get_uid(vevent))].append(recurrenceID);
    }
    for (icalcomponent *vevent = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); vevent;
         vevent = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        const QString uid = text(icalcomponent_get_uid(vevent));
        const QString id = idPrefix + uid;
        const icaltimetype dtstart = icalcomponent_get_dtstart(vevent);
        const std::optional<QDateTime> start = instantOf(dtstart);
        if (!start)
            continue;
        const qint64 length = lengthOf(vevent, dtstart, *start);
        icalproperty *rrule = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY);
        // Single events and replacements are placed at their own start; a replacement isn't
        // expanded even if it carries a rule.
        if (!rrule || !icaltime_is_null_time(icalcomponent_get_recurrenceid(vevent))) {
            if (overlaps(*start, start->addSecs(length), from, to))
                found.append(eventOf(vevent, id, *start, start->addSecs(length), myAddresses));
            continue;
        }
        // Replaced occurrences and exception dates are left out in the same way; the replacement
        // is added by its own component.
        QList<icaltimetype> skipped = replaced.value(uid);
        for (icalproperty *exdate = icalcomponent_get_first_property(vevent, ICAL_EXDATE_PROPERTY); exdate;
             exdate = icalcomponent_get_next_property(vevent, ICAL_EXDATE_PROPERTY))
            skipped.append(icalproperty_get_exdate(exdate));
        const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
        icalrecur_iterator *walk = icalrecur_iterator_new(rule, dtstart);
        if (!walk)
            continue;
        // Without a count the walk may begin at the window: an endless rule from long ago costs nothing.
        const QDateTime earliest = from.addSecs(-length);
        // Starting one event length early catches what is already running: for a window from 09:00
        // and events of two hours, the walk begins at 07:00 and finds the one from 08:00 to 10:00.
        // A rule with a count has to be walked from its first occurrence, or the count would be
        // wrong.
        if (rule.count == 0 && earliest > *start)
            icalrecur_iterator_set_start(walk, wallClockAt(earliest, dtstart));
        // Skipped occurrences and those before the window use up steps too.
        for (int step = 0; step < kMaxRecurrenceSteps; ++step) {
            icaltimetype next = icalrecur_iterator_next(walk);
            if (icaltime_is_null_time(next))
                break;
            // Gives the occurrence the zone and form of DTSTART, so that instantOf reads both by
            // the same rule.
            next.zone = dtstart.zone;
            next.is_date = dtstart.is_date;
            const std::optional<QDateTime> occurrence = instantOf(next);
            // Occurrences come in rising order, so the first one at or past the window's end
            // finishes the walk.
            if (!occurrence || *occurrence >= to)
                break;
            const auto isSkipped = [&](const icaltimetype &time) { return sameWallClock(time, next); };
            if (std::any_of(skipped.cbegin(), skipped.cend(), isSkipped))
                continue;
            if (overlaps(*occurrence, occurrence->addSecs(length), from, to))
                found.append(eventOf(vevent, id, *occurrence, occurrence->addSecs(length), myAddresses));
        }
        // The exits from the loop are breaks, so each walk gets here and is freed.
        icalrecur_iterator_free(walk);
    }
    return found;
}

// Compares the UID byte for byte and without any prefix; components that have no UID are passed
// over.
bool holdsEvent(icalcomponent *calendar, const QString &uid)
{
    const QByteArray wanted = uid.toUtf8();
    for (icalcomponent *vevent = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); vevent;
         vevent = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        const char *own = icalcomponent_get_uid(vevent);
        if (own && wanted == own)
            return true;
    }
    return false;
}

icalcomponent *veventFor(const EventDraft &draft, const QString &uid, icaltimezone **zone)
{
    *zone = nullptr;
    icalcomponent *vevent = icalcomponent_new_vevent();
    icalcomponent_set_uid(vevent, uid.toUtf8().constData());
    const time_t now = QDateTime::currentSecsSinceEpoch();
    icalcomponent_set_dtstamp(vevent, icaltime_from_timet_with_zone(now, 0, icaltimezone_get_utc_timezone()));
    icalcomponent_set_summary(vevent, draft.title.toUtf8().constData());
    if (!draft.notes.isEmpty())
        icalcomponent_set_description(vevent, draft.notes.toUtf8().constData());
    if (draft.url)
        icalcomponent_add_property(vevent, icalproperty_new_url(draft.url->toString().toUtf8().constData()));
    // An end before the start is pulled up to it: 14:00 to 13:00 becomes an instant at 14:00.
    const QDateTime end = std::max(draft.start, draft.end);
    if (draft.allDay) {
        // The user's days, from the start's up to the end's, which is not one of them (as iCalendar's DTEND is
        // not): a chip's day runs from 09:00 to 09:00 the next day, and the sheet shows the end as a date only,
        // so the end's time of day never adds a day. Every draft covers its first day at least.
        const QDate first = draft.start.toLocalTime().date();
        // From 09:00 on 10 March to 09:00 on 11 March gives DTSTART 10 and DTEND 11. If both fall
        // on 10 March, DTEND still becomes 11.
        const QDate after = std::max(end.toLocalTime().date(), first.addDays(1));
        // Starting from libical's null date marks the value as a date without a time.
        const auto dateOf = [](const QDate &day) {
            icaltimetype value = icaltime_null_date();
            value.year = day.year();
            value.month = day.month();
            value.day = day.day();
            return value;
        };
        icalcomponent_set_dtstart(vevent, dateOf(first));
        icalcomponent_set_dtend(vevent, dateOf(after));
        return vevent;
    }
    const QByteArray zoneID = draft.timeZone.isValid() ? draft.timeZone.id() : QByteArray();
    icaltimezone *written = nullptr;
    // UTC skips the look-up, so `zone` stays null and the caller has no definition to add.
    if (!zoneID.isEmpty() && zoneID != "UTC" && zoneID != "Etc/UTC")
        written = icaltimezone_get_builtin_timezone(zoneID.constData());
    // A zone libical doesn't know falls back to UTC: the instant stays the same, only the zone it
    // is written in differs.
    if (written)
        *zone = written;
    else
        written = icaltimezone_get_utc_timezone();
    icalcomponent_set_dtstart(vevent, zonedTime(draft.start, written));
    icalcomponent_set_dtend(vevent, zonedTime(end, written));
    return vevent;
}

} // namespace ICalMapping
