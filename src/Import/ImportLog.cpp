#include "Import/ImportLog.h"

Q_LOGGING_CATEGORY(lcImport, "velt.import")
