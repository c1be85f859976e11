/*
 * Defines the log category once, for every user of its header.
 */
#include "UI/UILog.h"

Q_LOGGING_CATEGORY(lcUI, "velt.ui")
