#pragma once

#include <QLoggingCategory>

// The window layer's log: every failure it catches and lets pass leaves one line here ("velt.ui").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcUI)
