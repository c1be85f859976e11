#pragma once

#include <QLoggingCategory>

// The Markdown layer's log: every failure it catches and lets pass leaves one line here ("velt.markdown").
Q_DECLARE_LOGGING_CATEGORY(lcMarkdown)
