/*
 * Defines the logging category declared for the index layer.
 */
#include "Index/IndexLog.h"

Q_LOGGING_CATEGORY(lcIndex, "velt.index")
