#pragma once

#include <QLoggingCategory>

// The index layer's log ("velt.index"): background index work never reports to the user, it writes one line
// here. Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcIndex)
