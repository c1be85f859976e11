/*
 * Defines the three log categories that the platform layer writes to.
 */
#include "Platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "velt.platform")
Q_LOGGING_CATEGORY(lcSecrets, "velt.platform.secrets")
Q_LOGGING_CATEGORY(lcInstance, "velt.platform.instance")
