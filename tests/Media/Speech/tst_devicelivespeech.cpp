// The live transcriber hears both sides of a meeting on one time line: each side's phrases come at that side's
// first sound plus their place in it, partials come and clear, and a silent side is let go at the end.
#include "Media/Speech/DeviceLiveSpeech.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "SpeechTesting.h"
#include "SpokenAudio.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

// The raw samples of a WAV made by sox in another form, as a capture would deliver them.
PcmBuffer captured(const QString &wav, PcmBuffer::SampleFormat format, int rate, int channels)
{
    // The "-" at the end makes sox write to standard output, which run() returns. No header comes
    // with it, so rate, channels and format have to travel in the buffer beside the bytes.
    const QByteArray raw = SpokenAudio::run(
        QStringLiteral("sox"),
        {wav, "-t", "raw", "-r", QString::number(rate), "-c", QString::number(channels), "-e",
         format == PcmBuffer::SampleFormat::s16 ? "signed-integer" : "floating-point", "-b",
         format == PcmBuffer::SampleFormat::s16 ? "16" : "32", "-"});
    return {format, rate, channels, raw};
}

// Fed in pieces of 100 ms, as a capture's callbacks come.
void feedInPieces(LiveTranscribing &live, const PcmBuffer &whole, SpokenLine::Speaker speaker)
{
    // The buffer must hold at least one frame, or this divides by zero. For 48 kHz stereo floats a
    // frame has 8 bytes and a piece 8 × 48000 / 10 = 38400; whole frames keep the channels from
    // slipping. The last piece may be shorter.
    const qsizetype frameBytes = whole.data.size() / whole.frames();
    const qsizetype piece = frameBytes * whole.sampleRate / 10;
    for (qsizetype at = 0; at < whole.data.size(); at += piece)
        live.feed({whole.format, whole.sampleRate, whole.channels, whole.data.mid(at, piece)}, speaker);
}

// Collects what the callbacks deliver. An empty entry in partials means that the side's unfinished
// line was cleared, and epochs gathers the numbers from phrases and partials alike.
struct Heard {
    QVector<SpokenLine> phrases;
    std::map<SpokenLine::Speaker, QVector<std::optional<SpokenLine>>> partials;
    QVector<quint64> epochs;
    QStringList failures;
};

} // namespace

// The recordings are made once in initTestCase() and shared; each test has its own clock and
// transcriber. Time moves only when a test sets the clock, so expected positions can be worked out
// from the known starts in the recordings.
class TestDeviceLiveSpeech : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SpokenAudio::Made m_mic;
    SpokenAudio::Made m_call;
    const QDateTime m_origin = QDateTime(QDate(2025, 3, 4), QTime(10, 0), Qt::UTC);

    // A transcriber with the test grammar on a clock of its own, telling an owner what it heard.
    struct Listening {
        Listening(const TestDeviceLiveSpeech &test, quint64 epoch)
            : clock(test.m_origin), live(SpeechTesting::withGrammar(QDir(test.m_dir.path())), clock)
        {
            listen(live, owner, heard, epoch);
        }
        // The order matters twice: live is built with the clock, so the clock must come first, and
        // the tests unpack these four members by position.
        ManualClock clock;
        DeviceLiveSpeech live;
        QObject owner;
        Heard heard;
    };

    // The callbacks hold heard by reference, so it has to outlive every delivery to the owner.
    static void listen(LiveTranscribing &live, QObject &owner, Heard &heard, quint64 epoch)
    {
        live.deliverTo(
            &owner, epoch,
            [&](SpokenLine line, quint64 from) {
                heard.phrases << line;
                heard.epochs << from;
            },
            [&](QString message, quint64) { heard.failures << message; },
            [&](SpokenLine::Speaker side, std::optional<SpokenLine> line, quint64 from) {
                heard.partials[side] << line;
                heard.epochs << from;
            });
    }

    void await(QFuture<void> future)
    {
        // Waiting this way keeps the event loop running, so deliveries queued for this thread
        // arrive in the meantime.
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 60000);
        future.waitForFinished(); // rethrows
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = SpeechTesting::whyNot())
            QSKIP(why);
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        m_mic = SpokenAudio::make(dir, QStringLiteral("mic"), {{SpeechTesting::grammarPhrases[0], "slt"}}, 1.0);
        m_call = SpokenAudio::make(dir, QStringLiteral("call"),
                                   {{SpeechTesting::grammarPhrases[1], "rms"}, {SpeechTesting::grammarPhrases[2], "rms"}},
                                   1.0);
    }

    void bothSidesPhrasesComeAtTheirSidesFirstSoundPlusTheirPlaceInIt()
    {
        Listening listening(*this, 7);
        auto &[clock, live, owner, heard] = listening;
        live.feed(captured(m_mic.path, PcmBuffer::SampleFormat::s16, 16000, 1), SpokenLine::Speaker::you); // before start
        await(live.start(m_origin));

        clock.setNow(m_origin.addSecs(2));
        // This side's first sound is at 2 s on the clock and its phrase starts 1 s into the
        // recording, so it is expected at 3 s. The other side starts at 10 s, which puts its first
        // phrase at 11 s.
        feedInPieces(live, captured(m_mic.path, PcmBuffer::SampleFormat::f32, 48000, 2), SpokenLine::Speaker::you);
        clock.setNow(m_origin.addSecs(10));
        feedInPieces(live, captured(m_call.path, PcmBuffer::SampleFormat::s16, 44100, 1), SpokenLine::Speaker::them);
        clock.setNow(m_origin.addSecs(30)); // the offsets stay those of each side's first sound
        // 3200 zero bytes are 1600 samples, a tenth of a second at 16 kHz. The side also changes
        // its rate, format and channel count here, in the middle of the meeting.
        live.feed({PcmBuffer::SampleFormat::s16, 16000, 1, QByteArray(3200, '\0')}, SpokenLine::Speaker::you);
        await(live.finish());
        QTRY_COMPARE(heard.phrases.size(), 3);
        live.feed(captured(m_mic.path, PcmBuffer::SampleFormat::s16, 16000, 1), SpokenLine::Speaker::you); // after

        const struct {
            SpokenLine::Speaker speaker;
            QString text;
            double at;
        } expected[] = {{SpokenLine::Speaker::you, SpeechTesting::grammarPhrases[0], 2 + m_mic.starts[0]},
                        {SpokenLine::Speaker::them, SpeechTesting::grammarPhrases[1], 10 + m_call.starts[0]},
                        {SpokenLine::Speaker::them, SpeechTesting::grammarPhrases[2], 10 + m_call.starts[1]}};
        for (const auto &want : expected) {
            // Phrases are looked up by speaker and text, so the order in which the two sides
            // arrive doesn't matter.
            const auto found = std::find_if(heard.phrases.begin(), heard.phrases.end(), [&](const SpokenLine &line) {
                return line.speaker == want.speaker && line.text == want.text;
            });
            QVERIFY2(found != heard.phrases.end(), qPrintable(want.text));
            QVERIFY2(qAbs(found->at - want.at) <= 0.35,
                     qPrintable(QStringLiteral("“%1” at %2 s, said at %3 s").arg(want.text).arg(found->at).arg(want.at)));
            QVERIFY(found->end && *found->end > found->at);
        }
        for (const SpokenLine::Speaker side : {SpokenLine::Speaker::you, SpokenLine::Speaker::them}) {
            const auto &partials = heard.partials[side];
            // Each side must have shown at least one unfinished line, and its last partial must be
            // the clearing one.
            QVERIFY(std::any_of(partials.begin(), partials.end(), [](const auto &line) { return line.has_value(); }));
            QCOMPARE(partials.last(), std::nullopt); // nothing is left in progress
        }
        QVERIFY(std::all_of(heard.epochs.begin(), heard.epochs.end(), [](quint64 epoch) { return epoch == 7; }));
        QCOMPARE(heard.failures, QStringList());
    }

    void aSideThatHeardNothingIsLetGoAtTheEndAndTellsNothing()
    {
        Listening listening(*this, 1);
        auto &[clock, live, owner, heard] = listening;
        await(live.start(m_origin));
        live.feed({PcmBuffer::SampleFormat::s16, 16000, 1, {}}, SpokenLine::Speaker::them); // no frames: no sound
        clock.setNow(m_origin.addSecs(5));
        feedInPieces(live, captured(m_mic.path, PcmBuffer::SampleFormat::s16, 32000, 1), SpokenLine::Speaker::you);
        await(live.finish());
        QTRY_COMPARE(heard.phrases.size(), 1);
        QCOMPARE(heard.phrases[0].speaker, SpokenLine::Speaker::you);
        QVERIFY(qAbs(heard.phrases[0].at - (5 + m_mic.starts[0])) <= 0.35);
        // count() is used because operator[] would add the missing side to the map.
        QVERIFY(!heard.partials.count(SpokenLine::Speaker::them));
    }

    void finishingBeforeAnySoundEndsAtOnce()
    {
        ManualClock clock(m_origin);
        DeviceLiveSpeech live(SpeechTesting::withGrammar(QDir(m_dir.path())), clock);
        await(live.start(m_origin));
        await(live.finish());
        // A second finish has to complete as well, not hang or throw.
        await(live.finish());
    }

    void startingWithoutAModelFailsWithTheLanguageSentence()
    {
        ManualClock clock(m_origin);
        DeviceLiveSpeech live(SpeechModel::inFolder(QDir(m_dir.path()).filePath(QStringLiteral("nowhere"))), clock);
        QFuture<void> started = live.start(m_origin);
        QTRY_VERIFY(started.isFinished());
        // The failure arrives through the future, not from the call to start(). Waiting rethrows
        // it each time, so the first wait checks the type and the second reads the sentence.
        QVERIFY_THROWS_EXCEPTION(VeltError, started.waitForFinished());
        try {
            started.waitForFinished();
        } catch (const VeltError &error) {
            QCOMPARE(error.sentence(), QStringLiteral("Transcripts aren't available for this device's language yet. "
                                                      "The audio still records."));
        }
        // Finishing must also complete after a start that failed.
        await(live.finish());
    }

    // The owner's end makes later calls harmless: nothing reaches a gone owner.
    void callbacksForAGoneOwnerAreDropped()
    {
        ManualClock clock(m_origin);
        DeviceLiveSpeech live(SpeechTesting::withGrammar(QDir(m_dir.path())), clock);
        // Declared outside the block so that it outlives the owner; a call that still got through
        // would be recorded here and not touch a dead object.
        Heard heard;
        {
            QObject owner;
            listen(live, owner, heard, 3);
        }
        live.onPhrase(SpokenLine{1, 2, SpokenLine::Speaker::you, QStringLiteral("late")});
        live.onPartial(SpokenLine::Speaker::them, std::nullopt);
        // Runs whatever was queued for this thread. Without it the check below could pass while a
        // delivery was still waiting.
        QCoreApplication::processEvents();
        QVERIFY(heard.phrases.isEmpty() && heard.partials.empty());
    }
};

QTEST_GUILESS_MAIN(TestDeviceLiveSpeech)
#include "tst_devicelivespeech.moc"
