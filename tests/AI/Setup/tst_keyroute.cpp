#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Setup/KeyRig.h"
#include "AI/Setup/KeyRoute.h"

#include <QtTest>

namespace {

using Kind = KeyRoute::KeyTestResult::Kind;

const QString kOpenAIKey = QStringLiteral("sk-proj-Abcdefghijklmnopqrstuvwxyz0123456789");
const QString kGeminiKey = QStringLiteral("AIzaSyA0123456789abcdefghijklmnopqrstuv");
const QString kOpenRouterKey = QStringLiteral("sk-or-v1-abcdefghijklmnopqrstuvwxyz012345");
const QString kPlainKey = QStringLiteral("lab.server_key-0123456789");

HTTPTransport::Failure networkFailure(HTTPTransport::Failure::Kind kind, int code)
{
    return {kind, QStringLiteral("No reply."),
            QStringLiteral("POST https://api.example.com/v1/chat/completions: it failed (network error %1)").arg(code)};
}

QString keyTestTarget() { return QStringLiteral("/v1/chat/completions"); }

} // namespace

class TestKeyRoute : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aKeyTestAnswerIsSortedIntoItsVerdict_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("text");
        QTest::newRow("200 works") << 200 << QByteArray("{}") << int(Kind::works) << "";
        QTest::newRow("a location refused") << 400 << QByteArray("User location is not supported for the API use.")
                                            << int(Kind::region) << "";
        QTest::newRow("402 has no credit") << 402 << QByteArray("{}") << int(Kind::noCredit) << "";
        QTest::newRow("429 insufficient_quota has no credit")
            << 429 << QByteArray(R"({"error":{"code":"insufficient_quota"}})") << int(Kind::noCredit) << "";
        QTest::newRow("429 rate limit is limited") << 429 << QByteArray("Rate limit reached") << int(Kind::limited) << "";
        QTest::newRow("resource exhausted is limited") << 400 << QByteArray("RESOURCE_EXHAUSTED") << int(Kind::limited) << "";
        QTest::newRow("key not valid in any case") << 400 << QByteArray("API Key NOT valid. Please pass a valid key.")
                                                   << int(Kind::badKey) << "";
        QTest::newRow("401 is a bad key") << 401 << QByteArray() << int(Kind::badKey) << "";
        QTest::newRow("403 is a bad key") << 403 << QByteArray("nope") << int(Kind::badKey) << "";
        QTest::newRow("404 has no model") << 404 << QByteArray() << int(Kind::noModel) << "";
        QTest::newRow("a missing model in the words")
            << 400 << QByteArray("The model `gpt-9` does not exist") << int(Kind::noModel) << "";
        QTest::newRow("anything else keeps its start")
            << 500 << QByteArray("Internal Error at Backend") << int(Kind::other) << "HTTP 500: Internal Error at Backend";
        QTest::newRow("only the first 300 characters")
            << 503 << QByteArray(400, 'x') << int(Kind::other) << "HTTP 503: " + QString(300, u'x');
        QTest::newRow("words past 4,000 bytes are not read")
            << 400 << QByteArray(4000, ' ') + "quota" << int(Kind::other) << "HTTP 400: " + QString(300, u' ');
        QTest::newRow("bytes that aren't UTF-8 are replaced")
            << 500 << QByteArray("bad \xff byte") << int(Kind::other) << QString("HTTP 500: bad \uFFFD byte");
    }
    void aKeyTestAnswerIsSortedIntoItsVerdict()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, verdict);
        QFETCH(QString, text);
        const KeyRoute::KeyTestResult result = AISetupController::classifyKeyTest(status, body);
        QCOMPARE(int(result.kind), verdict);
        QCOMPARE(result.text, text);
    }

    void aRequestWithoutAReplyIsWordedByWhatWentWrong_data()
    {
        using F = HTTPTransport::Failure::Kind;
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("sentence");
        const QString vpn = "Velt couldn't reach OpenAI. Check that you're online; a VPN or firewall may be blocking it.";
        const QString later = "Velt couldn't reach OpenAI. Try again in a minute.";
        const QString offline = "You seem to be offline. Connect to the internet and try again.";
        QTest::newRow("no network") << int(F::cannotConnect) << 7 << offline;
        QTest::newRow("no network session") << int(F::cannotConnect) << 8 << offline;
        QTest::newRow("host not found") << int(F::cannotConnect) << 3
                                        << "Velt couldn't find OpenAI. Check the address is spelled right and that you're online.";
        QTest::newRow("refused") << int(F::cannotConnect) << 1 << vpn;
        QTest::newRow("timed out") << int(F::timedOut) << 5 << vpn;
        QTest::newRow("no secure connection") << int(F::secureConnection) << 6 << vpn;
        QTest::newRow("closed without a reply") << int(F::badServerResponse) << 2 << later;
        QTest::newRow("anything else") << int(F::other) << 99 << later;
    }
    void aRequestWithoutAReplyIsWordedByWhatWentWrong()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, sentence);
        const HTTPTransport::Failure failure = networkFailure(HTTPTransport::Failure::Kind(kind), code);
        QCOMPARE(AISetupController::networkWords(failure, "OpenAI"), sentence);
        QCOMPARE(AISetupController::networkWords(std::make_exception_ptr(failure), "OpenAI"), sentence);
        QCOMPARE(AISetupController::networkWords(std::make_exception_ptr(std::runtime_error("x")), "OpenAI"),
                 "Velt couldn't reach OpenAI. Try again in a minute.");
    }

    void aServerWhoseAddressNobodyTypedIsNeverCalledMisspelled()
    {
        using F = HTTPTransport::Failure::Kind;
        const QString offline = "You seem to be offline. Connect to the internet and try again.";
        QCOMPARE(KeyRoute::networkWords(networkFailure(F::cannotConnect, 3), "the download server", false), offline);
        QCOMPARE(KeyRoute::networkWords(networkFailure(F::cannotConnect, 7), "the download server", false), offline);
        QCOMPARE(KeyRoute::networkWords(networkFailure(F::cannotConnect, 1), "the download server", false),
                 "Velt couldn't reach the download server. Check that you're online; a VPN or firewall may be "
                 "blocking it.");
    }

    void aTakenKeyBecomesPendingOrIsWarnedAbout_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fromClipboard");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<QString>("step");
        QTest::newRow("a fitting key goes to the test")
            << "openai" << "OPENAI_API_KEY=" + kOpenAIKey << true << kOpenAIKey << "" << QStringList() << "test";
        QTest::newRow("a key wrapped with invisible characters is cleaned first")
            << "openai" << QString("sk-proj-Abcdefghijklm\r\nnopqrstuvwxyz\u200b0123456789\u00a0") << true << kOpenAIKey
            << "" << QStringList() << "test";
        QTest::newRow("another vendor's key is offered a switch")
            << "gemini" << kOpenAIKey << true << ""
            << "This looks like an OpenAI key, not a Google Gemini key." << QStringList{"openai"} << "signin";
        QTest::newRow("an empty clipboard") << "gemini" << "" << true << ""
                                            << "The clipboard is empty. Copy your key first, then click Paste key."
                                            << QStringList() << "signin";
        QTest::newRow("an empty field") << "gemini" << "  " << false << "" << "Paste or type your key first."
                                        << QStringList() << "signin";
        QTest::newRow("a key cut short after its prefix")
            << "claude" << "sk-ant-" << true << ""
            << "This key looks incomplete; part of it may be missing. Copy it again with the Copy button."
            << QStringList() << "signin";
        QTest::newRow("a foreign prefix names the option's own")
            << "claude" << "zz-0123456789abcdef" << true << ""
            << "That doesn't look like a Claude key. Claude keys start with “sk-ant-”." << QStringList() << "signin";
        QTest::newRow("a custom key of no vendor goes to the address")
            << "custom" << kPlainKey << false << kPlainKey << "" << QStringList() << "address";
        QTest::newRow("a custom key too short for a key")
            << "custom" << "short-key" << false << "" << "That doesn't look like a Not listed key." << QStringList()
            << "name";
    }
    void aTakenKeyBecomesPendingOrIsWarnedAbout()
    {
        QFETCH(QString, option);
        QFETCH(QString, text);
        QFETCH(bool, fromClipboard);
        QFETCH(QString, pending);
        QFETCH(QString, warning);
        QFETCH(QStringList, switches);
        QFETCH(QString, step);
        KeyRig rig;
        rig.server.script(keyTestTarget().toUtf8(), {GraphStub::Reply::json(QByteArray("{}"), 500)});
        AISetupController &setup = rig.choosing(*setupOptionIDFromRaw(option));
        setup.consider(text, fromClipboard);
        QCOMPARE(setup.pendingKey().value_or(QString()), pending);
        QCOMPARE(setup.keyWarning().value_or(QString()), warning);
        QStringList offered;
        for (SetupOptionID id : setup.keySwitch())
            offered.append(toRaw(id));
        QCOMPARE(offered, switches);
        QCOMPARE(setup.step()->id, step);
        if (!warning.isEmpty())
            QVERIFY(setup.log().contains("key not used: " + warning));
        else
            QVERIFY(!setup.log().join('\n').contains(pending));
        rig.answered();
    }

    void anotherVendorsKeyMovesToItsOptionAndIsTestedAtOnce()
    {
        KeyRig rig;
        rig.server.script(keyTestTarget().toUtf8(), {GraphStub::Reply::json(QByteArray("{}"), 200)});
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        rig.board->copy(kOpenAIKey);
        setup.primary(); // "signin" opens the key page and moves on
        QCOMPARE(setup.step()->id, "create");
        QCOMPARE(rig.opened.size(), 1);
        setup.go("paste");
        setup.primary();
        QCOMPARE(setup.offeredKey(), kOpenAIKey);
        setup.switchToKeyOption(SetupOptionID::openai);
        QCOMPARE(setup.optionID(), SetupOptionID::openai);
        QCOMPARE(setup.keyWarning(), std::nullopt);
        QCOMPARE(setup.keySwitch(), QList<SetupOptionID>());
        QCOMPARE(setup.step()->id, "test");
        QVERIFY(setup.busy());
        rig.answered();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        QCOMPARE(AIKeys(rig.f.aiKeys).key(OpenAIPreset::named("openai")), kOpenAIKey);
        QVERIFY(setup.offerClearClipboard()); // carried over by the switch, still on the clipboard
    }

    void goingBackTakesTheKeyWarningAway()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        setup.go("paste");
        setup.consider(kOpenAIKey, false);
        QVERIFY(setup.keyWarning());
        setup.back();
        QCOMPARE(setup.keyWarning(), std::nullopt);
        QCOMPARE(setup.keySwitch(), QList<SetupOptionID>());
    }

    void aCustomKeyOfAKnownVendorSwitchesToItsOption()
    {
        KeyRig rig;
        rig.server.script(keyTestTarget().toUtf8(), {GraphStub::Reply::json(QByteArray("{}"), 200)});
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        rig.board->copy(kOpenRouterKey);
        QStringList notices;
        QObject::connect(&setup, &AISetupController::noticeChanged, &setup,
                         [&] { notices.append(setup.notice().value_or(QString())); });
        setup.consider(kOpenRouterKey, true);
        QCOMPARE(setup.optionID(), SetupOptionID::openrouter);
        QVERIFY2(notices.contains("Velt recognised a OpenRouter key."), qPrintable(notices.join('|')));
        QCOMPARE(setup.keyChangeCount(), rig.board->count);
        QVERIFY(setup.log().contains("recognised a openrouter key"));
        rig.answered();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
    }

    void theKeyTestAnswerLeadsToItsSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("connected");
        QTest::newRow("429 insufficient_quota has no credit")
            << 429 << QByteArray(R"({"error":{"code":"insufficient_quota"}})") << "billing" << false;
        QTest::newRow("429 rate limit connects with the limit warning")
            << 429 << QByteArray(R"({"error":"rate limit"})") << "" << true;
        QTest::newRow("401 refuses the key")
            << 401 << QByteArray("{}") << "OpenAI didn't accept that key. Copy the whole key again with its Copy button, then paste it." << false;
        QTest::newRow("404 has no model")
            << 404 << QByteArray("{}") << "OpenAI doesn't offer the model “%1” any more. Click Get help and we'll sort it out." << false;
        QTest::newRow("500 of no known words")
            << 500 << QByteArray("Backend down") << "OpenAI couldn't check the key just now. Try again in a minute." << false;
    }
    void theKeyTestAnswerLeadsToItsSentence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, problem);
        QFETCH(bool, connected);
        KeyRig rig;
        rig.server.script(keyTestTarget().toUtf8(), {GraphStub::Reply::json(body, status)});
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        const ConnectHelp::Provider entry = *setup.provider();
        setup.consider(kOpenAIKey, false);
        QCOMPARE(setup.notice(), "Checking your key with OpenAI…");
        rig.answered();
        QCOMPARE(setup.notice(), std::nullopt);
        if (connected) {
            QCOMPARE(setup.stage(), AISetupController::Stage::connected);
            QCOMPARE(setup.connected()->warning, entry.messages.limit);
            return;
        }
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        const QString expected = problem == "billing" ? *entry.messages.billing : problem.contains("%1") ? problem.arg(setup.connection()->fast) : problem;
        QCOMPARE(setup.problem()->message, expected);
        QVERIFY2(setup.problem()->details->startsWith("HTTP " + QString::number(status) + ": " + body.left(10)),
                 qPrintable(*setup.problem()->details));
        QCOMPARE(setup.pendingKey(), kOpenAIKey); // kept for another try
        QCOMPARE(AIKeys(rig.f.aiKeys).key(OpenAIPreset::named("openai")), std::nullopt);
    }

    void theKeyTestSendsOneTinyChatRequest()
    {
        KeyRig rig;
        rig.server.script(keyTestTarget().toUtf8(), {GraphStub::Reply::json(QByteArray("{}"), 200)});
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        setup.consider(kOpenAIKey, false);
        rig.answered();
        QCOMPARE(rig.targets(), QStringList{keyTestTarget()});
        const GraphStub::Request sent = rig.server.requests().first();
        QCOMPARE(sent.method, "POST");
        QCOMPARE(sent.header("Authorization"), "Bearer " + kOpenAIKey.toUtf8());
        QCOMPARE(sent.header("Content-Type"), "application/json");
        const QJsonObject body = sent.json();
        QCOMPARE(body.value("model").toString(), setup.connection()->fast);
        QCOMPARE(body.value("max_tokens").toInt(), 5);
        QCOMPARE(body.value("stream"), QJsonValue(false));
        QCOMPARE(body.value("messages").toArray().first().toObject().value("content").toString(), "Reply with exactly: OK");
    }

    void aCustomAddressThatIsNoURLIsRefusedBeforeSending()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.consider(kPlainKey, false);
        setup.setCustomBaseURL("not an address");
        setup.setCustomModel("small");
        setup.go("test");
        QCOMPARE(setup.problem()->message, "That address doesn't work.");
        QVERIFY(!setup.busy());
        QVERIFY(rig.server.requests().isEmpty());
    }

    void plainHttpIsTakenOnlyForThisComputersOwnAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("sentTo");
        const QString real = OpenAIPreset::named("openai").baseURL + "/chat/completions";
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:9/v1" << "http://127.0.0.1:9/v1/chat/completions";
        QTest::newRow("::1") << "http://[::1]:9/v1" << "http://[::1]:9/v1/chat/completions";
        QTest::newRow("localhost by name") << "http://localhost:9/v1" << real;
        QTest::newRow("another host") << "http://api.example.org/v1" << real;
        QTest::newRow("https elsewhere") << "https://api.example.org/v1" << "https://api.example.org/v1/chat/completions";
    }
    void plainHttpIsTakenOnlyForThisComputersOwnAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, sentTo);
        KeyRig rig;
        rig.holdReplies = true;
        SetupHosts hosts;
        hosts.presetBases.insert("openai", given);
        hosts.tavily = QUrl(given);
        rig.hosts = hosts;
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        setup.consider(kOpenAIKey, false);
        QCOMPARE(rig.held.urls.value(0).toString(), sentTo);

        setup.choose(SetupOptionID::websearch);
        setup.consider("tvly-dev-0123456789abcdefghij", false);
        const QString search = sentTo.startsWith("https://api.openai.com") ? QString("https://api.tavily.com/search")
                                                                          : QString(sentTo).replace("/chat/completions", "/search");
        QCOMPARE(rig.held.urls.value(1).toString(), search);
    }

    void aTestWithNoKeyGoesBackToPaste()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        setup.go("test");
        QCOMPARE(setup.step()->id, "paste");
        QCOMPARE(setup.keyWarning(), "Paste your key first.");
        QVERIFY(rig.server.requests().isEmpty());
    }

    void aTestThatCannotConnectSaysWhyAndKeepsTheKey()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.setCustomName("Lab");
        setup.setCustomBaseURL("http://127.0.0.1:1/v1");
        setup.setCustomModel("small");
        setup.consider(kPlainKey, false);
        setup.go("test");
        rig.answered();
        QCOMPARE(setup.problem()->message, "Velt couldn't reach Lab. Check that you're online; a VPN or firewall may be blocking it.");
        QCOMPARE(setup.pendingKey(), kPlainKey);
    }

    void aWorkingKeyIsSavedBeforeAnySettingAndOnlyInTheKeyring()
    {
        KeyRig rig;
        rig.server.script("/v1/chat/completions", {GraphStub::Reply::json(QByteArray("{}"), 200)});
        AISetupController &setup = rig.make();
        rig.f.prefs.set("ai.provider", "ollama");
        setup.choose(SetupOptionID::custom);
        setup.setCustomName("Lab");
        setup.setCustomBaseURL(rig.server.base().toString() + "/v1 ");
        setup.setCustomModel(" small ");
        setup.consider(kPlainKey, false);
        const QStringList settings{"ai.openai.preset", "ai.openai.customBaseURL", "ai.openai.custom.fast",
                                   "ai.openai.custom.deep", "ai.provider", "aiSetup.everConnected"};
        QStringList written;
        bool keyFirst = true;
        QObject::connect(&rig.f.prefs, &Prefs::changed, &setup, [&](const QString &key) {
            keyFirst = keyFirst && AIKeys(rig.f.aiKeys).key(OpenAIPreset::named("custom")) == kPlainKey;
            if (settings.contains(key) && !written.contains(key))
                written.append(key);
        });
        setup.go("test");
        rig.answered();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        QCOMPARE(written, settings);
        QVERIFY(keyFirst);
        QCOMPARE(rig.setting("ai.openai.customBaseURL"), rig.server.base().toString() + "/v1");
        QCOMPARE(rig.setting("ai.openai.custom.fast"), "small");
        QCOMPARE(setup.connected()->detail,
                 "Velt uses Lab for its AI features. Your key is kept only in your desktop's keyring.");
        QCOMPARE(setup.pendingKey(), std::nullopt);
        QVERIFY(setup.completed().contains("test"));
        QVERIFY(setup.log().contains("connected: Lab"));
        QVERIFY(!setup.offerClearClipboard()); // typed, never on the clipboard
        QVERIFY(!rig.everyFile().contains(kPlainKey));
        QVERIFY(!setup.log().join('\n').contains(kPlainKey));
        QVERIFY(!setup.helpEmail().body.contains(kPlainKey));
    }

    void aKeyOfNoVendorsShapeStaysOutOfTheLogWhilePendingAndOnceSaved()
    {
        KeyRig rig;
        rig.server.script(keyTestTarget().toUtf8(), {GraphStub::Reply::json(QByteArray("{}"), 200)});
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.setCustomBaseURL(rig.server.base().toString() + "/v1");
        setup.setCustomModel("small");
        setup.consider(kPlainKey, false);
        setup.fail("The service echoed " + kPlainKey);
        QVERIFY2(!setup.log().join('\n').contains(kPlainKey), qPrintable(setup.log().join('\n')));

        setup.go("test");
        rig.answered();
        QCOMPARE(setup.pendingKey(), std::nullopt);
        const auto release = qScopeGuard([] { KeyFormats::holdKeysOf(std::nullopt); });
        KeyFormats::holdKeysOf(KeyFormats::HeldKeys{rig.f.aiKeys, {AIKeys::account(OpenAIPreset::named("custom"))}});
        setup.note("later: " + kPlainKey);
        QVERIFY2(!setup.log().join('\n').contains(kPlainKey), qPrintable(setup.log().join('\n')));
    }

    void aKeyringThatRefusesTheKeyLeavesEverySettingAlone()
    {
        KeyRig rig;
        rig.server.script(keyTestTarget().toUtf8(), {GraphStub::Reply::json(QByteArray("{}"), 200)});
        AISetupController &setup = rig.make();
        rig.f.secrets.setRefusing(true);
        setup.choose(SetupOptionID::openai);
        const QString before = rig.everyFile();
        rig.f.prefs.flush();
        QStringList written;
        QObject::connect(&rig.f.prefs, &Prefs::changed, &setup, [&](const QString &key) { written.append(key); });
        setup.consider(kOpenAIKey, false);
        rig.answered();
        QCOMPARE(written, QStringList());
        QCOMPARE(setup.problem()->message, "Velt couldn't save the key in your desktop's keyring. Click Test again; if "
                                           "your desktop asks to unlock the keyring, unlock it.");
        QCOMPARE(setup.problem()->details, std::nullopt);
        QCOMPARE(setup.pendingKey(), kOpenAIKey);
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
    }

    void theClipboardIsClearedOnlyWhileItStillHoldsTheKey_data()
    {
        QTest::addColumn<bool>("copiedSince");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<int>("clears");
        QTest::newRow("still the key, cleared") << false << true << 1;
        QTest::newRow("still the key, kept") << false << false << 0;
        QTest::newRow("copied over since") << true << true << 0;
    }
    void theClipboardIsClearedOnlyWhileItStillHoldsTheKey()
    {
        QFETCH(bool, copiedSince);
        QFETCH(bool, clear);
        QFETCH(int, clears);
        KeyRig rig;
        rig.server.script(keyTestTarget().toUtf8(), {GraphStub::Reply::json(QByteArray("{}"), 200)});
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        setup.go("paste");
        rig.board->copy(kOpenAIKey);
        setup.primary();
        rig.answered();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        if (copiedSince)
            rig.board->copy("a shopping list");
        else
            QVERIFY(setup.offerClearClipboard());
        setup.clearClipboard(clear);
        QCOMPARE(rig.board->clears, clears);
        QVERIFY(!setup.offerClearClipboard());
        QCOMPARE(setup.keyChangeCount(), std::nullopt);
    }

    void aKeyCopiedElsewhereIsOfferedOnceOnReturn()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QCOMPARE(setup.step()->id, "signin");
        rig.board->copy("  " + kGeminiKey + "\n");
        QSignalSpy changed(&setup, &AISetupController::keyChanged);
        setup.appBecameActive();
        QCOMPARE(setup.clipboardOffer(), (AISetupController::ClipboardOffer{"Google Gemini", KeyFormats::mask(kGeminiKey)}));
        QCOMPARE(setup.offeredKey(), kGeminiKey);
        QVERIFY(setup.log().contains("clipboard: offered a Google Gemini key"));
        QCOMPARE(changed.count(), 1);
        setup.appBecameActive(); // nothing copied in between
        QCOMPARE(changed.count(), 1);

        setup.takeClipboardOffer();
        QCOMPARE(setup.clipboardOffer(), std::nullopt);
        QCOMPARE(setup.pendingKey(), kGeminiKey);
        QCOMPARE(setup.keyChangeCount(), rig.board->count);
        rig.answered();
    }

    void noKeyIsOfferedOnTheStepsThatTakeOtherText_data()
    {
        QTest::addColumn<QString>("step");
        for (const char *step : {"test", "address", "model", "name"})
            QTest::newRow(step) << QString(step);
    }
    void noKeyIsOfferedOnTheStepsThatTakeOtherText()
    {
        QFETCH(QString, step);
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.setStepActions({});
        setup.go(step);
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QCOMPARE(setup.step()->id, step);
        rig.board->copy(kOpenAIKey);
        setup.appBecameActive();
        QCOMPARE(setup.clipboardOffer(), std::nullopt);
        QCOMPARE(setup.offeredKey(), std::nullopt);
    }

    void everyKeyOptionsPasteAndTestStepsSpeakOfThisDesktop_data()
    {
        QTest::addColumn<QString>("option");
        for (const char *option : {"gemini", "claude", "openai", "xai", "openrouter", "custom", "websearch"})
            QTest::newRow(option) << QString(option);
    }
    void everyKeyOptionsPasteAndTestStepsSpeakOfThisDesktop()
    {
        QFETCH(QString, option);
        const std::optional<ConnectHelp::Provider> entry = ConnectHelp::bundled().provider(option);
        QVERIFY(entry);
        QStringList fixes;
        QString testInstruction;
        for (const ConnectHelp::Step &step : entry->steps) {
            if (step.id == "paste")
                for (const ConnectHelp::Trouble &trouble : step.trouble)
                    fixes.append(trouble.fix);
            if (step.id == "test")
                testInstruction = step.instruction;
        }
        QVERIFY(fixes.contains("On some desktops Velt can read the clipboard only while its window is in front: click "
                               "into Velt, then click Paste key."));
        QVERIFY2(testInstruction.endsWith("your desktop's keyring. If your desktop asks to unlock the keyring, unlock it."),
                 qPrintable(testInstruction));
    }

    void theArticleFitsTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("article");
        QTest::newRow("OpenAI") << "OpenAI" << "an";
        QTest::newRow("xAI Grok") << "xAI Grok" << "an";
        QTest::newRow("Google Gemini") << "Google Gemini" << "a";
        QTest::newRow("OpenRouter") << "OpenRouter" << "a";
    }
    void theArticleFitsTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, article);
        QCOMPARE(AISetupController::article(name), article);
    }

    void aTestAnsweredAfterAnotherOptionWasChosenChangesNothing()
    {
        KeyRig rig;
        rig.holdReplies = true;
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        setup.consider(kOpenAIKey, false);
        QVERIFY(setup.busy());
        setup.chooseDifferent();
        rig.held.answer(200);
        QCOMPARE(setup.stage(), AISetupController::Stage::choose);
        QCOMPARE(setup.connected(), std::nullopt);
        QCOMPARE(AIKeys(rig.f.aiKeys).key(OpenAIPreset::named("openai")), std::nullopt);
    }

    void twoTestsOfOneVisitAreBothTakenInTheOrderTheyAnswer()
    {
        KeyRig rig;
        rig.holdReplies = true;
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        setup.consider(kOpenAIKey, false);
        setup.runKeyTest();
        QCOMPARE(rig.held.held.size(), 2);
        rig.held.answer(401);
        QVERIFY(setup.problem().has_value());
        rig.held.answer(200);
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
    }
};

QTEST_GUILESS_MAIN(TestKeyRoute)
#include "tst_keyroute.moc"
