#pragma once

#include <QLoggingCategory>

// The AI layer's log: every failure it catches and lets pass leaves one line here ("velt.ai").
Q_DECLARE_LOGGING_CATEGORY(lcAI)
