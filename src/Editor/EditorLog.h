#pragma once

#include <QLoggingCategory>

// The editor layer's log ("velt.editor"). Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
