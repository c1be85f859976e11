/*
 * Reads e-mail addresses out of calendar addresses and keeps an event's attendee lists in step.
 */
#include "Calendar/CalendarEvent.h"

std::optional<QString> CalendarPerson::emailOf(const QString &calendarAddress)
{
    static const QString scheme = QStringLiteral("mailto:");
    if (!calendarAddress.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    return calendarAddress.mid(scheme.size()).toLower();
}

// Replaces all three lists together; setting people directly would leave the other two stale.
void CalendarEvent::setPeople(QList<CalendarPerson> attendees)
{
    attendeeEmails.clear();
    attendeeNames.clear();
    for (const CalendarPerson &person : attendees) {
        if (person.email)
            attendeeEmails.append(*person.email);
        if (person.name)
            attendeeNames.append(*person.name);
    }
    // Moved last, because the loop above still reads the attendees.
    people = std::move(attendees);
}
