#pragma once

#include "Media/AudioFiles.h"
#include "Media/Speech/SpeechAudio.h"
#include "Platform/Error.h"

#include <QString>
#include <QVector>

// A chunk file as the application's own readers take it: the joiner (which also gives the kept recording) and
// the transcriber's reader.
namespace ChunkReading {

// Seconds of sound the joiner decodes from `file` into `scratch`, none when it gives no audio.
inline double joinedSeconds(const QString &file, const QString &scratch)
{
    try {
        AudioFiles::compose({file}, scratch, true).waitForFinished();
    } catch (...) {
        return 0;
    }
    return AudioFiles::duration(scratch).value_or(0);
}

// The samples the transcriber reads from `file` (16 kHz mono), none when it can't read it.
inline QVector<qint16> transcribed(const QString &file)
{
    QVector<qint16> samples;
    try {
        readSpeechAudio(file, [&](const qint16 *data, qsizetype count) { samples.append(QVector<qint16>(data, data + count)); });
    } catch (const VeltError &) {
        return {};
    }
    return samples;
}

inline double transcribedSeconds(const QString &file) { return double(transcribed(file).size()) / 16000; }

} // namespace ChunkReading
