/*
 * Holds the fixed sentences for an unavailable speech language and a refused permission; both tell
 * the user that recording goes on.
 */
#include "Media/Speech/SpeechTranscribing.h"

namespace SpeechProblems {

QString languageUnavailable()
{
    return QStringLiteral("Transcripts aren't available for this device's language yet. The audio still records.");
}

QString permissionDenied()
{
    return QStringLiteral("Velt can't make a transcript: allow speech recognition in your desktop's settings. "
                          "The audio still records.");
}

} // namespace SpeechProblems
