#pragma once

#include "Platform/Error.h"

#include <QString>

// The meeting recorder's error: a capture, a call tap or a join that could not go on, with the sentence the
// user reads unchanged.
// Thread: immutable, any thread. Failure: making one never fails.
class RecordingError : public VeltError {
public:
    enum class Kind {
        unavailable,      // the sentence says what is missing
        microphoneDenied, // the desktop refused the microphone (only a fake capture says so on Linux)
    };

    // `sentence` is complete and shown as it is.
    static RecordingError unavailable(QString sentence, QString details = {});
    static RecordingError microphoneDenied(QString details = {});

    Kind kind() const { return m_kind; }

    // The sentences the media layer raises itself.
    static QString noAudioToSave();       // "There's no audio to save."
    static QString couldNotPrepareAudio(); // "Velt couldn't prepare the audio file."

private:
    RecordingError(Kind kind, QString sentence, QString details);

    Kind m_kind;
};
