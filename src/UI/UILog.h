#pragma once

#include <QLoggingCategory>

// The window layer's log: every failure it catches and lets pass leaves one line here ("velt.ui").
Q_DECLARE_LOGGING_CATEGORY(lcUI)
