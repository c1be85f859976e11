// A recorder killed outright in the third minute of a recording, with the real capture on a private sound
// server: the next start offers the recording with its first two chunks, each side of each readable audio.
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

using namespace std::chrono_literals;

namespace {

using Phase = RecordingController::Phase;
const char *const rootVariable = "VELT_TEST_RECORDING_ROOT";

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

} // namespace

class TestRecordingCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRecordingKilledInItsThirdMinuteIsOfferedWithItsFirstTwoChunks()
    {
        PulseFixture pulse;
        if (!pulse.running())
            QSKIP(qPrintable(pulse.why()));
        pulse.play(pulse.tone(440, 120), QStringLiteral("call_out"));
        pulse.play(pulse.tone(880, 120), QStringLiteral("mic_in"));
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Recordings"));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(rootVariable), root);
        child.setProcessEnvironment(env);
        QByteArray said;
        connect(&child, &QProcess::readyReadStandardOutput, this, [&] { said += child.readAllStandardOutput(); });
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("recordsUntilKilled")});
        QTRY_VERIFY2_WITH_TIMEOUT(said.contains("in the third minute") || child.state() == QProcess::NotRunning,
                                  said.constData(), 90000);
        QVERIFY2(said.contains("in the third minute"), QByteArray(said + child.readAllStandardError()).constData());
        child.kill();
        QVERIFY(child.waitForFinished());

        ModelFixture<> m;
        RecordingEffects effects = effectsFor(root, m.clock);
        effects.makeCapture = [] { return std::make_unique<FakeAudioCapture>(); };
        RecordingController next(m.model, m.model.services(), effects);
        next.checkForLeftovers();
        QTRY_VERIFY(next.recoverable());
        const RecordingManifest offered = *next.recoverable();
        QVector<qint64> indexes;
        for (const RecordedChunk &chunk : offered.chunks) {
            indexes.append(chunk.index);
            for (const std::optional<QString> &side : {chunk.mic, chunk.call}) {
                QVERIFY2(side, qPrintable(QStringLiteral("chunk %1 lacks a side").arg(chunk.index)));
                const std::optional<double> seconds =
                    AudioFiles::duration(QDir(next.store().folder(offered.id)).filePath(*side));
                QVERIFY2(seconds && *seconds > 0, qPrintable(*side));
            }
        }
        QCOMPARE(indexes, (QVector<qint64>{0, 1}));
        QVERIFY(!offered.stopped);
    }

    // The child's part: records two minutes on its manual clock, each only once half a second of sound came
    // from both sides, says so, and records on until it is killed.
    void recordsUntilKilled()
    {
        const QString root = qEnvironmentVariable(rootVariable);
        if (root.isEmpty())
            QSKIP("the crash test's child; it runs only when the crash test starts it");
        ModelFixture<> m;
        m.model.editor().openPageByID(QStringLiteral("p1"));
        HeardSeconds *heard = nullptr;
        RecordingController recorder(m.model, m.model.services(), effectsFor(root, m.clock, &heard));
        m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        recorder.requestStart();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.phase(), Phase::recording, 30000);
        for (qsizetype minute = 1; minute <= 2; ++minute) {
            QTRY_VERIFY_WITH_TIMEOUT(heard && heard->you >= 0.5 * double(minute) && heard->them >= 0.5 * double(minute),
                                     30000);
            m.clock.advance(60s);
            QTRY_COMPARE_WITH_TIMEOUT(recorder.chunks().size(), minute, 30000);
        }
        m.clock.advance(30s);
        recorder.settleStore();
        std::cout << "in the third minute" << std::endl;
        QEventLoop().exec();
    }
};

QTEST_MAIN(TestRecordingCrash)
#include "tst_recordingcrash.moc"
