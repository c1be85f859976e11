#pragma once

#include <QLoggingCategory>

// Speech recognition's log ("velt.media.speech"): every failure it catches and lets pass leaves one line here.
// Thread: any thread may log. Failure: logging never fails.
Q_DECLARE_LOGGING_CATEGORY(lcSpeech)
