#pragma once

#include <QLoggingCategory>

// The network layer's log: every failure it catches and lets pass, and every request that got no reply,
// leaves one line here ("velt.net"). Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcNet)
