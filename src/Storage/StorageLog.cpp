/*
 * Defines both log categories; timing lines below warning level start disabled.
 */
#include "Storage/StorageLog.h"

Q_LOGGING_CATEGORY(lcStorage, "velt.storage")
Q_LOGGING_CATEGORY(lcTiming, "velt.timing", QtWarningMsg)
