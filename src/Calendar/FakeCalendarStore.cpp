/*
 * Answers calls at once from public fields, so a test sets the fields first and then gets futures
 * that are already finished. Saved drafts go into their own map and do not turn up in events(),
 * which reads only `upcoming`.
 */
#include "Calendar/FakeCalendarStore.h"

#include "Calendar/CalendarError.h"

QFuture<bool> FakeCalendarStore::requestEventAccess()
{
    return CalendarFutures::ready(allowEvents);
}

QFuture<QString> FakeCalendarStore::save(const EventDraft &draft)
{
    if (!allowEvents)
        return CalendarFutures::failed<QString>(std::make_exception_ptr(CalendarError::noAccess()));
    // Numbered from the map's size: with two drafts saved, the third becomes "evt-3".
    const QString id = QStringLiteral("evt-%1").arg(saved.size() + 1);
    saved.insert(id, draft);
    return CalendarFutures::ready(id);
}

QFuture<bool> FakeCalendarStore::eventExists(const QString &id)
{
    return CalendarFutures::ready(saved.contains(id));
}

QFuture<QList<CalendarEvent>> FakeCalendarStore::events(const QDateTime &from, const QDateTime &to)
{
    QList<CalendarEvent> inWindow;
    for (const CalendarEvent &event : upcoming)
        if (event.start >= from && event.start < to)
            inWindow.append(event);
    return CalendarFutures::ready(inWindow);
}
