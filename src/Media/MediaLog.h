#pragma once

#include <QLoggingCategory>

// The media layer's log: every failure it catches and lets pass leaves one line here ("velt.media").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
