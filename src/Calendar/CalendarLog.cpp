/*
 * Defines the logging category that the calendar code's messages go through.
 */
#include "Calendar/CalendarLog.h"

Q_LOGGING_CATEGORY(lcCalendar, "velt.calendar")
