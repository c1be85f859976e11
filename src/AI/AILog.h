#pragma once

#include <QLoggingCategory>

// The assistant layer's log: every failure it catches and lets pass leaves one line here ("velt.ai").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcAI)
