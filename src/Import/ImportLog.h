#pragma once

#include <QLoggingCategory>

// The import layer's log: every failure it catches and lets pass leaves one line here ("velt.import"),
// never a token, a code or a page's text. Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcImport)
