// Recording's sound path against FFmpeg's own command line, side by side in one run: the two chunk writers
// encoding an hour of 48 kHz stereo each into one-minute AAC chunks, against two `ffmpeg -f segment`
// processes making the same chunks from the same samples; and the processor time of a whole capture of
// both sides in real time on a private sound server, against `parecord` piped into `ffmpeg` recording the
// same two sources at the same time. Then the window while a recording runs in real time on that server, in
// 5 s chunks whose saves are slowed by 50 ms, with the bottom bar's indicator redrawing its meters ten times a
// second: the GUI thread's longest gap, less what the machine took from it, within a frame, and the raw gap within
// twice an idle thread's. Exits non-zero when a ratio misses its target.

#include "BenchFigures.h"
#include "GapMeter.h"
#include "OnePageLibrary.h"

#include "AI/Recording/RecordingController.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "Media/ChunkWriter.h"
#include "Media/LiveAudioCapture.h"
#include "Media/Speech/LiveTranscribing.h"
#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/Prefs.h"
#include "UI/Recording/RecordingIndicator.h"

#include "Support/PulseFixture.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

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

// The sample rate the server runs its outputs at, which both recorders take as it is: the line of `pactl info`
// that gives the default sample format, channels and rate ("… s16le 2ch 44100Hz").
int serverRate(const PulseFixture &pulse)
{
    const auto match = QRegularExpression(QStringLiteral("Default Sample \\w+: \\S+ \\d+ch (\\d+)Hz"))
                           .match(pulse.pactl({QStringLiteral("info")}));
    return match.hasMatch() ? match.captured(1).toInt() : 44100;
}

// One side as the command line records it: `parecord` for `seconds` into `ffmpeg`, under a shell.
QProcess *commandLineSide(const QString &device, int serverRate, int seconds, const QString &file)
{
    const QString pipeline = QStringLiteral("timeout -s INT %1 parecord --device=%2 --raw --format=float32le --rate=%3 --channels=2 "
                                            "--latency-msec=50 | ffmpeg -v error -y -f f32le -ar %3 -ac 2 -i pipe:0 -c:a aac -b:a 48k "
                                            "-ar 32000 -ac 1 -f ipod %4")
                                 .arg(seconds)
                                 .arg(device)
                                 .arg(serverRate)
                                 .arg(file);
    auto *shell = new QProcess;
    shell->start(QStringLiteral("bash"), {QStringLiteral("-c"), pipeline});
    shell->waitForStarted();
    return shell;
}

// The processor time (user and system) a process and all its descendants have spent so far, in
// milliseconds, from /proc: the shell, `timeout`, `parecord` and `ffmpeg` of one side.
double treeCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the command's name in parentheses: state is field 3, utime 14 and stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    double ms = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &child : children.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    ms += treeCpuMs(child.trimmed().toLongLong());
    }
    return ms;
}

struct CpuPerMinute {
    double oursMs = 0;  // per recorded minute
    double floorMs = 0; // per recorded minute
    bool measured = false;
};

// Both recorders at once on the same input, so a busy machine weighs on both alike. Each is charged what
// it spends while recording steadily, from a few seconds after both began to just before either ends, so
// neither's start-up (loading FFmpeg's libraries, connecting) passes for recording: our whole process (its
// sound thread, both writers, its main thread) against both pipelines' processes.
CpuPerMinute cpuPerRecordedMinute(int seconds, int warmUpSeconds)
{
    CpuPerMinute figures;
    PulseFixture pulse;
    if (!pulse.running()) {
        std::printf("no private sound server: %s\n", qPrintable(pulse.why()));
        return figures;
    }
    QTemporaryDir ourFolder, theirFolder;
    // Two sweeps over different ranges, so that both encoders have changing sound to code, as in a call.
    const int playSeconds = seconds + 10;
    pulse.play(pulse.tone(QStringLiteral("200-900"), playSeconds), QStringLiteral("call_out"));
    pulse.play(pulse.tone(QStringLiteral("300-1200"), playSeconds), QStringLiteral("mic_in"));

    LiveAudioCapture capture(Clock::system());
    QFuture<void> started = capture.start(ourFolder.path(), 60);
    const int rate = serverRate(pulse);
    // The pipelines run a little longer than the measure, so that they are still recording at its end.
    std::unique_ptr<QProcess> mic(commandLineSide(QStringLiteral("fake_mic"), rate, seconds + 3, theirFolder.filePath(QStringLiteral("mic.m4a"))));
    std::unique_ptr<QProcess> call(
        commandLineSide(QStringLiteral("call_out.monitor"), rate, seconds + 3, theirFolder.filePath(QStringLiteral("call.m4a"))));
    auto waitSeconds = [](int s) {
        QEventLoop loop;
        QTimer::singleShot(s * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    auto theirs = [&] { return treeCpuMs(mic->processId()) + treeCpuMs(call->processId()); };
    waitSeconds(warmUpSeconds);
    QElapsedTimer window;
    window.start();
    const double oursBefore = BenchFigures::processCpuMs();
    const double theirsBefore = theirs();
    waitSeconds(seconds - warmUpSeconds);
    const double oursSpent = BenchFigures::processCpuMs() - oursBefore;
    const double theirsSpent = theirs() - theirsBefore;
    const double minutes = BenchFigures::msSince(window) / 60000.0;

    QFuture<void> stopped = capture.stop();
    while (!stopped.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    for (QProcess *side : {mic.get(), call.get()})
        side->waitForFinished(-1);
    figures.oursMs = oursSpent / minutes;
    figures.floorMs = theirsSpent / minutes;
    figures.measured = started.isFinished() && theirsSpent > 0 && QFileInfo(theirFolder.filePath(QStringLiteral("mic.m4a"))).size() > 0 &&
                       QFileInfo(theirFolder.filePath(QStringLiteral("call.m4a"))).size() > 0 &&
                       QFileInfo(ourFolder.filePath(QStringLiteral("mic-0.m4a"))).size() > 0 &&
                       QFileInfo(ourFolder.filePath(QStringLiteral("call-0.m4a"))).size() > 0;
    return figures;
}

// The live capture in chunks of `seconds`, whatever length the recorder asks for, so that a short run holds
// many rotations and their saves.
class ShortChunks : public AudioCapture {
public:
    explicit ShortChunks(double seconds) : m_seconds(seconds) {}
    AudioLevels levels() const override { return m_live.levels(); }
    QFuture<void> start(const QString &folder, double) override
    {
        m_live.onChunk = onChunk;
        m_live.onCallAudioSilent = onCallAudioSilent;
        m_live.onBuffer = onBuffer;
        m_live.onMicrophoneProblem = onMicrophoneProblem;
        return m_live.start(folder, m_seconds);
    }
    QFuture<void> stop() override { return m_live.stop(); }
    void stopNow() override { m_live.stopNow(); }

private:
    double m_seconds;
    LiveAudioCapture m_live{Clock::system()};
};

// Every sync 50 ms slower, as on a busy disk: the manifest's saves and the chunks' syncs alike.
class SlowSyncs : public FileOps::Calls {
public:
    int fsync(int fd) override
    {
        QThread::msleep(50);
        return FileOps::Calls::fsync(fd);
    }
};

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

struct WindowGaps {
    GapMeters::Gaps gaps;
    int chunks = 0;
    bool measured = false;
};

// A recording into an open page as the user makes it, with the indicator on screen (offscreen), measured
// from the moment it records to just before Stop.
WindowGaps windowWhileRecording(int seconds)
{
    WindowGaps figures;
    PulseFixture pulse;
    if (!pulse.running()) {
        std::printf("no private sound server: %s\n", qPrintable(pulse.why()));
        return figures;
    }
    pulse.play(pulse.tone(QStringLiteral("200-900"), seconds + 15), QStringLiteral("call_out"));
    pulse.play(pulse.tone(QStringLiteral("300-1200"), seconds + 15), QStringLiteral("mic_in"));

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    onePageLibrary(root, QStringLiteral("Weekly call"));
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    prefs.set(QStringLiteral("recording.skipConsent"), true);
    AppModel model(root, nullptr, AppModelOptions{.watch = false, .loadSynchronously = true}, prefs, Clock::system());
    model.editor().openPageByID(QStringLiteral("p1"));

    SlowSyncs slow;
    FileOps::ScopedCalls slowed(slow);
    RecordingEffects effects;
    effects.makeCapture = [] { return std::make_unique<ShortChunks>(5); };
    effects.makeLive = []() -> std::unique_ptr<LiveTranscribing> { return nullptr; };
    effects.openTranscriptWindow = [] {};
    effects.storeRoot = dir.filePath(QStringLiteral("Recordings"));
    RecordingController recorder(model, model.services(), effects);
    RecordingIndicator indicator(model, recorder);
    indicator.resize(900, 32);
    indicator.show();

    recorder.requestStart();
    if (!waitFor([&] { return recorder.phase() == RecordingController::Phase::recording; }, 10000)) {
        std::printf("the recording didn't start\n");
        return figures;
    }
    GapMeters meters;
    meters.begin();
    runEvents(seconds * 1000);
    figures.gaps = meters.end();
    figures.chunks = int(recorder.chunks().size());
    static_cast<void>(recorder.stop());
    const bool stopped = waitFor([&] { return recorder.phase() == RecordingController::Phase::idle; }, 15000);
    recorder.settleStore();
    figures.measured = stopped && figures.chunks >= seconds / 5 - 1;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchFigures::TimedApplicationOf<QApplication> app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int minutes = quick ? 5 : 60;
    BenchFigures::Verdict verdict;
    QTemporaryDir a, b;
    const double floorMs = floorFfmpeg(a.path(), minutes);
    const double oursMs = ours(b.path(), minutes);
    std::printf("%d minutes of 48 kHz stereo through both writers: %.0f ms; ffmpeg -f segment: %.0f ms\n", minutes, oursMs, floorMs);
    verdict.atMost("both writers against ffmpeg -f segment", oursMs / floorMs, 1.3);

    const int seconds = quick ? 15 : 75;
    const CpuPerMinute cpu = cpuPerRecordedMinute(seconds, quick ? 3 : 5);
    if (verdict.holds("a real-time capture of both sides was measured", cpu.measured)) {
        std::printf("CPU per recorded minute of both sides, %d s in real time: ours %.0f ms; parecord into ffmpeg: %.0f ms\n", seconds,
                    cpu.oursMs, cpu.floorMs);
        verdict.atMost("CPU per recorded minute against parecord into ffmpeg", cpu.oursMs / cpu.floorMs, 1.5);
    }

    const int recordedSeconds = quick ? 12 : 40;
    const WindowGaps window = windowWhileRecording(recordedSeconds);
    if (verdict.holds("a recording in 5 s chunks ran with the window shown", window.measured)) {
        std::printf("GUI thread while recording %d s in real time (%d chunks of 5 s, 10 Hz meters, saves slowed 50 ms): "
                    "longest gap %.2f ms (%.2f ms less what the machine took), idle thread %.2f ms\n",
                    recordedSeconds, window.chunks, window.gaps.own, window.gaps.ownBeyondMachine, window.gaps.idle);
        verdict.atMost("GUI thread's longest gap less the machine's", window.gaps.ownBeyondMachine, 16.0, " ms");
        // Both raw: the idle thread's gap is what the machine did to any thread meanwhile.
        verdict.atMost("GUI thread's longest gap against an idle thread's",
                       window.gaps.own / std::max(window.gaps.idle, 1.0), 2.0);
    }
    return verdict.exitCode();
}
