#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <vector>

// Small audio files made and read by ffmpeg, the tool people check audio with: tones in the chunks' own
// format (AAC, 32 kHz mono, in an .m4a) and the samples of any file, for tests of what our code writes.
namespace ToneFiles {

inline bool haveFfmpeg() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

inline bool runFfmpeg(const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    if (!process.waitForFinished(120000))
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A sine of `frequency` Hz for `seconds` at `amplitude` (0 to 1), as a chunk writer would make it.
inline bool makeTone(const QString &path, double seconds, int frequency, double amplitude = 0.25)
{
    return runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t):s=32000:d=%3").arg(amplitude).arg(frequency).arg(seconds),
                      QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                      QStringLiteral("-b:a"), QStringLiteral("48k"), QStringLiteral("-f"), QStringLiteral("ipod"), path});
}

// A chunk a crash cut short: a tone written in fragments of a second, as a recorder does while a chunk is open,
// with the file ending inside the header of the fragment after `seconds`; it reads as about `seconds` of audio
// (fragments end on whole encoded frames, so within half a second).
inline bool makeCutTone(const QString &path, double seconds, int frequency)
{
    const QString whole = path + QStringLiteral(".whole.m4a");
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("aevalsrc=0.25*sin(2*PI*%1*t):s=32000:d=%2").arg(frequency).arg(seconds + 1),
                    QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                    QStringLiteral("-b:a"), QStringLiteral("48k"), QStringLiteral("-movflags"),
                    QStringLiteral("frag_keyframe+empty_moov+default_base_moof"), QStringLiteral("-frag_duration"),
                    QStringLiteral("1000000"), QStringLiteral("-f"), QStringLiteral("mp4"), whole}))
        return false;
    QFile in(whole);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(whole);
    // The last fragment's "moof" box (its name 4 bytes past its start) is cut part-way through.
    const qsizetype last = bytes.lastIndexOf("moof") - 4;
    if (last <= 0)
        return false;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes.left(last + 20)) > 0;
}

// The file's audio as 32 kHz mono floats; empty when ffmpeg can't read it.
inline std::vector<float> samplesOf(const QString &path)
{
    QByteArray raw;
    if (!runFfmpeg({QStringLiteral("-i"), path, QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                    QStringLiteral("32000"), QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")},
                   &raw))
        return {};
    std::vector<float> samples(size_t(raw.size()) / sizeof(float));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

inline double secondsOf(const std::vector<float> &samples) { return double(samples.size()) / 32000.0; }

// The frequency of the tone between `from` and `to` seconds, by counting upward zero crossings.
inline double frequencyBetween(const std::vector<float> &samples, double from, double to)
{
    const size_t begin = size_t(from * 32000), end = std::min(samples.size(), size_t(to * 32000));
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return end > begin ? crossings / (double(end - begin) / 32000.0) : 0;
}

// The level between `from` and `to` seconds as its root mean square (a sine of amplitude a gives a / sqrt 2);
// unlike the peak, it stays put through the noise a lossy encoding adds.
inline double levelBetween(const std::vector<float> &samples, double from, double to)
{
    const size_t begin = size_t(from * 32000), end = std::min(samples.size(), size_t(to * 32000));
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
}

} // namespace ToneFiles
