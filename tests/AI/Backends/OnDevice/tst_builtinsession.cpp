/*
 * Runs BuiltInSession against a fake on-device model, from single replies to whole turns. The
 * fake's answer callback plays the model: it sends snapshots, returns text or throws an error. The
 * Rig carries that model with its clock and readiness, calls the static respond or builds a
 * session, and collects the streamed pieces. The checks then compare the outcome, the pieces and
 * the calls the fake recorded. Together they cover streaming, the move from device to private
 * cloud, structured replies, passes split into parts, and cancelling.
 */
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/OnDevice/BuiltInPasses.h"
#include "AI/Backends/OnDevice/BuiltInSession.h"
#include "AI/Backends/TurnOutcome.h"
#include "FakeOnDeviceModel.h"
#include "Platform/Clock.h"

#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using Call = FakeOnDeviceModel::Call;
using Where = OnDeviceModel::Where;

Q_DECLARE_METATYPE(OnDeviceModel::State)

namespace {

const QString jsonSentence = QStringLiteral("Reply with one JSON object in the required format instead of JSON Lines.");
const QString tooLongEverywhere = QStringLiteral(
    "This is too long even for Apple's Private Cloud Compute. Connect your own AI for very long notes and recordings.");
const QString cloudSilent = QStringLiteral(
    "Apple's Private Cloud Compute didn't answer just now. Try again in a minute, or connect your own AI.");
const QString consentSentence = QStringLiteral("Velt sends nothing to Private Cloud Compute until you allow it.");

QJsonObject schemaOf(const char *json) { return QJsonDocument::fromJson(json).object(); }

ClaudeFailure other(const QString &text) { return ClaudeFailure::Other{text}; }

// The members are declared in the order they need each other: timing takes the clock, and
// readiness takes the model and the clock. Tests declare the rig before the session, so the
// session is destroyed first.
struct Rig {
    FakeOnDeviceModel model;
    ManualClock clock;
    ClaudeTiming timing{false, QString(), clock};
    BuiltInAI::Readiness readiness{model, clock};
    Pieces pieces;

    // Turns a thrown ClaudeFailureError into a value, so that a test can compare a reply and a
    // failure in the same way. A default stop_token has no stop state, so these calls can't be
    // cancelled.
    std::variant<QString, ClaudeFailure> respond(const QString &instructions, const std::optional<QJsonObject> &schema = {},
                                                 std::optional<int> maxTokens = {})
    {
        try {
            return BuiltInSession::respond(readiness, timing, instructions, "the prompt", schema, maxTokens,
                                           pieces.handler(), std::stop_token());
        } catch (const ClaudeFailureError &e) {
            return e.failure();
        }
    }
    std::unique_ptr<BuiltInSession> session(const QString &systemPrompt)
    {
        return std::make_unique<BuiltInSession>(systemPrompt, SessionProfile::pass, readiness, timing);
    }
};

} // namespace

class TestBuiltInSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snapshotsPassOnOnlyWhatFollowsTheTextBefore_data()
    {
        QTest::addColumn<QStringList>("snapshots");
        QTest::addColumn<QStringList>("pieces");
        // Each snapshot holds the whole text so far. Hello extends Hel by lo, but Help me doesn't
        // begin with Hello, so it yields no piece and shows just in the final reply.
        QTest::newRow("growing, then rewritten") << QStringList{"Hel", "Hello", "Help me"} << QStringList{"Hel", "lo"};
        QTest::newRow("an unchanged snapshot passes an empty piece") << QStringList{"Hi", "Hi", "Hi!"}
                                                                      << QStringList{"Hi", "", "!"};
        // A combining accent rewrites the letter before it: it is no piece of its own.
        QTest::newRow("an accent added to the last letter") << QStringList{"cafe", QString::fromUtf8("cafe\u0301s")}
                                                             << QStringList{"cafe"};
    }
    void snapshotsPassOnOnlyWhatFollowsTheTextBefore()
    {
        QFETCH(QStringList, snapshots);
        QFETCH(QStringList, pieces);
        Rig rig;
        rig.model.answer = [&](const Call &, const OnDeviceModel::Snapshot &snapshot, const std::stop_token &) {
            for (const QString &s : snapshots)
                snapshot(s);
            // The return value is empty, yet the reply must be the last snapshot: in a streamed
            // call the text comes from the snapshots.
            return QString();
        };
        QCOMPARE(rig.respond("Be brief."), (std::variant<QString, ClaudeFailure>(snapshots.last())));
        QCOMPARE(rig.pieces.taken(), pieces);
    }

    void anUnavailableModelIsAskedNothing_data()
    {
        QTest::addColumn<OnDeviceModel::State>("state");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("sentence");
        const QString off = "To use the built-in AI, turn on Apple Intelligence in System Settings ▸ Apple Intelligence & Siri.";
        QTest::newRow("switched off") << OnDeviceModel::State::intelligenceNotEnabled << false << off;
        QTest::newRow("switched off by a user who chose it")
            << OnDeviceModel::State::intelligenceNotEnabled << true
            << "Turn Apple Intelligence back on in System Settings, or connect another AI.";
        QTest::newRow("no framework, chosen or not")
            << OnDeviceModel::State::frameworkMissing << true
            << "The built-in AI needs macOS 26 or later. Connect your own AI to use AI features.";
    }
    void anUnavailableModelIsAskedNothing()
    {
        QFETCH(OnDeviceModel::State, state);
        QFETCH(bool, listed);
        QFETCH(QString, sentence);
        Rig rig;
        rig.model.modelState = state;
        rig.model.builtInListed = listed;
        QCOMPARE(rig.respond("x"), (std::variant<QString, ClaudeFailure>(other(sentence))));
        // The state is checked before the model is called, so the refusal costs no request.
        QVERIFY(rig.model.calls().isEmpty());
    }

    void tooLongForTheDeviceGoesToTheCloudOnlyWhenAllowed_data()
    {
        QTest::addColumn<bool>("storeBuild");
        QTest::addColumn<bool>("textShown");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QString>("cloudError");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("consentAsked");
        QTest::addColumn<bool>("cloudCalled");
        // Without a store build the cloud is no option, and consent isn't even asked for.
        QTest::newRow("the direct build") << false << false << true << "" << BuiltInAI::tooLong << 0 << false;
        // Partly has already gone out as a piece and can't be taken back, so the turn fails
        // instead of starting over in the cloud.
        QTest::newRow("text already shown") << true << true << true << "" << BuiltInAI::tooLong << 0 << false;
        QTest::newRow("no consent") << true << false << false << "" << consentSentence << 1 << false;
        QTest::newRow("allowed") << true << false << true << "" << "cloud reply" << 1 << true;
        // The same error means different things by place: on the device it leads on to the cloud,
        // in the cloud it ends the turn with its own sentence.
        QTest::newRow("too long for the cloud too")
            << true << false << true << "exceededContextWindowSize" << tooLongEverywhere << 1 << true;
        QTest::newRow("the cloud fails") << true << false << true << "networkDown" << cloudSilent << 1 << true;
        QTest::newRow("the cloud refuses") << true << false << true << "guardrailViolation"
                                           << "The built-in AI declined to work on this note. Connect your own AI to "
                                              "use AI here."
                                           << 1 << true;
    }
    void tooLongForTheDeviceGoesToTheCloudOnlyWhenAllowed()
    {
        QFETCH(bool, storeBuild);
        QFETCH(bool, textShown);
        QFETCH(bool, consent);
        QFETCH(QString, cloudError);
        QFETCH(QString, outcome);
        QFETCH(int, consentAsked);
        QFETCH(bool, cloudCalled);
        Rig rig;
        rig.model.store = storeBuild;
        if (!consent)
            rig.model.consentRefusal = other(consentSentence);
        rig.model.answer = [&](const Call &call, const OnDeviceModel::Snapshot &snapshot, const std::stop_token &) {
            if (call.where == Where::device) {
                if (textShown)
                    snapshot("Partly");
                // The type name in front of the error must not hide it: the cloud rows throw the
                // bare name.
                throw OnDeviceModel::Error("GenerationError.exceededContextWindowSize");
            }
            if (!cloudError.isEmpty())
                throw OnDeviceModel::Error(cloudError);
            return QStringLiteral("cloud reply");
        };
        const auto result = rig.respond("Summarise.");
        if (outcome == "cloud reply")
            QCOMPARE(result, (std::variant<QString, ClaudeFailure>(outcome)));
        else
            QCOMPARE(result, (std::variant<QString, ClaudeFailure>(other(outcome))));
        QCOMPARE(rig.model.consentAsked.load(), consentAsked);
        const QList<Call> calls = rig.model.calls();
        // QCOMPARE leaves the function when it fails, which keeps calls[1] below from reading past
        // the end.
        QCOMPARE(calls.size(), cloudCalled ? 2 : 1);
        if (cloudCalled) {
            QCOMPARE(calls[1].where, Where::privateCloud);
            QVERIFY(!calls[1].streamed);
            QCOMPARE(calls[1].instructions, QString("Summarise."));
        }
    }

    void aCloudReplyToASchemaShowsTheSchemaAndHasNoLimit()
    {
        Rig rig;
        rig.model.answer = [](const Call &call, const OnDeviceModel::Snapshot &, const std::stop_token &) -> QString {
            if (call.where == Where::device)
                throw OnDeviceModel::Error("contextSizeExceeded");
            return QStringLiteral("{\"ok\":true}");
        };
        QCOMPARE(rig.respond("x", schemaOf(R"({"type":"object"})"), 900),
                 (std::variant<QString, ClaudeFailure>(QString("{\"ok\":true}"))));
        const QList<Call> calls = rig.model.calls();
        QCOMPARE(calls[0].maxTokens, std::optional(900));
        QVERIFY(!calls[0].includeSchemaInPrompt);
        QCOMPARE(calls[1].maxTokens, std::nullopt);
        QVERIFY(calls[1].includeSchemaInPrompt);
        QCOMPARE(calls[1].schema->name, QString("reply"));
        // The cloud call isn't streamed, so the reply arrives as one piece once it is complete.
        QCOMPARE(rig.pieces.taken(), QStringList{"{\"ok\":true}"});
    }

    void aStructuredTurnAsksOnceWithTheJsonSentence_data()
    {
        QTest::addColumn<bool>("withSchema");
        QTest::addColumn<QString>("schemaName");
        QTest::addColumn<QString>("instructions");
        QTest::newRow("a schema of no pass") << true << "summary" << "Be brief.\n\n" + jsonSentence;
        // A pass name splits a turn into parts when a schema comes with it; alone it leaves an
        // ordinary turn.
        QTest::newRow("a pass name without a schema") << false << "advice" << "Be brief.";
        QTest::newRow("no schema") << false << "" << "Be brief.";
    }
    void aStructuredTurnAsksOnceWithTheJsonSentence()
    {
        QFETCH(bool, withSchema);
        QFETCH(QString, schemaName);
        QFETCH(QString, instructions);
        Rig rig;
        rig.model.answer = [&](const Call &, const OnDeviceModel::Snapshot &, const std::stop_token &) {
            // Time moves on the manual clock while the model answers, so the turn's duration is
            // exactly 1500 ms whatever the machine's speed.
            rig.clock.advance(1500ms);
            return QStringLiteral("{\"a\":1}");
        };
        auto session = rig.session("Be brief.");
        session->setSchema(withSchema ? std::optional(schemaOf(R"({"type":"object"})")) : std::nullopt,
                           schemaName.isEmpty() ? std::nullopt : std::optional(schemaName));
        const Outcome outcome = settle(session->ask("Summarise <page>\nx\n</page>", rig.pieces.handler()));
        ClaudeTurn expected = turnOf("{\"a\":1}");
        expected.durationMS = 1500;
        QCOMPARE(outcome, Outcome(expected));
        const QList<Call> calls = rig.model.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].instructions, instructions);
        QCOMPARE(calls[0].streamed, !withSchema);
        QCOMPARE(calls[0].maxTokens, std::nullopt);
        QCOMPARE(rig.pieces.taken(), QStringList{"{\"a\":1}"});
    }

    void aPassTurnIsAnsweredPartByPartWithProgress()
    {
        Rig rig;
        // At four characters to a token each paragraph counts 1250 and the page of 10002
        // characters 2500. With 1000 for the instructions, that is expected to need two parts.
        rig.model.counter = [](const QString &text, bool asInstructions) {
            return std::optional(asInstructions ? 1000 : int(text.size() / 4));
        };
        rig.model.answer = [](const Call &call, const OnDeviceModel::Snapshot &, const std::stop_token &) {
            return QStringLiteral("{\"read\":\"%1\"}").arg(call.prompt.contains(u"aaaa") ? "a" : "b");
        };
        // The model is asked on another thread, so lines is guarded. Both are declared before the
        // session, which keeps them alive as long as its callback.
        QMutex lock;
        QStringList lines;
        auto session = rig.session("The long advice instructions");
        session->setSchema(schemaOf(R"({"type":"object","properties":{"points":{"type":"array","items":{"type":"string"}}}})"),
                           QString("advice"));
        session->setOnProgress([&](const QString &line) {
            QMutexLocker locker(&lock);
            lines << line;
        });
        const QString page = QString("a").repeated(5000) + "\n\n" + QString("b").repeated(5000);
        const Outcome outcome = settle(session->ask("<page>\n" + page + "\n</page>", rig.pieces.handler()));
        QVERIFY(std::holds_alternative<ClaudeTurn>(outcome));
        // The empty last line clears the progress display once the turn is over.
        QCOMPARE(lines, (QStringList{"Reading part 1 of 2…", "Reading part 2 of 2…", ""}));
        const QList<Call> calls = rig.model.calls();
        QCOMPARE(calls.size(), 2);
        // The pass puts its own system prompt in place of the session's, then adds the JSON
        // sentence.
        QCOMPARE(calls[0].instructions, BuiltInPasses::systemPrompt(BuiltInPasses::Kind::advice) + "\n\n" + jsonSentence);
        // The given schema sets no bound for points; the pass adds one of six, the same number
        // mergeAdvice keeps.
        QCOMPARE(calls[0].schema->children.at(0).maxItems, std::optional(6));
        QVERIFY(calls[0].maxTokens.has_value());
        // A reply to one part isn't the answer to the page, so nothing is passed on as a piece,
        // unlike in an ordinary structured turn.
        QVERIFY(rig.pieces.taken().isEmpty());
    }

    void aFailedPassStillClearsItsProgress()
    {
        Rig rig;
        rig.model.answer = [](const Call &, const OnDeviceModel::Snapshot &, const std::stop_token &) -> QString {
            throw OnDeviceModel::Error("unsupportedLanguageOrLocale");
        };
        QStringList lines;
        auto session = rig.session("x");
        session->setSchema(QJsonObject{{"type", "object"}}, QString("clean_up"));
        session->setOnProgress([&](const QString &line) { lines << line; });
        QCOMPARE(settle(session->ask("<page>\nshort\n</page>", {})),
                 Outcome(other("The built-in AI doesn't support this note's language yet. Connect your own AI for "
                               "this note.")));
        // A page of one part announces no part, but the clearing line comes even though the turn
        // failed.
        QCOMPARE(lines, QStringList{""});
    }

    void shutdownCancelsTheTurnInProgress()
    {
        Rig rig;
        QSemaphore asked;
        rig.model.answer = [&](const Call &, const OnDeviceModel::Snapshot &, const std::stop_token &stop) -> QString {
            asked.release();
            // Spins until shutdown asks for a stop, then throws as a cancelled model call would.
            // If shutdown didn't pass the stop on, the test would hang here.
            while (!stop.stop_requested())
                QThread::yieldCurrentThread();
            throw OnDeviceModel::Cancelled();
        };
        auto idle = rig.session("x");
        // A session that was never asked has no turn to cancel, and shutdown must still return.
        idle->shutdown();
        auto session = rig.session("x");
        QFuture<ClaudeTurn> turn = session->ask("hello", {});
        // Waits until the model is being asked. Without this, shutdown could come before the call
        // and miss the case of a turn in progress.
        asked.acquire();
        session->shutdown();
        QCOMPARE(settle(turn), Outcome(ClaudeFailure(ClaudeFailure::Cancelled{})));
        QVERIFY(session->isFresh() && !session->hasMemory() && session->turnsInProcess() == 0);
    }
};

QTEST_GUILESS_MAIN(TestBuiltInSession)
#include "tst_builtinsession.moc"
