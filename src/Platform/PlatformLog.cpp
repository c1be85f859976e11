#include "Platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "velt.platform")
