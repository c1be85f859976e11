/*
 * Defines the one logging category that the speech code shares.
 */
#include "Media/Speech/SpeechLog.h"

Q_LOGGING_CATEGORY(lcSpeech, "velt.media.speech")
