/*
 * Plays tones into a test sound server and checks the files and streams that a live capture of a
 * call makes from them. A typical test starts a PulseFixture, then a Recording, plays into the
 * call's output and the microphone's input, waits for the levels to rise and the players to end,
 * and stops. The chunk list and the files are read only after the stop. The helpers measure the
 * files with sox, ffmpeg and ffprobe and ask the server about its streams through pactl. Another
 * test drives CallAudioTap directly, to stop it at a chosen moment of a rebuild.
 */
#include "Media/CallAudioTap.h"
#include "Media/ChunkWriter.h"
#include "Media/LiveAudioCapture.h"
#include "Media/PulseSound.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"

#include "Support/PulseFixture.h"

#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <thread>

namespace {

// The exit code isn't looked at. A program that fails shows up as output its caller can't parse,
// which gives -1 in roughFrequencyOfWav and 0 in wavSeconds.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // sox's stat effect prints its report to stderr, so without merged channels
    // roughFrequencyOfWav would find nothing.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAll());
}

// sox reads no .m4a: ffmpeg decodes it for sox first.
QString decodedWav(const QString &file)
{
    const QString wav = file + QStringLiteral(".wav");
    // With -y ffmpeg overwrites an earlier .wav, so the same chunk can be decoded more than once.
    run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), file, wav});
    return wav;
}

// sox's rough frequency of a wav file after the given effects (a `trim`, say).
double roughFrequencyOfWav(const QString &wav, const QStringList &effects = {})
{
    // -n discards sox's audio output. The effects stand before stat, so that stat measures only
    // what they leave, such as one half after a trim.
    const QString stat = run(QStringLiteral("sox"), QStringList{wav, QStringLiteral("-n")} + effects + QStringList{QStringLiteral("stat")});
    static const QRegularExpression line(QStringLiteral("Rough\\s+frequency:\\s+(\\d+)"));
    const auto match = line.match(stat);
    // -1 lies outside each tolerance the tests use: for 440 Hz the difference is 441, far over 45.
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

double roughFrequency(const QString &file) { return roughFrequencyOfWav(decodedWav(file)); }

// The sound of a chunk with every quiet stretch cut out: what was played into it, end to end.
QString soundOnly(const QString &file)
{
    const QString sound = file + QStringLiteral(".sound.wav");
    // The first three values drop sound below 1% at the start. The negative count makes sox also
    // cut quiet stretches of 0.02 s or more further in, so a 1 s tone, a pause and another 1 s
    // tone leave about 2 s.
    run(QStringLiteral("sox"), {decodedWav(file), sound, QStringLiteral("silence"), QStringLiteral("1"), QStringLiteral("0.02"),
                                QStringLiteral("1%"), QStringLiteral("-1"), QStringLiteral("0.02"), QStringLiteral("1%")});
    return sound;
}

double wavSeconds(const QString &wav) { return run(QStringLiteral("soxi"), {QStringLiteral("-D"), wav}).trimmed().toDouble(); }

// The length ffprobe reads from the decoded stream.
double decodedSeconds(const QString &file)
{
    return run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                           QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file})
        .trimmed()
        .toDouble();
}

// A chunk file decoded to 32 kHz mono samples.
std::vector<float> decodedSamples(const QString &file)
{
    // Doesn't go through run(), because merged messages or a conversion from UTF-8 would corrupt
    // the binary samples on stdout.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-f"),
                                            QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                            QStringLiteral("32000"), QStringLiteral("-")});
    ffmpeg.waitForFinished(30000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // The division drops an incomplete last sample. One second is 32000 samples, or 128000 bytes.
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    // Copied instead of cast, since a byte buffer isn't promised to be aligned for floats.
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Seconds into the samples where the first loud one is; -1 when none is.
double firstLoud(const std::vector<float> &samples)
{
    // The rate matches the one decodedSamples asks for: sample 16000 gives 0.5 s. Anything up to
    // 0.1 counts as quiet.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.1f)
            return double(i) / 32000;
    return -1;
}

// Our streams on the server: the lines of `pactl list source-outputs` that name them.
QStringList ourSourceOutputs(const PulseFixture &pulse)
{
    // One stream can give several matching lines, so the tests check only whether the list is
    // empty.
    QStringList ours;
    for (const QString &line : pulse.pactl({QStringLiteral("list"), QStringLiteral("source-outputs")}).split(u'\n'))
        if (line.contains(QStringLiteral("Velt")))
            ours.append(line.trimmed());
    return ours;
}

// Finds the block of the stream named "Velt call audio" and returns the number of the source it
// listens to. The result is empty while there is no such stream, which can happen during a switch,
// so a test that expects a move has to poll.
QString ourCallStreamSource(const PulseFixture &pulse)
{
    const QString list = pulse.pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    for (const QString &block : list.split(QStringLiteral("Source Output #"))) {
        if (!block.contains(QStringLiteral("media.name = \"Velt call audio\"")))
            continue;
        const auto match = QRegularExpression(QStringLiteral("Source: (\\d+)")).match(block);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// The long list names a stream's source by number, so a source's name has to be turned into its
// index before the two can be compared.
QString sourceIndex(const PulseFixture &pulse, const QString &name)
{
    for (const QString &line : pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        // The size check passes over the empty piece that split leaves after the last line break.
        if (fields.size() > 1 && fields[1] == name)
            return fields[0];
    }
    return {};
}

// A capture of both sides into a folder of its own, keeping the chunks it hands over.
struct Recording {
    // Declared before capture, so the folder is removed only after the capture writing into it has
    // been destroyed.
    QTemporaryDir dir;
    LiveAudioCapture capture{Clock::system()};
    QList<RecordedChunk> chunks;

    Recording()
    {
        // The callback holds this, so a Recording has to stay where it was built.
        capture.onChunk = [this](const RecordedChunk &chunk) { chunks.append(chunk); };
    }

    // Each waits for the capture's answer and rethrows its failure; false when none came in time.
    bool start() { return answered(capture.start(dir.path(), 60)); }
    // The tests end within the first 60 s chunk, so that chunk is still open here, and they read
    // chunks only after this has returned true.
    bool stop() { return answered(capture.stop()); }

    QString file(const QString &name) const { return dir.filePath(name); }

private:
    static bool answered(QFuture<void> future)
    {
        // qWaitFor keeps the event loop running, so work queued to this thread can go on while the
        // test waits.
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 30000))
            return false;
        // The future has finished by now; the call is here to rethrow a stored failure.
        future.waitForFinished();
        return true;
    }
};

} // namespace

// Tests that need a server make their own PulseFixture and skip when it isn't running, so a
// changed default or a suspended output doesn't carry over to the next test.
class TestAudioCapture : public QObject {
    Q_OBJECT

private slots:
    void aToneOnEachSideComesBackInItsChunk()
    {
        PulseFixture pulse;
        if (!pulse.running())
            QSKIP(qPrintable(pulse.why()));
        Recording recording;
        QVERIFY(recording.start());

        // The two sides get different tones, so that swapped files would be noticed.
        QProcess *call = pulse.play(pulse.tone(440, 2), QStringLiteral("call_out"));
        QProcess *mic = pulse.play(pulse.tone(880, 2), QStringLiteral("mic_in"));
        // Both levels must be up in the same poll, which needs the two 2 s tones to overlap.
        QTRY_VERIFY_WITH_TIMEOUT(recording.capture.levels().mic > 0.1f && recording.capture.levels().call > 0.1f, 10000);
        // Stopping before the players end would cut the tones short in the files.
        QTRY_VERIFY_WITH_TIMEOUT(call->state() == QProcess::NotRunning && mic->state() == QProcess::NotRunning, 15000);

        QVERIFY(recording.stop());
        const QList<RecordedChunk> &chunks = recording.chunks;
        QCOMPARE(chunks.size(), 1);
        QCOMPARE(chunks[0].index, 0);
        QCOMPARE(chunks[0].offset, 0.0);
        QCOMPARE(chunks[0].mic, QStringLiteral("mic-0.m4a"));
        QCOMPARE(chunks[0].call, QStringLiteral("call-0.m4a"));
        for (const QString &name : {QStringLiteral("mic-0.m4a"), QStringLiteral("call-0.m4a")}) {
            const QString probe = run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                                  QStringLiteral("stream=codec_name,sample_rate,channels"),
                                                                  QStringLiteral("-of"), QStringLiteral("csv=p=0"), recording.file(name)});
            QCOMPARE(probe.trimmed(), QStringLiteral("aac,32000,1"));
        }
        const double call440 = roughFrequency(recording.file(QStringLiteral("call-0.m4a")));
        const double mic880 = roughFrequency(recording.file(QStringLiteral("mic-0.m4a")));
        // The accepted ranges, 395 to 485 Hz for the call and 790 to 970 Hz for the microphone,
        // don't overlap, so neither tone can pass for the other.
        QVERIFY2(std::abs(call440 - 440) < 45, qPrintable(QString::number(call440)));
        QVERIFY2(std::abs(mic880 - 880) < 90, qPrintable(QString::number(mic880)));
        QVERIFY(ourSourceOutputs(pulse).isEmpty());
    }

    void aNewDefaultOutputKeepsTheCallChunkGrowing()
    {
        PulseFixture pulse;
        if (!pulse.running())
            QSKIP(qPrintable(pulse.why()));
        Recording recording;
        QVERIFY(recording.start());
        QCOMPARE(ourCallStreamSource(pulse), sourceIndex(pulse, QStringLiteral("call_out.monitor")));

        QProcess *before = pulse.play(pulse.tone(440, 1), QStringLiteral("call_out"));
        QTRY_VERIFY_WITH_TIMEOUT(recording.capture.levels().call > 0.1f, 10000);
        // The first tone has to end before the default changes, or part of it would play while the
        // call side is moving.
        QTRY_VERIFY_WITH_TIMEOUT(before->state() == QProcess::NotRunning, 10000);
        pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("spare_out")});
        // Polls because the stream moves some time after pactl returns.
        QTRY_COMPARE_WITH_TIMEOUT(ourCallStreamSource(pulse), sourceIndex(pulse, QStringLiteral("spare_out.monitor")), 10000);
        // The level has to fall to 0 first. A level left over from the first tone would satisfy
        // the wait after the second one starts.
        QTRY_COMPARE(recording.capture.levels().call, 0.0f);
        QProcess *after = pulse.play(pulse.tone(1000, 1), QStringLiteral("spare_out"));
        QTRY_VERIFY_WITH_TIMEOUT(recording.capture.levels().call > 0.1f, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(after->state() == QProcess::NotRunning, 10000);
        QCOMPARE(ourCallStreamSource(pulse), sourceIndex(pulse, QStringLiteral("spare_out.monitor")));

        QVERIFY(recording.stop());
        const QList<RecordedChunk> &chunks = recording.chunks;
        QCOMPARE(chunks.size(), 1);
        QCOMPARE(chunks[0].call, QStringLiteral("call-0.m4a"));
        // Both sides listened for the same time, so the call file is as long as the microphone's: the
        // switch cost it no time, and both tones are in it, one after the other.
        const QString call = recording.file(QStringLiteral("call-0.m4a"));
        const double callSeconds = decodedSeconds(call);
        const double micSeconds = decodedSeconds(recording.file(QStringLiteral("mic-0.m4a")));
        QVERIFY2(std::abs(callSeconds - micSeconds) < 0.35, qPrintable(QStringLiteral("call %1 s, mic %2 s").arg(callSeconds).arg(micSeconds)));
        const QString sound = soundOnly(call);
        // Two tones of 1 s leave about 2 s of sound, so the middle falls where one gives way to
        // the other. Asking for more than 0.85 s per half means at least 1.7 s must have survived
        // the switch.
        const double half = wavSeconds(sound) / 2;
        QVERIFY2(half > 0.85, qPrintable(QStringLiteral("%1 s of tones").arg(2 * half)));
        // The first half must be near 440 Hz and the rest near 1000 Hz, so a lost tone or a
        // reversed order fails.
        const double first = roughFrequencyOfWav(sound, {QStringLiteral("trim"), QStringLiteral("0"), QString::number(half)});
        const double second = roughFrequencyOfWav(sound, {QStringLiteral("trim"), QString::number(half)});
        QVERIFY2(std::abs(first - 440) < 45 && std::abs(second - 1000) < 100, qPrintable(QStringLiteral("%1 Hz, then %2 Hz").arg(first).arg(second)));
    }

    void aSuspendedCallOutputKeepsTheCallSideOnTheRecordingsClock()
    {
        PulseFixture pulse;
        if (!pulse.running())
            QSKIP(qPrintable(pulse.why()));
        Recording recording;
        QVERIFY(recording.start());

        // The desktop suspends the idle output the call side listens to: for as long as a tone plays where
        // neither side hears it, the call side is given nothing at all.
        pulse.pactl({QStringLiteral("suspend-sink"), QStringLiteral("call_out"), QStringLiteral("1")});
        // Playing 9 s of sound is the timer for the pause, so the pause passes on the sound server
        // and not just in this process.
        QProcess *pause = pulse.play(pulse.tone(300, 9), QStringLiteral("spare_out"));
        QTRY_VERIFY_WITH_TIMEOUT(pause->state() == QProcess::NotRunning, 30000);
        pulse.pactl({QStringLiteral("suspend-sink"), QStringLiteral("call_out"), QStringLiteral("0")});
        // One beep that both sides hear at once.
        const QString beep = pulse.tone(1000, 0.4);
        QProcess *call = pulse.play(beep, QStringLiteral("call_out"));
        QProcess *mic = pulse.play(beep, QStringLiteral("mic_in"));
        QTRY_VERIFY_WITH_TIMEOUT(recording.capture.levels().mic > 0.1f && recording.capture.levels().call > 0.1f, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(call->state() == QProcess::NotRunning && mic->state() == QProcess::NotRunning, 15000);

        QVERIFY(recording.stop());
        QCOMPARE(recording.chunks.size(), 1);
        const RecordedChunk &chunk = recording.chunks[0];
        const std::vector<float> micSamples = decodedSamples(recording.file(QStringLiteral("mic-0.m4a")));
        const std::vector<float> callSamples = decodedSamples(recording.file(QStringLiteral("call-0.m4a")));
        const double micSeconds = double(micSamples.size()) / 32000, callSeconds = double(callSamples.size()) / 32000;
        const QString lengths = QStringLiteral("chunk %1 s, mic %2 s, call %3 s").arg(chunk.duration).arg(micSeconds).arg(callSeconds);
        QVERIFY2(chunk.duration > 9, qPrintable(lengths));
        // A call side that wrote only the samples it was given would come out about 9 s shorter
        // than the chunk.
        QVERIFY2(std::abs(micSeconds - chunk.duration) < 0.5 && std::abs(callSeconds - chunk.duration) < 0.5, qPrintable(lengths));
        const double micBeep = firstLoud(micSamples), callBeep = firstLoud(callSamples);
        const QString beeps = QStringLiteral("the beep at %1 s in the microphone's file, %2 s in the call's").arg(micBeep).arg(callBeep);
        // firstLoud gives -1 when no beep was recorded, which fails here. A time under 9 s would
        // mean that something loud got in during the pause.
        QVERIFY2(micBeep > 9 && callBeep > 9, qPrintable(beeps));
        // Both players start together, so a larger gap means the sides have drifted apart.
        QVERIFY2(std::abs(micBeep - callBeep) < 0.3, qPrintable(beeps));
    }

    void noServerMeansNoMicrophone()
    {
        Recording recording;
        const QByteArray previous = qgetenv("PULSE_SERVER");
        // Points the client at a socket path in the test's own folder where nothing listens.
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(recording.file(QStringLiteral("nobody-here"))));
        QString sentence;
        try {
            recording.start();
        } catch (const VeltError &error) {
            sentence = error.sentence();
        }
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the variable changed for the tests after it.
        qputenv("PULSE_SERVER", previous);
        QCOMPARE(sentence, QStringLiteral("No microphone is available."));
        // A start that fails must leave no chunk files behind.
        QCOMPARE(QDir(recording.dir.path()).entryList(QDir::Files), QStringList{});
    }

    void aMonitorAsTheDefaultSourceIsNoMicrophone()
    {
        PulseFixture pulse;
        if (!pulse.running())
            QSKIP(qPrintable(pulse.why()));
        // A monitor source carries what an output plays, so recording it as the microphone would
        // put the call on both sides.
        pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("call_out.monitor")});
        Recording recording;
        QVERIFY_THROWS_EXCEPTION(VeltError, recording.start());
        // The failed start must not leave a stream of either side on the server.
        QVERIFY(ourSourceOutputs(pulse).isEmpty());
    }

    void aRebuildThatOutlivesStopMakesNoStream()
    {
        PulseFixture pulse;
        if (!pulse.running())
            QSKIP(qPrintable(pulse.why()));
        PulseConnection connection;
        connection.connect(QStringLiteral("Velt"));
        // reached tells the test that the rebuild has arrived in the hook; released lets it go on.
        QSemaphore reached, released;
        // False at first, so that the tap.start() below passes through the hook without blocking.
        // It is atomic because the rebuild thread reads it.
        std::atomic<bool> hold{false};
        CallAudioTap tap(connection, {}, [&] {
            if (hold) {
                reached.release();
                released.acquire();
            }
        });
        tap.start();
        QVERIFY(tap.isStreaming());

        // A rebuild (a new default output, the silence check) has torn down and is about to build when the
        // user stops.
        hold = true;
        // Catches the VeltError inside the thread, since an exception leaving a std::thread's
        // function would end the program.
        std::thread rebuild([&] {
            tap.teardown();
            try {
                tap.build();
            } catch (const VeltError &) {
            }
        });
        // Without this wait stop() could run before the teardown, and the test would miss the
        // moment it is about.
        reached.acquire();
        tap.stop();
        // Only after stop() has returned may the build continue; it then has to notice the stop
        // and make no stream.
        released.release();
        // The thread uses this function's locals by reference, and the checks below need its build
        // to be over.
        rebuild.join();

        QVERIFY(!tap.isStreaming());
        QCOMPARE(ourSourceOutputs(pulse), QStringList{});
    }

    void aCallStreamThatCantStartSaysWhichStepAndTheServersNumber()
    {
        // The step is placed after "Velt couldn't", so callers must word it as a verb phrase. The
        // number 5 appears as "(error 5)".
        QCOMPARE(CallAudioTap::stepSentence(QStringLiteral("listen to the call audio"), 5),
                 QStringLiteral("Velt couldn't listen to the call audio (error 5)."));
    }
};

QTEST_GUILESS_MAIN(TestAudioCapture)
#include "tst_audiocapture.moc"
