#include "App/Core/AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "velt.app")
Q_LOGGING_CATEGORY(lcMigration, "velt.app.migration")
