#pragma once

#include <QLoggingCategory>

// The index layer's log: background index work never reports to the user, it writes one line here.
Q_DECLARE_LOGGING_CATEGORY(lcIndex)
