#pragma once

#include <QLoggingCategory>

// The platform layer's log: every failure it catches and lets pass leaves one line here ("velt.platform").
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
