/*
 * Defines the log category object that the media code's warnings go through.
 */
#include "Media/MediaLog.h"

Q_LOGGING_CATEGORY(lcMedia, "velt.media")
