#pragma once

#include "Calendar/CalendarEvent.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

struct icalcomponent_impl;
struct icaltimetype;
struct _icaltimezone;

// iCalendar components read into events and drafts written as components, the same for our own file and for
// the desktop's calendar (whose components are libical's underneath).
// Thread: any; libical's zone table is not guarded, so one thread at a time. Failure: none; what can't be read
// is left out.
namespace ICalMapping {

// An instant: a zoned or UTC time as written, a date or a floating time in the user's zone; none for no time.
std::optional<QDateTime> instantOf(const icaltimetype &time);

// One event from a VEVENT. `isMe` names the addresses that are the user's.
CalendarEvent eventOf(icalcomponent_impl *vevent, const QString &id, const QDateTime &start, const QDateTime &end,
                      const QSet<QString> &myAddresses);

// The occurrences of a VCALENDAR's events that overlap the window, by UID. However far the rules reach, the
// walk stops at the window's end and after a bounded number of steps per event.
QList<CalendarEvent> eventsIn(icalcomponent_impl *calendar, const QDateTime &from, const QDateTime &to);

// Whether the VCALENDAR holds an event with that UID.
bool holdsEvent(icalcomponent_impl *calendar, const QString &uid);

// A new VEVENT for the draft under `uid` (the caller owns it): timed drafts in the draft's zone, which is
// returned in `zone` (none for UTC and all-day drafts, whose dates are the user's days).
icalcomponent_impl *veventFor(const EventDraft &draft, const QString &uid, _icaltimezone **zone);

// Whether an occurrence is in the window: it overlaps it, or it is an instant inside it.
bool overlaps(const QDateTime &start, const QDateTime &end, const QDateTime &from, const QDateTime &to);

// The most steps a recurrence walk takes for one event.
inline constexpr int kMaxRecurrenceSteps = 100'000;

} // namespace ICalMapping
