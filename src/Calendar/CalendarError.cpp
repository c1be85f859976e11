/*
 * Builds calendar errors that pair a case with the sentence the user reads. The constructor is
 * private, so noAccess and noCalendar choose both together and the two can't disagree. Sentence
 * and details go to VeltError; only the case is kept here, for code that must tell the errors
 * apart.
 */
#include "Calendar/CalendarError.h"

CalendarError::CalendarError(Case errorCase, QString sentence, QString details)
    : VeltError(std::move(sentence), std::move(details)), m_case(errorCase)
{
}

QString CalendarError::noAccessSentence(const QString &what)
{
    return QStringLiteral("Velt can't reach your %1. Check that Evolution Data Server, your desktop's calendar "
                          "service, is running.")
        .arg(what);
}

QString CalendarError::noCalendarSentence()
{
    return QStringLiteral("There's no default calendar. Choose one in Evolution: a calendar's Properties ▸ Mark as "
                          "default calendar.");
}

CalendarError CalendarError::noAccess(const QString &what, QString details)
{
    return CalendarError(Case::noAccess, noAccessSentence(what), std::move(details));
}

CalendarError CalendarError::noCalendar(QString details)
{
    return CalendarError(Case::noCalendar, noCalendarSentence(), std::move(details));
}
