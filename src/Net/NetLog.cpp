/*
 * Defines the logging category object that the header declares.
 */
#include "Net/NetLog.h"

Q_LOGGING_CATEGORY(lcNet, "velt.net")
