#pragma once

#include <QLoggingCategory>

// The advice layer's log: every failure it catches and lets pass leaves one line here ("velt.advice").
Q_DECLARE_LOGGING_CATEGORY(lcAdvice)
