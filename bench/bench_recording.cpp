// Recording's sound path against FFmpeg's own command line, side by side in one run: the two chunk writers
// encoding an hour of 48 kHz stereo each into one-minute AAC chunks, against two `ffmpeg -f segment`
// processes making the same chunks from the same samples. Exits non-zero when a ratio misses its target.

#include "BenchFigures.h"

#include "Media/ChunkWriter.h"
#include "Platform/Clock.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr int rate = 48000;
constexpr int channels = 2;
constexpr int blockFrames = rate / 20; // the server's 50 ms blocks

// A tone with a slow sweep and some noise, so the encoder has real work; the same for both sides of the race.
std::vector<float> block(qint64 index)
{
    std::vector<float> samples(size_t(blockFrames * channels));
    std::minstd_rand noise{uint32_t(index) + 1};
    for (int i = 0; i < blockFrames; ++i) {
        const double t = double(index * blockFrames + i) / rate;
        const float s = float(0.3 * std::sin(2 * M_PI * (300 + 50 * std::sin(t / 7)) * t) + 0.02 * (noise() % 1000 / 500.0 - 1));
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = s;
    }
    return samples;
}

double ours(const QString &folder, int minutes)
{
    QElapsedTimer timer;
    timer.start();
    ChunkWriter mic(Clock::system(), QStringLiteral("mic")), call(Clock::system(), QStringLiteral("call"));
    const qint64 perMinute = qint64(rate) * 60 / blockFrames;
    QList<QFuture<std::optional<ChunkWriter::Closed>>> closing;
    for (int minute = 0; minute < minutes; ++minute) {
        closing << mic.rotate(QStringLiteral("%1/mic-%2.m4a").arg(folder).arg(minute))
                << call.rotate(QStringLiteral("%1/call-%2.m4a").arg(folder).arg(minute));
        for (qint64 b = 0; b < perMinute; ++b) {
            const auto samples = block(minute * perMinute + b);
            const AudioBuffer buffer{samples.data(), blockFrames, channels, rate};
            mic.write(buffer);
            call.write(buffer);
        }
    }
    closing << mic.rotate(std::nullopt) << call.rotate(std::nullopt);
    for (auto &f : closing)
        f.waitForFinished();
    return BenchFigures::msSince(timer);
}

double floorFfmpeg(const QString &folder, int minutes)
{
    QElapsedTimer timer;
    timer.start();
    QList<QProcess *> encoders;
    for (const char *side : {"mic", "call"}) {
        auto *ffmpeg = new QProcess;
        ffmpeg->start(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
                       QString::number(rate), QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-i"), QStringLiteral("pipe:0"),
                       QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("32000"), QStringLiteral("-c:a"),
                       QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("48k"), QStringLiteral("-f"), QStringLiteral("segment"),
                       QStringLiteral("-segment_time"), QStringLiteral("60"), QStringLiteral("-segment_format"), QStringLiteral("ipod"),
                       QStringLiteral("%1/%2-%d.m4a").arg(folder, QLatin1String(side))});
        ffmpeg->waitForStarted();
        encoders << ffmpeg;
    }
    const qint64 blocks = qint64(rate) * 60 * minutes / blockFrames;
    for (qint64 b = 0; b < blocks; ++b) {
        const auto samples = block(b);
        const QByteArray bytes(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)));
        for (QProcess *ffmpeg : encoders) {
            ffmpeg->write(bytes);
            while (ffmpeg->bytesToWrite() > (1 << 20))
                ffmpeg->waitForBytesWritten(-1);
        }
    }
    for (QProcess *ffmpeg : encoders) {
        ffmpeg->closeWriteChannel();
        ffmpeg->waitForFinished(-1);
        delete ffmpeg;
    }
    return BenchFigures::msSince(timer);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = BenchFigures::quickMode(argc, argv) ? 5 : 60;
    QTemporaryDir a, b;
    const double floorMs = floorFfmpeg(a.path(), minutes);
    const double oursMs = ours(b.path(), minutes);
    const double ratio = oursMs / floorMs;
    std::printf("%d minutes of 48 kHz stereo through both writers: %.0f ms; ffmpeg -f segment: %.0f ms; ratio %.2f (target <= 1.30)\n",
                minutes, oursMs, floorMs, ratio);
    std::printf("CPU per recorded minute against parecord into ffmpeg: not measured here\n");
    return ratio <= 1.3 ? 0 : 1;
}
