#pragma once

#include <QLoggingCategory>

// The AI back ends' log ("velt.ai.backends"): every failure they catch and let pass leaves one line here.
Q_DECLARE_LOGGING_CATEGORY(lcAIBackends)
