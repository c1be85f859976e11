/*
 * Takes a search key from the clipboard through a test search to a stored key or a problem, using
 * KeyRig in place of the real services. Pasting starts the search at once, so a test first
 * prepares the rig (replies, address or holding) and only then calls pasted(). It waits with
 * answered() before reading the outcome from the controller, the key store and the recorded
 * requests. The HTTP status decides the result.
 */
#include "AI/Backends/WebSearchKeys.h"
#include "AI/Setup/KeyRig.h"

#include <QtTest>

namespace {

// Later checks look for this text in files, log and mail, so it must be distinctive enough not to
// occur there by chance.
const QString kTavilyKey = QStringLiteral("tvly-dev-0123456789abcdefghij");

// On the web search option's paste step with the key on the clipboard, pasted.
AISetupController &pasted(KeyRig &rig)
{
    AISetupController &setup = rig.choosing(SetupOptionID::websearch);
    // The order matters: the key has to be on the clipboard before primary() acts on the paste
    // step. On return the controller is already on "test" with the search under way.
    setup.go("paste");
    rig.board->copy(kTavilyKey);
    setup.primary();
    return setup;
}

} // namespace

class TestWebSearchKeyStep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theTestSearchsAnswerDecidesTheConnection_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("warning");
        QTest::newRow("results") << 200 << "" << "";
        // A used-up allowance still proves that the service knows the key, so 432 and 429 connect
        // and store it, with a warning instead of a problem.
        QTest::newRow("432 used up still connects") << 432 << ""
                                                    << "Tavily accepted your key, but this month's free searches are "
                                                       "used up. They reset next month.";
        QTest::newRow("429 used up still connects") << 429 << ""
                                                    << "Tavily accepted your key, but this month's free searches are "
                                                       "used up. They reset next month.";
        QTest::newRow("401 refused") << 401 << "Tavily didn't accept that key. Copy the whole key again with its Copy "
                                               "button, then paste it."
                                     << "";
        // A server error says nothing about the key, so the message asks for another try and not
        // for another key.
        QTest::newRow("500 of its own") << 500 << "Tavily couldn't check the key just now. Try again in a minute." << "";
    }
    void theTestSearchsAnswerDecidesTheConnection()
    {
        QFETCH(int, status);
        QFETCH(QString, problem);
        QFETCH(QString, warning);
        KeyRig rig;
        // Every status gets the same body, so the outcome can only depend on the status.
        rig.server.script("/search", {GraphStub::Reply::json(QByteArray(R"({"results":[]})"), status)});
        AISetupController &setup = pasted(rig);
        QCOMPARE(setup.step()->id, "test");
        QCOMPARE(setup.notice(), "Checking your key with Tavily…");
        rig.answered();
        QCOMPARE(setup.notice(), std::nullopt);
        const std::optional<QString> stored = WebSearchKeys(rig.f.aiKeys).key();
        // After a failure the key stays pending for another try but must not reach the store. The
        // return is needed because everything below expects a connection.
        if (!problem.isEmpty()) {
            QCOMPARE(setup.problem()->message, problem);
            QCOMPARE(setup.problem()->details, std::nullopt);
            QCOMPARE(setup.pendingKey(), kTavilyKey);
            QCOMPARE(stored, std::nullopt);
            return;
        }
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        QCOMPARE(setup.connected()->title, "Web search connected — you're ready.");
        QVERIFY(setup.connected()->detail.endsWith("your key is kept in your desktop's keyring."));
        // An absent warning becomes an empty string, which lets the table write "" for none.
        QCOMPARE(setup.connected()->warning.value_or(QString()), warning);
        QCOMPARE(stored, kTavilyKey);
        QCOMPARE(setup.pendingKey(), std::nullopt);
        QVERIFY(setup.offerClearClipboard());
        QVERIFY(setup.log().contains("connected: web search"));
        QCOMPARE(rig.setting("ai.provider"), "openAICompatible"); // the AI stays as it was

        const GraphStub::Request sent = rig.server.requests().first();
        QCOMPARE(sent.method, "POST");
        QCOMPARE(sent.header("Authorization"), "Bearer " + kTavilyKey.toUtf8());
        QCOMPARE(sent.json().value("query").toString(), "Velt connection test");
        QCOMPARE(sent.json().value("max_results").toInt(), 1);
        QCOMPARE(sent.json().value("include_raw_content"), QJsonValue(true));
        // The key may be in the key store and the request header, but must not leak into a file,
        // the log or the help mail.
        QVERIFY(!rig.everyFile().contains(kTavilyKey));
        QVERIFY(!setup.log().join('\n').contains(kTavilyKey));
        QVERIFY(!setup.helpEmail().body.contains(kTavilyKey));
    }

    void aWorkingKeyTurnsOnWebSearchForALocalModelOnly_data()
    {
        // The provider travels through the table as a plain int and is cast back to its enum in
        // the test.
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("turnedOn");
        QTest::newRow("Ollama") << int(AIProviderKind::ollama) << true;
        QTest::newRow("a keyed endpoint") << int(AIProviderKind::openAICompatible) << false;
    }
    void aWorkingKeyTurnsOnWebSearchForALocalModelOnly()
    {
        QFETCH(int, provider);
        QFETCH(bool, turnedOn);
        KeyRig rig;
        rig.f.claude->setProvider(AIProviderKind(provider));
        // Uses a spent allowance on purpose: a key accepted with a warning must turn the setting
        // on just as a clean result would.
        rig.server.script("/search", {GraphStub::Reply::json(QByteArray("{}"), 432)});
        AISetupController &setup = pasted(rig);
        rig.answered();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        // Looks at whether the setting was written at all, so with a keyed endpoint it has to stay
        // absent, not merely be false.
        QCOMPARE(rig.f.prefs.contains("research.ollamaWebSearch"), turnedOn);
        QCOMPARE(rig.f.claude->provider(), AIProviderKind(provider));
    }

    void aRefusedKeyCanBeTestedAgain()
    {
        KeyRig rig;
        // The replies are used in order: the first search is refused and the repeated one
        // succeeds.
        rig.server.script("/search", {GraphStub::Reply::json(QByteArray("{}"), 401), GraphStub::Reply::json(QByteArray("{}"))});
        AISetupController &setup = pasted(rig);
        rig.answered();
        QVERIFY(setup.problem().has_value());
        // The key is not copied or pasted again; primary() on the failed test step repeats the
        // search with the pending one.
        setup.primary();
        rig.answered();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
    }

    void aSearchServiceThatCannotBeReachedIsOffline()
    {
        KeyRig rig;
        // Nothing normally listens on port 1 of the local machine, so the connection fails without
        // any HTTP status, which has to read as being offline and not as a refused key.
        rig.tavily = QUrl("http://127.0.0.1:1");
        AISetupController &setup = pasted(rig);
        rig.answered();
        QCOMPARE(setup.problem()->message, "You seem to be offline. Connect to the internet and try again.");
    }

    void testingWithNoKeyGoesBackToPasteAndSendsNothing()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::websearch);
        // Jumping ahead with no key must lead back to the paste step, and the request list shows
        // that no search was sent.
        setup.go("test");
        QCOMPARE(setup.step()->id, "paste");
        QCOMPARE(setup.keyWarning(), "Paste your key first.");
        QVERIFY(rig.server.requests().isEmpty());
    }

    void aSearchAnsweredAfterGoingBackChangesNothing()
    {
        KeyRig rig;
        // Holding the reply keeps the search open, so back() runs while it is still unanswered.
        rig.holdReplies = true;
        AISetupController &setup = pasted(rig);
        setup.back();
        // A late success would normally store the key and connect. After going back it must do
        // neither, and the controller must not stay busy waiting for it.
        rig.held.answer(200);
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QCOMPARE(WebSearchKeys(rig.f.aiKeys).key(), std::nullopt);
        QVERIFY(!setup.busy());
    }
};

QTEST_GUILESS_MAIN(TestWebSearchKeyStep)
#include "tst_websearchkeystep.moc"
