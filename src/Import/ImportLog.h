#pragma once

#include <QLoggingCategory>

// The import layer's log: every failure it catches and lets pass leaves one line here ("velt.import").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcImport)
