#pragma once

#include "Platform/LinuxWordings.h"

#include <QString>

// The words of the record button and the bottom bar's recording indicator.
// Thread: any (constants). Failure: none.
namespace RecordingViewTexts {

inline QString record() { return QStringLiteral("Record"); }
inline QString stopRecording() { return QStringLiteral("Stop Recording"); }
inline QString recordHelp()
{
    return QStringLiteral("Record the meeting into this note ") + LinuxWordings::recordShortcut();
}
inline QString stopHelp() { return QStringLiteral("Stop recording ") + LinuxWordings::recordShortcut(); }
// The button while the recorder is busy elsewhere: starting, finishing, or recording another page.
inline QString busyHelp(const QString &title)
{
    return QStringLiteral("Recording into “%1”. Stop it in the bottom bar.").arg(title);
}
inline QString anotherNote() { return QStringLiteral("another note"); }

inline QString starting() { return QStringLiteral("Starting the recording…"); }
inline QString finishing() { return QStringLiteral("Finishing the recording…"); }
inline QString stop() { return QStringLiteral("Stop"); }
inline QString showTranscript() { return QStringLiteral("Show transcript"); }
inline QString showTranscriptHelp() { return QStringLiteral("Opens the live transcript in its own window"); }
inline QString listening() { return QStringLiteral("Recording, Velt is listening"); }
inline QString callAudioSilent()
{
    return QStringLiteral("Velt can't hear the call audio. Your voice is still recording. Try switching sound output "
                          "to %1 or wired headphones.")
        .arg(LinuxWordings::computerSpeakers());
}
// The recording row's help: the recorded page by its title, or just "Recording" when it has none.
inline QString recordingInto(const QString &title)
{
    return title.isEmpty() ? QStringLiteral("Recording") : QStringLiteral("Recording into “%1”").arg(title);
}
inline QString close() { return QStringLiteral("Close"); }
inline QString microphoneMeterHelp() { return QStringLiteral("Your microphone"); }
inline QString callMeterHelp() { return QStringLiteral("The call's sound"); }

} // namespace RecordingViewTexts
