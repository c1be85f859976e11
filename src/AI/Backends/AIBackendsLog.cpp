/*
 * Defines the logging category that the back ends share, once for the program.
 */
#include "AI/Backends/AIBackendsLog.h"

Q_LOGGING_CATEGORY(lcAIBackends, "velt.ai.backends")
