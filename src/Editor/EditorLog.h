#pragma once

#include <QLoggingCategory>

// The editor layer's log ("velt.editor"; defined beside the controller that writes most of it).
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
