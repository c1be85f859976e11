// The file transcriber hears each phrase of a recorder's chunk at its time, hears nothing in a quiet room,
// and answers bad audio quickly with a failure or nothing.
#include "Media/Speech/DeviceSpeech.h"
#include "Media/Speech/SphinxDecoder.h"
#include "Platform/Error.h"
#include "SpeechTesting.h"
#include "SpokenAudio.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

using Outcome = std::variant<QVector<SpeechSegment>, QString>; // the segments or the failure's sentence

// QFuture::result() rethrows an exception stored in the future, so a VeltError turns into its
// sentence here and any other exception still reaches the test. This lets the tests compare
// success and failure as plain values.
Outcome outcomeOf(QFuture<QVector<SpeechSegment>> future)
{
    try {
        return future.result();
    } catch (const VeltError &error) {
        return error.sentence();
    }
}

// Segments give an empty string, because std::get on the alternative that isn't held would throw.
// Callers can therefore build a failure message without checking the outcome first.
QString failureOf(const Outcome &outcome)
{
    return std::holds_alternative<QString>(outcome) ? std::get<QString>(outcome) : QString();
}

} // namespace

// Transcribes synthesized phrases and damaged files with DeviceSpeech. initTestCase makes one
// chunk that the tests share, while each test that transcribes builds its own DeviceSpeech, so
// what a decoder has adapted to never passes from one test to another. A slot ending in _data
// fills the rows for the slot of the same name, which then runs once per row.
class TestDeviceSpeech : public QObject {
    Q_OBJECT

private:
    // Holds the audio made by the tests and the damaged model folder; QTemporaryDir deletes it
    // with the test object.
    QTemporaryDir m_dir;
    // Its starts are the expected times that the segments are measured against, in the order of
    // the phrases.
    SpokenAudio::Made m_phrases;
    // The phrases as an .m4a, set once in initTestCase. Later tests also use it as the known good
    // file.
    QString m_chunk;

    // Bounded: a file that would hang the decoder fails the test instead of the suite.
    Outcome transcribe(DeviceSpeech &speech, const QString &path)
    {
        // The wait sits in a lambda because QTRY_VERIFY_WITH_TIMEOUT contains a bare return, which
        // wouldn't compile in a function that returns an Outcome.
        QFuture<QVector<SpeechSegment>> future = speech.segments(path);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 60000); }();
        return outcomeOf(future);
    }

    // A failed check returns only from this helper, not from the test that called it, so the tests
    // call it as their last step.
    void verifyPhrasesAtTheirTimes(const Outcome &outcome)
    {
        QVERIFY2(std::holds_alternative<QVector<SpeechSegment>>(outcome), qPrintable(failureOf(outcome)));
        const QVector<SpeechSegment> segments = std::get<QVector<SpeechSegment>>(outcome);
        QStringList texts;
        for (const SpeechSegment &segment : segments)
            texts << segment.text;
        // Comparing the whole list also fixes the number of segments, so the loop below reads one
        // start for each known phrase.
        QCOMPARE(texts, SpeechTesting::grammarPhrases);
        for (qsizetype i = 0; i < segments.size(); ++i) {
            // A phrase said at 2.0 s may be reported from 1.65 s to 2.35 s.
            QVERIFY2(qAbs(segments[i].start - m_phrases.starts[i]) <= 0.35,
                     qPrintable(QStringLiteral("“%1” at %2 s, said at %3 s")
                                    .arg(segments[i].text)
                                    .arg(segments[i].start)
                                    .arg(m_phrases.starts[i])));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A null pointer means the tests can run. QSKIP in initTestCase skips the whole class, so
        // no other slot runs without its fixture.
        if (const char *why = SpeechTesting::whyNot())
            QSKIP(why);
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        // The phrases go in the order of grammarPhrases, so that starts[i] belongs to
        // grammarPhrases[i]; the check by index depends on it.
        m_phrases = SpokenAudio::make(dir, QStringLiteral("phrases"),
                                      {{SpeechTesting::grammarPhrases[0], "slt"},
                                       {SpeechTesting::grammarPhrases[1], "rms"},
                                       {SpeechTesting::grammarPhrases[2], "slt"}},
                                      1.2);
        m_chunk = SpokenAudio::asChunk(m_phrases.path, dir.filePath(QStringLiteral("mic-0.m4a")));
    }

    void eachPhraseOfAChunkComesBackExactlyAtItsTime()
    {
        // Uses the test grammar because the texts are compared exactly; the tests of the default
        // model ask only for some words.
        DeviceSpeech speech(SpeechTesting::withGrammar(QDir(m_dir.path())));
        verifyPhrasesAtTheirTimes(transcribe(speech, m_chunk));
    }

    // The one decoder is reused: a second file's times start at 0 again.
    void aSecondFileThroughTheSameDecoderHasItsOwnTimes()
    {
        DeviceSpeech speech(SpeechTesting::withGrammar(QDir(m_dir.path())));
        // This outcome is dropped: the call is here only to move the decoder on. If its time
        // carried over, the starts checked next would be late by about the length of this file.
        transcribe(speech, m_chunk);
        verifyPhrasesAtTheirTimes(transcribe(speech, m_chunk));
    }

    // The decoder adapts to the level of what it hears: a quiet microphone's chunk after a minute of a loud
    // call is heard as by a fresh decoder, not measured against the call's level.
    void aQuietMicrophoneChunkAfterALoudCallChunkGivesItsPhraseExactly()
    {
        const QDir dir(m_dir.path());
        const SpokenAudio::Made call =
            SpokenAudio::make(dir, QStringLiteral("loud"),
                              QVector<SpokenAudio::Phrase>(6, {SpeechTesting::grammarPhrases[1], "rms"}), 8);
        // The gains of 4 here and 0.01 below are a factor of 400 apart.
        const QString loud = SpokenAudio::asChunk(
            SpokenAudio::atVolume(call.path, dir.filePath(QStringLiteral("loud-x4.wav")), 4),
            dir.filePath(QStringLiteral("call-0.m4a")));
        const SpokenAudio::Made mic =
            SpokenAudio::make(dir, QStringLiteral("quiet"), {{SpeechTesting::grammarPhrases[0], "slt"}}, 1.2);
        const QString quiet = SpokenAudio::asChunk(
            SpokenAudio::atVolume(mic.path, dir.filePath(QStringLiteral("quiet-x0.01.wav")), 0.01),
            dir.filePath(QStringLiteral("mic-1.m4a")));

        DeviceSpeech speech(SpeechTesting::withGrammar(dir));
        // Both files must go through the same DeviceSpeech, loud one first; a new object for the
        // quiet file would have no earlier level to be misled by.
        transcribe(speech, loud);
        const Outcome afterLoud = transcribe(speech, quiet);
        QVERIFY2(std::holds_alternative<QVector<SpeechSegment>>(afterLoud), qPrintable(failureOf(afterLoud)));
        const QVector<SpeechSegment> segments = std::get<QVector<SpeechSegment>>(afterLoud);
        // Checked before first() is called, which needs a list that isn't empty.
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments.first().text, SpeechTesting::grammarPhrases[0]);
        QVERIFY2(qAbs(segments.first().start - mic.starts.first()) <= 0.35, qPrintable(QString::number(segments.first().start)));
    }

    void theFullModelHearsWordsAndAQuietRoomGivesNothing()
    {
        DeviceSpeech speech;
        const Outcome spoken = transcribe(speech, m_chunk);
        QVERIFY(std::holds_alternative<QVector<SpeechSegment>>(spoken));
        QVERIFY(!std::get<QVector<SpeechSegment>>(spoken).isEmpty());
        for (const SpeechSegment &segment : std::get<QVector<SpeechSegment>>(spoken)) {
            // Text that is already tidy comes back from tidy unchanged, so a double space or a
            // space at an end would make the two sides differ.
            QCOMPARE(segment.text, DeviceSpeech::tidy(segment.text));
            // These characters open the decoder's own marks, such as <s>, for(3) and [NOISE],
            // which must not reach a transcript.
            QVERIFY(!segment.text.contains(u'<') && !segment.text.contains(u'(') && !segment.text.contains(u'['));
        }

        const QDir dir(m_dir.path());
        const QString quiet = SpokenAudio::asChunk(SpokenAudio::noise(dir, QStringLiteral("room.wav"), 4),
                                                   dir.filePath(QStringLiteral("call-0.m4a")));
        // Expects success with an empty list. A failure's sentence is the other alternative of the
        // variant and would not compare equal.
        QCOMPARE(transcribe(speech, quiet), Outcome(QVector<SpeechSegment>{}));
    }

    void aPersonsRecordedVoiceGivesWords()
    {
        if (!QFile::exists(SpeechTesting::humanVoice()))
            QSKIP("the shared corpora are not here");
        DeviceSpeech speech;
        const Outcome outcome = transcribe(speech, SpeechTesting::humanVoice());
        QVERIFY(std::holds_alternative<QVector<SpeechSegment>>(outcome));
        const QVector<SpeechSegment> segments = std::get<QVector<SpeechSegment>>(outcome);
        QVERIFY(!segments.isEmpty());
        // Looks for one word in the first segment instead of comparing the full text, which would
        // tie the test to each word the model picks.
        QVERIFY2(segments.first().text.contains(QStringLiteral("example")), qPrintable(segments.first().text));
    }

    void audioThatCantBeReadFailsOrGivesNothingAndNeverHangs_data()
    {
        QTest::addColumn<QString>("path");
        const QDir dir(m_dir.path());
        // Ends the program with qFatal because a lambda that returns a path can't use QVERIFY. The
        // QFile closes on return, so the bytes are on disk before a row uses the path.
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("can't write %s", qPrintable(name));
            file.write(bytes);
            return file.fileName();
        };
        QFile chunk(m_chunk);
        QVERIFY(chunk.open(QIODevice::ReadOnly));
        const QByteArray whole = chunk.readAll();
        QTest::newRow("not audio") << write(QStringLiteral("notes.m4a"), QByteArray("# Plan\n\nSome words.\n").repeated(50));
        // Starts like a real chunk and stops halfway through its bytes.
        QTest::newRow("cut short") << write(QStringLiteral("cut.m4a"), whole.left(whole.size() / 2));
        QTest::newRow("empty") << write(QStringLiteral("empty.m4a"), {});
        // The path is never written, so opening it has to fail.
        QTest::newRow("missing") << dir.filePath(QStringLiteral("gone.m4a"));
        QTest::newRow("noise bytes") << write(QStringLiteral("noise.m4a"), QByteArray(4096, '\xff'));
        const QString narrowband = dir.filePath(QStringLiteral("phone.wav"));
        // Real speech resampled to 8000 Hz: the test accepts a failure or no segments for it, but
        // not words.
        SpokenAudio::run(QStringLiteral("sox"), {m_phrases.path, "-r", "8000", narrowband});
        QTest::newRow("8 kHz") << narrowband;
        if (QFile::exists(SpeechTesting::phoneVoiceNote()))
            QTest::newRow("8 kHz AMR voice note") << SpeechTesting::phoneVoiceNote();
    }

    void audioThatCantBeReadFailsOrGivesNothingAndNeverHangs()
    {
        QFETCH(QString, path);
        // One object takes the bad file and then the good chunk. Index 0 in the last check is the
        // alternative that holds segments, so a failure there shows that the bad file left the
        // decoder unusable.
        DeviceSpeech speech(SpeechTesting::withGrammar(QDir(m_dir.path())));
        const Outcome outcome = transcribe(speech, path);
        if (std::holds_alternative<QString>(outcome))
            QCOMPARE(std::get<QString>(outcome), QStringLiteral("Velt couldn't read the audio."));
        else
            QCOMPARE(std::get<QVector<SpeechSegment>>(outcome), QVector<SpeechSegment>{});
        // The decoder is left ready for the next file.
        QCOMPARE(transcribe(speech, m_chunk).index(), std::size_t(0));
    }

    void preparationWithoutAUsableModelFailsWithTheLanguageSentence_data()
    {
        QTest::addColumn<QString>("folder");
        const QDir dir(m_dir.path());
        QTest::newRow("no model") << dir.filePath(QStringLiteral("nowhere"));
        const QString damaged = dir.filePath(QStringLiteral("damaged"));
        QDir(damaged).mkpath(QStringLiteral("en-us"));
        // The files exist under model names but hold plain text, so a check for their presence
        // alone would not notice the damage.
        for (const char *name : {"cmudict-en-us.dict", "en-us.lm.bin", "en-us/mdef", "en-us/means"}) {
            QFile file(QDir(damaged).filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a model\n");
        }
        QTest::newRow("damaged model") << damaged;
    }

    void preparationWithoutAUsableModelFailsWithTheLanguageSentence()
    {
        QFETCH(QString, folder);
        DeviceSpeech speech(SpeechModel::inFolder(folder));
        QFuture<void> prepared = speech.prepare();
        QTRY_VERIFY(prepared.isFinished());
        try {
            // Rethrows the exception stored by prepare(). QFAIL is reached only when preparation
            // succeeded.
            prepared.waitForFinished();
            QFAIL("prepared without a model");
        } catch (const VeltError &error) {
            QCOMPARE(error.sentence(), QStringLiteral("Transcripts aren't available for this device's language yet. "
                                                      "The audio still records."));
            QVERIFY(!error.details().isEmpty());
        }
    }

    void preparationWithTheInstalledModelSucceeds()
    {
        DeviceSpeech speech;
        QFuture<void> prepared = speech.prepare();
        // Loading the real model gets 60 s, where the failing preparations above have
        // QTRY_VERIFY's default of 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(prepared.isFinished(), 60000);
        prepared.waitForFinished(); // throws on failure
    }

    void tidyLeavesOneSpaceBetweenWordsAndNoneAtTheEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tidied");
        QTest::newRow("runs") << "open  the\t\nred   door" << "open the red door";
        QTest::newRow("ends") << "\n  open \n" << "open";
        QTest::newRow("only space") << " \t\n " << "";
        // U+2003 is an em space, which code looking only for ASCII spaces would leave in place.
        QTest::newRow("unicode space") << QStringLiteral("open\u2003door") << "open door";
    }

    void tidyLeavesOneSpaceBetweenWordsAndNoneAtTheEnds()
    {
        QFETCH(QString, text);
        QFETCH(QString, tidied);
        QCOMPARE(DeviceSpeech::tidy(text), tidied);
    }

    void aDecodersWordKeepsOnlyWhatWasSaid_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("said"); // empty: dropped
        QTest::newRow("plain") << "door" << "door";
        // Only the mark in parentheses is cut and the word stays, unlike the rows below whose
        // whole token is dropped.
        QTest::newRow("pronunciation mark") << "for(3)" << "for";
        QTest::newRow("sentence start") << "<s>" << "";
        QTest::newRow("sentence end") << "</s>" << "";
        QTest::newRow("silence") << "<sil>" << "";
        QTest::newRow("noise") << "[NOISE]" << "";
        QTest::newRow("filler") << "++BREATH++" << "";
        QTest::newRow("apostrophe") << "don't" << "don't";
    }

    void aDecodersWordKeepsOnlyWhatWasSaid()
    {
        QFETCH(QString, word);
        QFETCH(QString, said);
        // A dropped word comes back as nullopt, and value_or turns it into a null QString, which
        // equals the empty string in the row.
        QCOMPARE(SphinxDecoder::spokenWord(word.toUtf8().constData()).value_or(QString()), said);
    }
};

QTEST_GUILESS_MAIN(TestDeviceSpeech)
#include "tst_devicespeech.moc"
