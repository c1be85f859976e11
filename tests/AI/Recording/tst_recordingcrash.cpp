// A recorder killed outright in the third minute of a recording, or crashed or killed some seconds into its
// second, with the real capture on a private sound server: the next start offers the recording with every chunk,
// the open one too, each side readable audio up to a few seconds before the end.
// The recorder runs in a child process (this test program again, told so by its environment) so that it can
// be killed; its clock is a manual one, so the minutes pass at once while the sound is real.
#include "AI/Recording/RecordingController.h"
#include "Media/AudioFiles.h"
#include "Support/FakeAudioCapture.h"
#include "Support/FakeTranscribers.h"
#include "Support/ModelFixture.h"
#include "Support/PulseFixture.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>

#include <csignal>
#include <sys/types.h>

using namespace std::chrono_literals;

namespace {

using Phase = RecordingController::Phase;
const char *const rootVariable = "VELT_TEST_RECORDING_ROOT";
const char *const minutesVariable = "VELT_TEST_WHOLE_MINUTES";
const char *const secondsVariable = "VELT_TEST_SECONDS_INTO_THE_NEXT";
const char *const recordingOn = "recording on";
// What a crash may still lose of the open chunk: the fragment being written and the capture's buffers.
constexpr double lostAtMost = 3;

// Counts the seconds of sound the capture handed over on each side: what a chunk can hold so far.
class HeardSeconds : public FakeLiveSpeech {
public:
    std::atomic<double> you{0};
    std::atomic<double> them{0};

    void feed(const PcmBuffer &buffer, SpokenLine::Speaker speaker) override
    {
        if (buffer.sampleRate <= 0)
            return;
        std::atomic<double> &side = speaker == SpokenLine::Speaker::you ? you : them;
        side = side + double(buffer.frames()) / buffer.sampleRate;
    }
};

RecordingEffects effectsFor(const QString &root, Clock &clock, HeardSeconds **heard = nullptr)
{
    RecordingEffects effects;
    effects.makeLive = [heard]() -> std::unique_ptr<LiveTranscribing> {
        if (!heard)
            return nullptr;
        auto made = std::make_unique<HeardSeconds>();
        *heard = made.get();
        return made;
    };
    effects.transcriber = std::make_shared<FakeSpeech>();
    effects.openTranscriptWindow = [] {};
    effects.storeRoot = root;
    effects.clock = &clock;
    return effects;
}

// Both sides sound for two minutes on the private sound server; false when it didn't start.
bool playBothSides(PulseFixture &pulse)
{
    if (!pulse.running())
        return false;
    pulse.play(pulse.tone(440, 120), QStringLiteral("call_out"));
    pulse.play(pulse.tone(880, 120), QStringLiteral("mic_in"));
    return true;
}

// Starts this program again as the child recorder on `root`, recording `minutes` whole minutes and `secondsIn`
// seconds of sound into the next; once it says so, ends it with `signal`. Whether it said so, and its words.
std::pair<bool, QByteArray> endRecorderAfter(const QString &root, int minutes, int secondsIn, int signal)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(rootVariable), root);
    env.insert(QString::fromLatin1(minutesVariable), QString::number(minutes));
    env.insert(QString::fromLatin1(secondsVariable), QString::number(secondsIn));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("recordsUntilEnded")});
    QByteArray said;
    const bool on = QTest::qWaitFor(
        [&] {
            said += child.readAllStandardOutput();
            return said.contains(recordingOn) || child.state() == QProcess::NotRunning;
        },
        60000 * (minutes + 1) + secondsIn * 2000) && said.contains(recordingOn);
    if (!on)
        said += child.readAllStandardError();
    ::kill(pid_t(child.processId()), on ? signal : SIGKILL);
    child.waitForFinished();
    return {on, said};
}

// What the next start offers from `root`, with a fake capture; none when it offers nothing.
std::optional<RecordingManifest> offeredAtTheNextStart(const QString &root)
{
    ModelFixture<> m;
    RecordingEffects effects = effectsFor(root, m.clock);
    effects.makeCapture = [] { return std::make_unique<FakeAudioCapture>(); };
    RecordingController next(m.model, m.model.services(), effects);
    next.checkForLeftovers();
    QTest::qWaitFor([&] { return next.recoverable().has_value(); }, 30000);
    return next.recoverable();
}

} // namespace

class TestRecordingCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRecordingKilledInItsThirdMinuteIsOfferedWithItsThreeChunks()
    {
        PulseFixture pulse;
        if (!playBothSides(pulse))
            QSKIP(qPrintable(pulse.why()));
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Recordings"));

        const auto [on, said] = endRecorderAfter(root, 2, 4, SIGKILL);
        QVERIFY2(on, said.constData());

        const std::optional<RecordingManifest> found = offeredAtTheNextStart(root);
        QVERIFY(found);
        const RecordingManifest offered = *found;
        const QString folder = RecordingStore(root).folder(offered.id);
        QVector<qint64> indexes;
        for (const RecordedChunk &chunk : offered.chunks) {
            indexes.append(chunk.index);
            for (const std::optional<QString> &side : {chunk.mic, chunk.call}) {
                QVERIFY2(side, qPrintable(QStringLiteral("chunk %1 lacks a side").arg(chunk.index)));
                const std::optional<double> seconds = AudioFiles::duration(QDir(folder).filePath(*side));
                QVERIFY2(seconds && *seconds > 0, qPrintable(*side));
            }
        }
        QCOMPARE(indexes, (QVector<qint64>{0, 1, 2}));
        QVERIFY(!offered.stopped);
    }

    void aRecordingEndedSecondsIntoAChunkIsOfferedWithThatChunksReadablePart_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("secondsIn");
        QTest::newRow("killed 5 s in") << int(SIGKILL) << 5;
        QTest::newRow("crashed 17 s in") << int(SIGSEGV) << 17;
        QTest::newRow("killed 40 s in") << int(SIGKILL) << 40;
    }
    void aRecordingEndedSecondsIntoAChunkIsOfferedWithThatChunksReadablePart()
    {
        QFETCH(int, signal);
        QFETCH(int, secondsIn);
        PulseFixture pulse;
        if (!playBothSides(pulse))
            QSKIP(qPrintable(pulse.why()));
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Recordings"));

        const auto [on, said] = endRecorderAfter(root, 1, secondsIn, signal);
        QVERIFY2(on, said.constData());

        const std::optional<RecordingManifest> found = offeredAtTheNextStart(root);
        QVERIFY(found);
        const RecordingManifest offered = *found;
        QCOMPARE(offered.chunks.size(), 2);
        QCOMPARE(offered.chunks[1].index, 1);
        const RecordedChunk &open = offered.chunks[1];
        QCOMPARE(open.offset, offered.chunks[0].offset + offered.chunks[0].duration);
        for (const std::optional<QString> &side : {open.mic, open.call}) {
            QVERIFY2(side, "the open chunk lacks a side");
            const std::optional<double> seconds =
                AudioFiles::duration(QDir(RecordingStore(root).folder(offered.id)).filePath(*side));
            QVERIFY2(seconds && *seconds >= secondsIn - lostAtMost,
                     qPrintable(QStringLiteral("%1 holds %2 s").arg(*side).arg(seconds.value_or(0))));
        }
    }

    // The child's part: records the whole minutes it is told on its manual clock, each only once half a second
    // of sound came from both sides, then the seconds of sound it is told into the next, says so, and records on
    // until it is ended.
    void recordsUntilEnded()
    {
        const QString root = qEnvironmentVariable(rootVariable);
        if (root.isEmpty())
            QSKIP("the crash test's child; it runs only when the crash test starts it");
        const qsizetype minutes = qEnvironmentVariableIntValue(minutesVariable);
        const double secondsIn = qEnvironmentVariable(secondsVariable).toDouble();
        ModelFixture<> m;
        m.model.editor().openPageByID(QStringLiteral("p1"));
        HeardSeconds *heard = nullptr;
        RecordingController recorder(m.model, m.model.services(), effectsFor(root, m.clock, &heard));
        m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        recorder.requestStart();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.phase(), Phase::recording, 30000);
        for (qsizetype minute = 1; minute <= minutes; ++minute) {
            QTRY_VERIFY_WITH_TIMEOUT(heard && heard->you >= 0.5 * double(minute) && heard->them >= 0.5 * double(minute),
                                     30000);
            m.clock.advance(60s);
            QTRY_COMPARE_WITH_TIMEOUT(recorder.chunks().size(), minute, 30000);
        }
        const double you = heard->you, them = heard->them;
        QTRY_VERIFY_WITH_TIMEOUT(heard->you >= you + secondsIn && heard->them >= them + secondsIn,
                                 int(secondsIn * 1000) + 30000);
        m.clock.advance(std::chrono::milliseconds(qint64(secondsIn * 1000)));
        recorder.settleStore();
        std::cout << recordingOn << std::endl;
        QEventLoop().exec();
    }
};

QTEST_MAIN(TestRecordingCrash)
#include "tst_recordingcrash.moc"
