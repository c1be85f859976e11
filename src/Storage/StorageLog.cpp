#include "Storage/StorageLog.h"

Q_LOGGING_CATEGORY(lcStorage, "velt.storage")
