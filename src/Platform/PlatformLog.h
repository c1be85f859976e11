#pragma once

#include <QLoggingCategory>

// The platform layer's log: every failure it catches and lets pass leaves one line here ("velt.platform"),
// or in the sub-category of the part that has one. Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
// The keyring behind the secrets ("velt.platform.secrets").
Q_DECLARE_LOGGING_CATEGORY(lcSecrets)
// The one running instance and its socket ("velt.platform.instance").
Q_DECLARE_LOGGING_CATEGORY(lcInstance)
