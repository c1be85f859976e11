#pragma once

#include <QLoggingCategory>

// The calendar layer's log: every failure it catches and lets pass leaves one line here ("velt.calendar").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcCalendar)
