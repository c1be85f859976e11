/*
 * Builds the recorder's errors through named makers over a private constructor, so that a kind
 * always comes with its sentence: the caller's own for `unavailable`, a fixed one for
 * `microphoneDenied`.
 */
#include "Media/RecordingError.h"

RecordingError::RecordingError(Kind kind, QString sentence, QString details)
    : VeltError(std::move(sentence), std::move(details)), m_kind(kind)
{
}

RecordingError RecordingError::unavailable(QString sentence, QString details)
{
    return RecordingError(Kind::unavailable, std::move(sentence), std::move(details));
}

RecordingError RecordingError::microphoneDenied(QString details)
{
    return RecordingError(Kind::microphoneDenied,
                          QStringLiteral("Velt can't use the microphone. Allow it in the desktop's privacy settings, "
                                         "then try again."),
                          std::move(details));
}

// Gives only the text; whoever raises it chooses the kind and the details.
QString RecordingError::noAudioToSave() { return QStringLiteral("There's no audio to save."); }

QString RecordingError::couldNotPrepareAudio() { return QStringLiteral("Velt couldn't prepare the audio file."); }
