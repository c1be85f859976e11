#pragma once

// Test speech made on the spot: flite says each phrase (voices "slt" and "rms"), sox trims its silences and
// joins the phrases with quiet room noise between them, so that each phrase's start is known to the sample.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVector>

namespace SpokenAudio {

struct Phrase {
    QString text;
    QString voice; // "slt" or "rms"
};

struct Made {
    QString path;          // 16 kHz mono 16-bit WAV
    QVector<double> starts; // seconds, one a phrase
    double length = 0;
};

inline bool toolsPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

inline QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

inline double seconds(const QString &wav)
{
    return run(QStringLiteral("soxi"), {QStringLiteral("-D"), wav}).trimmed().toDouble();
}

const QStringList wavForm{"-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer"};

// Quiet noise, as a room has: digital silence is no sound a microphone makes.
inline QString noise(const QDir &dir, const QString &name, double length)
{
    const QString path = dir.filePath(name);
    run(QStringLiteral("sox"), QStringList{"-n"} + wavForm
                                   + QStringList{path, "synth", QString::number(length), "whitenoise", "vol", "0.002"});
    return path;
}

// Gap, phrase, gap, phrase, …, gap.
inline Made make(const QDir &dir, const QString &name, const QVector<Phrase> &phrases, double gap)
{
    Made made;
    made.path = dir.filePath(name + QStringLiteral(".wav"));
    const QString quiet = noise(dir, name + QStringLiteral("-gap.wav"), gap);
    QStringList pieces{quiet};
    double at = gap;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        const QString said = dir.filePath(QStringLiteral("%1-%2-said.wav").arg(name).arg(i));
        const QString trimmed = dir.filePath(QStringLiteral("%1-%2.wav").arg(name).arg(i));
        run(QStringLiteral("flite"), {"-voice", phrases[i].voice, "-t", phrases[i].text, "-o", said});
        run(QStringLiteral("sox"), QStringList{said} + wavForm
                                       + QStringList{trimmed, "silence", "1", "0.02", "0.5%", "reverse", "silence",
                                                     "1", "0.02", "0.5%", "reverse"});
        made.starts << at;
        at += seconds(trimmed) + gap;
        pieces << trimmed << quiet;
    }
    run(QStringLiteral("sox"), pieces + QStringList{made.path});
    made.length = at;
    return made;
}

// The same sound `factor` times as loud: past full scale it clips, as an overdriven input does.
inline QString atVolume(const QString &wav, const QString &out, double factor)
{
    run(QStringLiteral("sox"), {wav, out, "vol", QString::number(factor)});
    return out;
}

// The recorder's chunk format: AAC at 32 kHz mono in an MPEG-4 file.
inline QString asChunk(const QString &wav, const QString &m4a)
{
    run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-i", wav, "-c:a", "aac", "-ar", "32000", "-ac", "1",
                                   "-b:a", "48k", m4a});
    return m4a;
}

} // namespace SpokenAudio
