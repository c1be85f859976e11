#pragma once

#include <QLoggingCategory>

// The export layer's log: every failure it catches and lets pass leaves one line here ("velt.export").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcExport)
