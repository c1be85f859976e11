#include "App/Core/AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "velt.app")
