#pragma once

#include <QLoggingCategory>

// The storage layer's log: every failure it catches and lets pass leaves one line here ("velt.storage").
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
