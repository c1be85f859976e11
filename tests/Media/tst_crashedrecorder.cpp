// Recorders killed by a signal in the middle of a chunk, each in a child process recording both sides through
// the real capture on a private sound server; what their open chunks hold is read as recovery would read it.
#include "Support/ChunkReading.h"
#include "Support/PulseFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <memory>

namespace {

// How much of the open chunk a crash may cost, per side.
constexpr double mostLost = 3.0;
// Seconds into the second chunk at which the recorders die.
constexpr double killsAt[] = {5, 17, 40};
constexpr double latestKill = 40;

// One recorder in its own process, killed by `signal` `into` seconds after its second chunk began.
struct Recorder {
    QString name;
    int signal = 0;
    double into = 0;
    QTemporaryDir folder;
    QProcess process;
    qint64 secondBegan = -1; // the monotonic clock's milliseconds as the child passed its first minute
    double killedInto = -1;  // seconds into the second chunk, as the test sent the signal

    QString file(const char *side, int index) const { return folder.filePath(QStringLiteral("%1-%2.m4a").arg(QLatin1String(side)).arg(index)); }
};

// Root mean square of the last `count` samples, as a fraction of full scale.
double tailLevel(const QVector<qint16> &samples, qsizetype count)
{
    count = std::min(count, samples.size());
    double sum = 0;
    for (qsizetype i = samples.size() - count; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / double(count)) / 32768.0 : 0;
}

} // namespace

class TestCrashedRecorder : public QObject {
    Q_OBJECT

private slots:
    // Killed outright or crashing, a recorder loses only the last seconds of the chunk it had open: both sides'
    // files hold the sound up to a few seconds before the end, for the joiner and the transcriber alike, and the
    // chunk it closed before is whole.
    void aKilledRecordersOpenChunkKeepsItsSoundUpToSecondsBeforeTheEnd()
    {
        PulseFixture pulse;
        if (!pulse.running())
            QSKIP(qPrintable(pulse.why()));
        const double playing = latestKill + 60;
        pulse.play(pulse.tone(440, playing), QStringLiteral("mic_in"));
        pulse.play(pulse.tone(660, playing), QStringLiteral("call_out"));

        std::vector<std::unique_ptr<Recorder>> recorders;
        for (const auto &[signal, signalName] : {std::pair(SIGKILL, "SIGKILL"), std::pair(SIGSEGV, "SIGSEGV")})
            for (double into : killsAt) {
                auto recorder = std::make_unique<Recorder>();
                recorder->name = QStringLiteral("%1 %2 s into a chunk").arg(QLatin1String(signalName)).arg(into);
                recorder->signal = signal;
                recorder->into = into;
                recorders.push_back(std::move(recorder));
            }
        // All at once, each on its own time, so that the test lasts as long as its latest kill.
        for (auto &recorder : recorders) {
            Recorder *r = recorder.get();
            r->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            connect(&r->process, &QProcess::readyReadStandardOutput, this, [r] {
                while (r->process.canReadLine()) {
                    const QByteArray line = r->process.readLine().trimmed();
                    if (line.startsWith("advanced "))
                        r->secondBegan = line.mid(9).toLongLong();
                    if (line != "chunk 0")
                        continue;
                    // Counted from where the second chunk began, not from this line, which a busy machine
                    // brings later: the chunk would seem to hold more than was recorded.
                    QTimer::singleShot(int(r->into * 1000), Qt::PreciseTimer, &r->process, [r] {
                        QElapsedTimer now;
                        now.start();
                        r->killedInto = double(now.msecsSinceReference() - r->secondBegan) / 1000;
                        ::kill(pid_t(r->process.processId()), r->signal);
                    });
                }
            });
            r->process.start(QStringLiteral(RECORDING_CHILD), {r->folder.path()});
        }
        const int bound = int(latestKill + 60) * 1000;
        for (auto &recorder : recorders)
            QTRY_VERIFY2_WITH_TIMEOUT(recorder->process.state() == QProcess::NotRunning, qPrintable(recorder->name), bound);

        for (auto &recorder : recorders) {
            const Recorder &r = *recorder;
            const QByteArray name = r.name.toUtf8();
            QVERIFY2(r.secondBegan >= 0, name.constData());
            QVERIFY2(r.killedInto >= r.into, name.constData());
            QVERIFY2(r.process.exitStatus() == QProcess::CrashExit, name.constData());
            for (const char *side : {"mic", "call"}) {
                const QByteArray what = name + " (" + side + ")";
                // The chunk closed before the crash, as long as its minute on the clock: the second and a half of
                // sound it was given, then silence for the rest of the minute the clock was moved on by.
                const double closed = ChunkReading::joinedSeconds(r.file(side, 0), r.folder.filePath(QStringLiteral("first.m4a")));
                QVERIFY2(std::abs(closed - 60) <= 0.5, QByteArray(what + ": " + QByteArray::number(closed)).constData());
                // The open one, up to a few seconds before the signal.
                const QString open = r.file(side, 1);
                const double joined = ChunkReading::joinedSeconds(open, r.folder.filePath(QStringLiteral("joined.m4a")));
                const QVector<qint16> heard = ChunkReading::transcribed(open);
                const double heardSeconds = double(heard.size()) / 16000;
                const QByteArray figures = what + ": killed " + QByteArray::number(r.killedInto, 'f', 2) + " s in, joined " +
                                           QByteArray::number(joined, 'f', 2) + " s, transcribed " + QByteArray::number(heardSeconds, 'f', 2) + " s";
                qInfo("%s", figures.constData());
                QVERIFY2(joined >= r.killedInto - mostLost && joined <= r.killedInto + 0.5, figures.constData());
                QVERIFY2(heardSeconds >= r.killedInto - mostLost && heardSeconds <= r.killedInto + 0.5, figures.constData());
                // Its last second is the tone that played, not silence made up for it.
                QVERIFY2(tailLevel(heard, 16000) > 0.1, figures.constData());
                QVERIFY2(AudioFiles::duration(open), figures.constData());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCrashedRecorder)
#include "tst_crashedrecorder.moc"
