/*
 * Defines the one log category object that the header declares.
 */
#include "Export/ExportLog.h"

Q_LOGGING_CATEGORY(lcExport, "velt.export")
