/*
 * Starts the desktop store and settles on it or on the file store once it has reported whether it
 * lists a calendar. Both stores are children of the owner, so whoever receives the pointer doesn't
 * delete it. The continuation holds the clock by reference, so the clock must outlive the wait.
 */
#include "Calendar/CalendarStoreChoice.h"

#include "Calendar/CalendarLog.h"
#include "Calendar/EDSCalendarStore.h"
#include "Calendar/ICSCalendarStore.h"

QFuture<CalendarStore *> CalendarStoreChoice::choose(Clock &clock, const QString &supportFolder, QObject *owner)
{
    auto *desktop = new EDSCalendarStore(clock, owner);
    return desktop->start().then([desktop, &clock, supportFolder, owner](bool listsACalendar) -> CalendarStore * {
        if (listsACalendar) {
            qCInfo(lcCalendar) << "the calendar is the desktop's";
            return desktop;
        }
        // Called from within the store's own delivery, so it goes once that has returned.
        desktop->deleteLater();
        qCInfo(lcCalendar) << "the desktop lists no calendar: the calendar is our own file in" << supportFolder;
        return new ICSCalendarStore(clock, supportFolder, owner);
    });
}
