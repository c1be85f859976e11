#pragma once

#include <QLoggingCategory>

// The model layer's log: every failure it catches and lets pass leaves one line here ("velt.app").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
// The takeover of an earlier product's settings, secrets and library folder ("velt.app.migration").
Q_DECLARE_LOGGING_CATEGORY(lcMigration)
