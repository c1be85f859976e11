#pragma once

#include <QLoggingCategory>

// The export writers' log: every failure they catch and let pass leaves one line here ("velt.export").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcExport)
