/*
 * Checks how the built-in AI decides whether it can be used and what it tells the user when it
 * can't. Sentences are compared word for word, for model states and for platform errors. The
 * readiness tests put a fake model and a hand-moved clock behind the cached answers, then use the
 * fake's counters to tell a reused answer from a new question. A temporary folder holds the
 * preferences and the log where a test needs them, so no user's files are read or written.
 */
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/BuiltInAI.h"
#include "AI/Backends/ClaudeTiming.h"
#include "FakeOnDeviceModel.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using State = OnDeviceModel::State;

// Lets QFETCH and addColumn carry the state in a test table. The macro has to stand at global
// scope, so it can't move into the unnamed namespace below.
Q_DECLARE_METATYPE(State)

namespace {

// A file that can't be opened reads as an empty string, the same as an empty file; a test that
// cares about the difference has to check that the file exists.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Returns the whole Availability rather than the Unavailable inside it, since QCOMPARE wants the
// same type on both sides.
BuiltInAI::Availability unavailable(const char *sentence) { return BuiltInAI::Unavailable{QString::fromUtf8(sentence)}; }

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. The fakes, clocks and folders are locals of the slots, so no test depends on
// another having run.
class TestBuiltInAI : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // No fake stands in here: the static calls ask the system itself, so this holds only where the
    // model's framework is missing.
    void thisSystemHasNoModelSoNothingSavedChoosesTheEndpoint()
    {
        QCOMPARE(BuiltInAI::availability(),
                 unavailable("The built-in AI needs macOS 26 or later. Connect your own AI to use AI features."));
        QVERIFY(!BuiltInAI::cloudReady());
        QTemporaryDir dir;
        // The file's folder was made a line ago, so no provider has been saved and the default is
        // what gets read.
        Prefs prefs(dir.filePath("prefs.json"));
        QCOMPARE(AIConfig(prefs).provider(), AIProviderKind::openAICompatible);
    }

    void eachStateOfTheModelHasItsSentence_data()
    {
        // An empty reason stands for "available"; the test turns it into the Available case
        // instead of a sentence.
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("available") << State::available << QString();
        QTest::newRow("framework missing")
            << State::frameworkMissing
            << "The built-in AI needs macOS 26 or later. Connect your own AI to use AI features.";
        QTest::newRow("device not eligible") << State::deviceNotEligible
                                             << "This device can't run the built-in AI (it needs Apple silicon). "
                                                "Connect your own AI to use AI features.";
        QTest::newRow("intelligence off") << State::intelligenceNotEnabled
                                          << "To use the built-in AI, turn on Apple Intelligence in System Settings ▸ "
                                             "Apple Intelligence & Siri.";
        QTest::newRow("model not ready") << State::modelNotReady
                                         << "The built-in AI is still downloading to this device. Try again in a few minutes.";
        // Shares the downloading sentence, so an unknown reason reads as something that may pass
        // with time.
        QTest::newRow("a reason this system doesn't know")
            << State::otherReason << "The built-in AI is still downloading to this device. Try again in a few minutes.";
    }
    void eachStateOfTheModelHasItsSentence()
    {
        QFETCH(State, state);
        QFETCH(QString, reason);
        const BuiltInAI::Availability expected =
            reason.isEmpty() ? BuiltInAI::Availability(BuiltInAI::Available{}) : BuiltInAI::Unavailable{reason};
        QCOMPARE(BuiltInAI::systemAvailability(state), expected);
    }

    // Traces the cache by time: asked at 0 s, reused at 4.9 s, asked again at 5.0 s, reused at 9.9
    // s. The fake's state is changed before the clock moves, so an answer that stays the same must
    // have come from the cache, and the counter confirms it.
    void anAnswerIsReusedForJustUnderFiveSeconds()
    {
        FakeOnDeviceModel model;
        ManualClock clock;
        BuiltInAI::Readiness readiness(model, clock);
        QVERIFY(BuiltInAI::isAvailable(readiness.availability()));
        model.modelState = State::modelNotReady;
        clock.advance(4900ms);
        QVERIFY(BuiltInAI::isAvailable(readiness.availability()));
        QCOMPARE(model.stateAsked.load(), 1);
        clock.advance(100ms);
        QVERIFY(!BuiltInAI::isAvailable(readiness.availability()));
        QCOMPARE(model.stateAsked.load(), 2);
        // Stored with the new time: reused again for the next five seconds.
        model.modelState = State::available;
        clock.advance(4900ms);
        QVERIFY(!BuiltInAI::isAvailable(readiness.availability()));
        QCOMPARE(model.stateAsked.load(), 2);
    }

    // The build and the entitlement are checked before the cloud is asked, which is why two
    // refusals leave cloudAsked at 0. Asking first would fill the cache and shift the times below.
    void theCloudIsReadyOnlyForTheEntitledStoreBuild()
    {
        FakeOnDeviceModel model;
        ManualClock clock;
        BuiltInAI::Readiness readiness(model, clock);
        model.store = false;
        QVERIFY(!readiness.cloudReady());
        model.store = true;
        model.entitled = false;
        QVERIFY(!readiness.cloudReady());
        QCOMPARE(model.cloudAsked.load(), 0);
        model.entitled = true;
        QVERIFY(readiness.cloudReady());
        // The cloud's answer is reused; the build and entitlement are asked every time.
        model.cloudAvailable = false;
        clock.advance(4900ms);
        QVERIFY(readiness.cloudReady());
        model.entitled = false;
        QVERIFY(!readiness.cloudReady());
        // Entitlement comes back before the last step, so the refusal at 5.0 s can come only from
        // the cloud's new answer. That is the second question; the refusal in between asked
        // nothing.
        model.entitled = true;
        clock.advance(100ms);
        QVERIFY(!readiness.cloudReady());
        QCOMPARE(model.cloudAsked.load(), 2);
    }

    // The match heeds capitals: the phrase counts with a large or small first letter, but not when
    // it is all in capitals.
    void aSentenceOffersOwnAIOnlyInItsExactWords_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("offers");
        QTest::newRow("capital") << "This is too long. Connect your own AI for long notes." << true;
        QTest::newRow("lower case") << "Or connect your own AI." << true;
        QTest::newRow("another") << "Turn it back on, or connect another AI." << true;
        QTest::newRow("other capitals") << "CONNECT YOUR OWN AI now." << false;
        QTest::newRow("none") << "Try again in a minute." << false;
    }
    void aSentenceOffersOwnAIOnlyInItsExactWords()
    {
        QFETCH(QString, message);
        QFETCH(bool, offers);
        QCOMPARE(BuiltInAI::offersOwnAI(message), offers);
    }

    // The error's text is searched for known names, and the order of the search matters. "refusal
    // while assetsUnavailable" holds two of them and must read as a refusal, since waiting for a
    // download wouldn't help. A text with no known name, such as "rateLimited", gets the general
    // sentence.
    void platformErrorsReadAsTheFirstCaseTheirTextNames_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("sentence");
        const QString tooLong = "This is too long for the built-in AI on this device. Connect your own AI for long notes "
                                "and recordings.";
        QTest::newRow("window") << "GenerationError.exceededContextWindowSize(…)" << tooLong;
        QTest::newRow("context size") << "contextSizeExceeded" << tooLong;
        QTest::newRow("refusal before downloading")
            << "refusal while assetsUnavailable"
            << "The built-in AI declined to work on this note. Connect your own AI to use AI here.";
        QTest::newRow("guardrail") << "guardrailViolation"
                                   << "The built-in AI declined to work on this note. Connect your own AI to use AI here.";
        QTest::newRow("language") << "unsupportedLanguageOrLocale"
                                  << "The built-in AI doesn't support this note's language yet. Connect your own AI "
                                     "for this note.";
        QTest::newRow("downloading") << "assetsUnavailable"
                                     << "The built-in AI is still downloading to this device. Try again in a few minutes.";
        QTest::newRow("quota") << "quotaLimitReached"
                               << "Today's Private Cloud Compute allowance from Apple is used up for long notes. It "
                                  "resets tomorrow; or connect your own AI.";
        QTest::newRow("anything else") << "rateLimited" << "The built-in AI couldn't finish just now. Try again in a minute.";
    }
    void platformErrorsReadAsTheFirstCaseTheirTextNames()
    {
        QFETCH(QString, description);
        QFETCH(QString, sentence);
        ManualClock clock;
        ClaudeTiming timing(false, QString(), clock);
        QCOMPARE(BuiltInAI::failure(std::make_exception_ptr(OnDeviceModel::Error(description)), timing),
                 ClaudeFailure(ClaudeFailure::Other{sentence}));
    }

    // The order of the steps carries the proof: three errors with a known meaning go first and
    // must leave no log file at all, then the unknown one creates it. Moving the last error up
    // would break the check that the file is absent.
    void failuresAndCancellationsKeepTheirCaseAndOnlyUnknownErrorsAreLogged()
    {
        QTemporaryDir dir;
        ManualClock clock;
        ClaudeTiming timing(true, dir.path(), clock);
        const ClaudeFailure stalled = ClaudeFailure::Stalled{};
        QCOMPARE(BuiltInAI::failure(std::make_exception_ptr(ClaudeFailureError(stalled, {})), timing), stalled);
        QCOMPARE(BuiltInAI::failure(std::make_exception_ptr(OnDeviceModel::Cancelled()), timing),
                 ClaudeFailure(ClaudeFailure::Cancelled{}));
        BuiltInAI::failure(std::make_exception_ptr(OnDeviceModel::Error("refusal")), timing);
        QVERIFY(!QFile::exists(timing.logPath()));
        BuiltInAI::failure(std::make_exception_ptr(OnDeviceModel::Error("decodingFailure(7)")), timing);
        // Compares the end of the log, so whatever stands before the message on its line is left
        // open.
        QVERIFY(readAll(timing.logPath()).endsWith(" built-in AI failed: decodingFailure(7)\n"));
    }
};

// Runs the tests with a core application and no display. The moc include after it is needed
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestBuiltInAI)
#include "tst_builtinai.moc"
