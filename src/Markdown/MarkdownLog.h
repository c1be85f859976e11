#pragma once

#include <QLoggingCategory>

// The Markdown layer's log: every failure it catches and lets pass leaves one line here ("velt.markdown").
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcMarkdown)
