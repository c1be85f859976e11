/*
 * Defines the logging category that its header declares.
 */
#include "AI/AILog.h"

Q_LOGGING_CATEGORY(lcAI, "velt.ai")
