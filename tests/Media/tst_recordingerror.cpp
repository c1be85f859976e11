/*
 * Pins the exact wording a user reads for each recording error, and that kind(), sentence() and
 * what() agree. The data rows hold the finished sentences, and the test body then builds an error
 * again from the row's kind.
 */
#include "Media/RecordingError.h"

#include <QTest>

class TestRecordingError : public QObject {
    Q_OBJECT
private slots:
    void eachCaseSaysItsOwnSentence_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("expected");
        const auto unavailable = int(RecordingError::Kind::unavailable);
        QTest::newRow("denied") << int(RecordingError::Kind::microphoneDenied)
                                << RecordingError::microphoneDenied().sentence()
                                << QStringLiteral("Velt can't use the microphone. Allow it in the desktop's privacy "
                                                  "settings, then try again.");
        QTest::newRow("unavailable as given")
            << unavailable << RecordingError::unavailable(QStringLiteral("No microphone is available.")).sentence()
            << QStringLiteral("No microphone is available.");
        // noAudioToSave() and couldNotPrepareAudio() give the bare sentence rather than an error,
        // so these rows check the wording here and the body wraps it with unavailable().
        QTest::newRow("nothing to save") << unavailable << RecordingError::noAudioToSave()
                                         << QStringLiteral("There's no audio to save.");
        QTest::newRow("no audio file") << unavailable << RecordingError::couldNotPrepareAudio()
                                       << QStringLiteral("Velt couldn't prepare the audio file.");
    }
    void eachCaseSaysItsOwnSentence()
    {
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        QFETCH(QString, expected);
        QCOMPARE(sentence, expected);
        // Only the denied case has fixed words. An unavailable error carries whatever text it was
        // given, so the expected sentence goes in and must come out unchanged.
        const RecordingError error = kind == int(RecordingError::Kind::microphoneDenied)
                                         ? RecordingError::microphoneDenied()
                                         : RecordingError::unavailable(expected);
        QCOMPARE(int(error.kind()), kind);
        // what() holds the same sentence as UTF-8 bytes.
        QCOMPARE(QString::fromUtf8(error.what()), error.sentence());
    }
};

QTEST_GUILESS_MAIN(TestRecordingError)
#include "tst_recordingerror.moc"
