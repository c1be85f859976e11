/*
 * Walks AISetupController through the steps for a custom service: its name, its address, its list
 * of models and the search for its key page. The repair of addresses and the reading of model
 * lists are called directly with texts, while the steps run on a KeyRig whose stub server answers
 * "/v1/models". atModelStep puts the key, address and model in place before it enters the model
 * step, because entering that step is what asks for the list. Tests that wait for the list turn
 * the event loop until loading ends, then look at the controller's state.
 */
#include "AI/Setup/KeyRig.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <QtTest>

namespace {

// One made-up key for the whole file, so tests can search for it in the request's header, the log
// and the rig's files.
const QString kPlainKey = QStringLiteral("lab.server_key-0123456789");

// listOf("data", "id", {"a"}) gives {"data":[{"id":"a"}]}. Both names can be chosen because
// services differ in them, and modelIDs has to read either form.
QByteArray listOf(const char *member, const char *field, const QStringList &ids)
{
    QJsonArray items;
    for (const QString &id : ids)
        items.append(QJsonObject{{field, id}});
    return QJsonDocument(QJsonObject{{member, items}}).toJson(QJsonDocument::Compact);
}

// On the custom option's model step with a key pending and the stub as its address.
AISetupController &atModelStep(KeyRig &rig, const QString &model = {})
{
    // The controller comes from the rig, so the rig must stay alive for as long as the returned
    // reference is used.
    AISetupController &setup = rig.choosing(SetupOptionID::custom);
    setup.consider(kPlainKey, false);
    setup.setCustomBaseURL(rig.server.base().toString() + "/v1");
    setup.setCustomModel(model);
    // This has to come last: the list is requested on entering the step, with the key and address
    // known by then.
    setup.go("model");
    return setup;
}

} // namespace

class TestCustomEndpointSteps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aTypedAddressIsRepairedOrRefused_data()
    {
        QTest::addColumn<QString>("typed");
        // An empty address means the typed text must be refused. The fixes are compared in order,
        // so they must be reported in the sequence given here.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("fixes");
        // The slash at the end goes without being reported. /v1 is left once the endpoint is cut
        // off, so it isn't added again.
        QTest::newRow("no scheme and the whole endpoint")
            << "api.example.com/v1/chat/completions/" << "https://api.example.com/v1"
            << QStringList{"added https://", "removed /chat/completions"};
        QTest::newRow("an empty path") << "https://api.example.com" << "https://api.example.com/v1"
                                       << QStringList{"added /v1, which most services use"};
        // A URL parser can take "localhost:" for a scheme, so the missing scheme has to be noticed
        // first. Localhost then gets http, not https.
        QTest::newRow("localhost with a port") << "localhost:11434" << "http://localhost:11434/v1"
                                               << QStringList{"added http://", "added /v1, which most services use"};
        QTest::newRow("the loopback address stays plain")
            << "http://127.0.0.1:8080/v1" << "http://127.0.0.1:8080/v1" << QStringList();
        // Plain http is kept for the loopback address above, but is switched to https for any host
        // like this one.
        QTest::newRow("plain http elsewhere") << "http://llm.example.org/v1" << "https://llm.example.org/v1"
                                              << QStringList{"switched to https"};
        QTest::newRow("a model list address") << "https://api.example.com/v1/models" << "https://api.example.com/v1"
                                              << QStringList{"removed /models"};
        // Blanks, brackets, quotes, query and fragment are dropped silently, so only the cut
        // ending is listed as a fix.
        QTest::newRow("quotes, query and fragment") << "  <\"https://api.example.com/v1/chat?x=1#top\">\n"
                                                    << "https://api.example.com/v1" << QStringList{"removed /chat"};
        // The first pass cuts /embeddings, which brings /CHAT/COMPLETIONS to the end for the next
        // pass. Fixes name the endings in lower case, and the /openai before /v1 stays.
        QTest::newRow("endings in upper case, pass after pass")
            << "https://api.example.com/openai/v1/CHAT/COMPLETIONS/embeddings/" << "https://api.example.com/openai/v1"
            << QStringList{"removed /embeddings", "removed /chat/completions"};
        QTest::newRow("empty") << "  \n" << "" << QStringList();
        // Blanks around an address are trimmed, but one inside it makes the whole text unusable,
        // as does the tab in the next row.
        QTest::newRow("a blank inside") << "https://api.example .com/v1" << "" << QStringList();
        QTest::newRow("a tab inside") << "https://api.example.com/\tv1" << "" << QStringList();
        // Apart from localhost, a host needs a dot in it, and the IPv6 loopback address below is
        // refused by the same rule.
        QTest::newRow("a host without a dot") << "https://intranet/v1" << "" << QStringList();
        QTest::newRow("IPv6 without a dot") << "http://[::1]:8080/v1" << "" << QStringList();
        QTest::newRow("a script") << "javascript:alert(1)" << "" << QStringList();
        QTest::newRow("a file") << "file:///etc/passwd" << "" << QStringList();
    }
    void aTypedAddressIsRepairedOrRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(QStringList, fixes);
        const std::optional<CustomEndpointSteps::FixedAddress> fixed = AISetupController::fixAddress(typed);
        if (address.isEmpty()) {
            QCOMPARE(fixed, std::nullopt);
            return;
        }
        // Ends the test here when there is no address, before the lines below dereference the
        // optional.
        QVERIFY(fixed);
        QCOMPARE(fixed->address, address);
        QCOMPARE(fixed->fixes, fixes);
    }

    void aModelListGivesItsChatModelsSortedOnce_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("ids");
        // Three rules at once: the embedding model is dropped, the repeated "b-chat" is listed
        // once and the rest is sorted.
        QTest::newRow("ids under data") << listOf("data", "id", {"b-chat", "a-base", "text-embed-1", "b-chat"})
                                        << QStringList{"a-base", "b-chat"};
        // Sorting goes by character code, so the capital M puts "Mistral" before "llama3".
        QTest::newRow("names under models") << listOf("models", "name", {"llama3", "whisper-1", "Mistral"})
                                            << QStringList{"Mistral", "llama3"};
        // "data" is a string here, so "models" is read instead. The entry without an id and the
        // bare number are skipped without spoiling "m1".
        QTest::newRow("data that isn't a list falls to models")
            << QByteArray(R"({"data":"none","models":[{"id":"m1"},{"other":1},3]})") << QStringList{"m1"};
        QTest::newRow("every kind that can't chat")
            << listOf("data", "id", {"tts-1", "dall-e-3", "omni-moderation", "gpt-audio", "gpt-4o-transcribe",
                                     "rerank-2", "x-vision-only", "flux-image", "ok"})
            << QStringList{"ok"};
        // The top level must be an object, so a bare array gives no models even though its entry
        // has an id.
        QTest::newRow("a JSON array") << QByteArray(R"([{"id":"a"}])") << QStringList();
        QTest::newRow("not JSON") << QByteArray("<html>") << QStringList();
    }
    void aModelListGivesItsChatModelsSortedOnce()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, ids);
        QCOMPARE(AISetupController::modelIDs(reply), ids);
    }

    void aHundredThousandModelsAreReadWhole()
    {
        QStringList ids;
        // Every tenth name, starting with 0, ends in "-embed" and must be dropped: 10,000 of
        // 100,000, which leaves 90,000. Padding to six digits makes the sorted order the numeric
        // one, so the first left is 000001 and the last 099999.
        for (int i = 0; i < 100'000; ++i)
            ids.append(QString("model-%1%2").arg(i, 6, 10, QLatin1Char('0')).arg(i % 10 == 0 ? "-embed" : ""));
        const QStringList read = AISetupController::modelIDs(listOf("data", "id", ids));
        QCOMPARE(read.size(), 90'000);
        QCOMPARE(read.first(), "model-000001");
        QCOMPARE(read.last(), "model-099999");
    }

    void theModelStepListsTheServicesModelsAndProposesOne_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("model");
        // "a-base" sorts first, yet "b-chat" is proposed, so the proposal isn't simply the top of
        // the sorted list.
        QTest::newRow("none typed") << "" << "b-chat";
        QTest::newRow("one of the list stays") << "a-base" << "a-base";
        QTest::newRow("one not in the list is replaced") << "gone" << "b-chat";
    }
    void theModelStepListsTheServicesModelsAndProposesOne()
    {
        QFETCH(QString, typed);
        QFETCH(QString, model);
        KeyRig rig;
        rig.server.script("/v1/models", {GraphStub::Reply::json(listOf("data", "id", {"b-chat", "a-base", "text-embed-1"}))});
        AISetupController &setup = atModelStep(rig, typed);
        // Loading is already marked when go() returns, before the event loop has turned, so the
        // step can show it at once.
        QVERIFY(setup.loadingModels());
        QTRY_VERIFY_WITH_TIMEOUT(!setup.loadingModels(), 10000);
        QCOMPARE(setup.availableModels(), (QStringList{"a-base", "b-chat"}));
        QCOMPARE(setup.customModel(), model);
        QCOMPARE(setup.modelListProblem(), std::nullopt);
        // The reply names three models, and the log counts the two left after the embedding model
        // is dropped.
        QVERIFY(setup.log().contains("model list: 2 models"));
        const GraphStub::Request sent = rig.server.requests().first();
        QCOMPARE(sent.header("Authorization"), "Bearer " + kPlainKey.toUtf8());
        // The key goes out in the Authorization header alone, not in this second one that some
        // services use.
        QVERIFY(!sent.hasHeader("x-api-key"));

        setup.chooseDifferent();
        setup.choose(SetupOptionID::custom); // the list was this visit's
        QCOMPARE(setup.availableModels(), QStringList());
    }

    void aModelListThatFailsTellsTheUserToTypeOne_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        QTest::newRow("401") << 401 << QByteArray("{}")
                             << "Velt couldn't get the list of models (the service answered HTTP 401). Type a model "
                                "name from the service's documentation.";
        // The request succeeds, but a reply without usable models counts as a failure too, with
        // its own reason in brackets.
        QTest::newRow("an empty list") << 200 << QByteArray("[]")
                                       << "Velt couldn't get the list of models (the list was empty). Type a model name "
                                          "from the service's documentation.";
    }
    void aModelListThatFailsTellsTheUserToTypeOne()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, problem);
        KeyRig rig;
        rig.server.script("/v1/models", {GraphStub::Reply::json(body, status)});
        AISetupController &setup = atModelStep(rig, "mine");
        QTRY_VERIFY_WITH_TIMEOUT(!setup.loadingModels(), 10000);
        QCOMPARE(setup.modelListProblem(), problem);
        QCOMPARE(setup.availableModels(), QStringList());
        // A failed list must not wipe what was typed, since the typed name is now the only way
        // forward.
        QCOMPARE(setup.customModel(), "mine");
        // At this step the key is merely pending, so it must not be in a file yet, nor in the log
        // at all.
        QVERIFY(!rig.everyFile().contains(kPlainKey));
        QVERIFY(!setup.log().join('\n').contains(kPlainKey));
        QCOMPARE(setup.step()->id, "model"); // the flow goes on with a typed model
        setup.primary();
        QCOMPARE(setup.step()->id, "test");
        rig.answered();
    }

    void anEmptyModelIsRefused()
    {
        KeyRig rig;
        // Blanks and a tab have length but no name, so the check must trim before it judges.
        AISetupController &setup = atModelStep(rig, " \t ");
        setup.modelChosen();
        QCOMPARE(setup.problem()->message, "Pick a model from the list, or type one from the service's documentation.");
        QCOMPARE(setup.step()->id, "model");
    }

    void noModelListIsAskedForWithoutAKey()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.setCustomBaseURL(rig.server.base().toString() + "/v1");
        setup.go("model");
        // No key was handed over with consider(), so no request may start. With a key pending,
        // loading would already be true at this point.
        QVERIFY(!setup.loadingModels());
        QVERIFY(rig.server.requests().isEmpty());
    }

    void theNameStepRecognisesAKnownServiceOrMovesOn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("notice");
        // The name is matched without the blanks around it. The flow then leaves the custom option
        // for openrouter's own steps and says so in the notice.
        QTest::newRow("a known name") << " OpenRouter " << "openrouter" << "signin"
                                      << "Velt knows OpenRouter, so these are its steps.";
        // An unknown name keeps the custom option, moves on to its next step and gives no notice.
        QTest::newRow("an unknown name") << "Perplexity" << "custom" << "keypage" << "";
    }
    void theNameStepRecognisesAKnownServiceOrMovesOn()
    {
        QFETCH(QString, typed);
        QFETCH(QString, option);
        QFETCH(QString, step);
        QFETCH(QString, notice);
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.setCustomName(typed);
        setup.primary();
        QCOMPARE(toRaw(*setup.optionID()), option);
        QCOMPARE(setup.step()->id, step);
        QCOMPARE(setup.notice().value_or(QString()), notice);
        QCOMPARE(setup.problem(), std::nullopt);
    }

    void aNameOfSpacesIsRefused()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        // Blanks count as no name, so the step stays and explains instead of moving on.
        setup.setCustomName("   ");
        setup.primary();
        QCOMPARE(setup.problem()->message, "Type the name of the AI you use, such as “Perplexity”.");
        QCOMPARE(setup.step()->id, "name");
    }

    void theAddressStepKeepsTheRepairedAddress()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.go("address");
        setup.setCustomBaseURL("llm.example.org/v1/chat/completions");
        setup.primary();
        // The repaired address replaces the typed one, so later steps use what was checked.
        QCOMPARE(setup.customBaseURL(), "https://llm.example.org/v1");
        QCOMPARE(setup.addressFixes(), (QStringList{"added https://", "removed /chat/completions"}));
        QVERIFY(setup.log().contains("address fixed: added https://, removed /chat/completions"));
        QCOMPARE(setup.step()->id, "model");

        // Going back makes the address step current again, so the same controller can be given an
        // address that can't be repaired.
        setup.back();
        QCOMPARE(setup.step()->id, "address");
        setup.setCustomBaseURL("javascript:alert(1)");
        setup.primary();
        // Only the start of the message is compared. QVERIFY2 prints the whole message on failure,
        // which a plain QVERIFY wouldn't.
        QVERIFY2(setup.problem()->message.startsWith("That doesn't look like a web address. It looks like https://"), qPrintable(setup.problem()->message));
        QCOMPARE(setup.customBaseURL(), "javascript:alert(1)"); // the field keeps what was typed
        QCOMPARE(setup.step()->id, "address");
    }

    void theKeyPageIsSearchedForByTheServicesName()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.setCustomName(" Lab & Co ");
        setup.searchForKeyPage();
        QCOMPARE(rig.opened.size(), 1);
        // The "&" has to be percent-encoded in the address. Left bare it would end the parameter,
        // and q would hold only "Lab " instead of the full text. The blanks around the typed name
        // are gone as well.
        QCOMPARE(QUrlQuery(rig.opened.first()).queryItemValue("q", QUrl::FullyDecoded), "Lab & Co API key");
    }
};

// The QCoreApplication made here supplies the event loop that the waiting tests turn, and needs no
// display.
QTEST_GUILESS_MAIN(TestCustomEndpointSteps)
#include "tst_customendpointsteps.moc"
