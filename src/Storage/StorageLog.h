#pragma once

#include <QLoggingCategory>

// The storage layer's log: every failure it catches and lets pass leaves one line here ("velt.storage").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
// How long loading takes, one line per event ("velt.timing"); silent unless QT_LOGGING_RULES turns it on,
// so that a benchmark or a user with a large library can see when it is listed and when adoption ends.
Q_DECLARE_LOGGING_CATEGORY(lcTiming)
