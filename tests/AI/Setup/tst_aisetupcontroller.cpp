#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/AISetupState.h"
#include "AI/Setup/SetupTesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Answers from a table by path; a path not in it fails as a server that isn't there.
class TableTransport : public HTTPTransport {
public:
    QHash<QString, QPair<int, QByteArray>> replies;
    QFuture<HTTPResponse> send(const HTTPRequest &request) override
    {
        QPromise<HTTPResponse> promise;
        promise.start();
        const auto reply = replies.constFind(request.url.path());
        if (reply == replies.constEnd()) {
            promise.setException(std::make_exception_ptr(
                HTTPTransport::Failure(HTTPTransport::Failure::Kind::cannotConnect, "No server.", QString())));
        } else {
            HTTPResponse response;
            response.status = reply->first;
            response.body = reply->second;
            promise.addResult(response);
        }
        promise.finish();
        return promise.future();
    }
    void ollamaLists(const QStringList &models)
    {
        QJsonArray list;
        for (const QString &name : models)
            list.append(QJsonObject{{"name", name}});
        replies.insert("/api/tags", {200, QJsonDocument(QJsonObject{{"models", list}}).toJson()});
    }
};

// The effects a detection asks for, set per test: which back ends are ready, where the connector is, and a
// check held open until the test lets it answer.
struct Effects {
    QHash<AIProviderKind, ClaudeCLI::Status> statuses;
    bool codexInstalled = false;
    QList<AIConnection> found;
    QList<AIProviderKind> checked;
    std::optional<QPromise<ClaudeCLI::Status>> held;

    SetupServices services(HTTPTransport &http, const QString &home)
    {
        SetupServices s;
        s.http = &http;
        s.check = [this](AIProviderKind kind) {
            checked.append(kind);
            if (held) {
                held->start();
                return held->future();
            }
            return QtFuture::makeReadyFuture(statuses.value(kind, ClaudeCLI::Status(ClaudeCLI::NotInstalled{})));
        };
        s.locate = [this](AIProviderKind kind) -> std::optional<QString> {
            if (kind == AIProviderKind::codex && codexInstalled)
                return QStringLiteral("/opt/tools/codex");
            return std::nullopt;
        };
        s.suggestions = [this] { return QtFuture::makeReadyFuture(found); };
        s.memoryBytes = [] { return quint64(16) << 30; };
        s.freeDiskBytes = [] { return qint64(500'000'000'000); };
        s.home = home;
        return s;
    }
};

struct SetupRig {
    ServiceFixture f;
    TableTransport http;
    Effects effects;
    std::unique_ptr<AISetupController> setup;

    SetupRig()
    {
        // Nothing is served unless a test says so: the Ollama address points at the table.
        f.prefs.set("ai.ollama.host", "http://127.0.0.1:1");
    }
    AISetupController &make()
    {
        setup = std::make_unique<AISetupController>(f.prefs, f.aiKeys, effects.services(http, f.dir.path()));
        setup->setService(f.claude.get());
        return *setup;
    }
    void started()
    {
        QFuture<void> done = setup->start();
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
    }
    void nothingChosen()
    {
        f.prefs.remove("ai.provider");
        f.prefs.remove("ai.openai.preset");
        f.prefs.remove("ai.openai.customBaseURL");
        f.claude->setProvider(AIConfig(f.prefs).provider());
        f.prefs.remove("ai.provider");
    }
    QString setting(const QString &key) const { return f.prefs.object(key).toString(); }
};

QStringList ids(const QList<AIConnection> &connections)
{
    QStringList out;
    for (const AIConnection &c : connections)
        out.append(c.id());
    return out;
}

// Every message logged while it lives.
struct CapturedLog {
    static inline QStringList lines;
    QtMessageHandler previous;
    CapturedLog() { previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { lines.append(m); }); }
    ~CapturedLog()
    {
        qInstallMessageHandler(previous);
        lines.clear();
    }
};

} // namespace

class TestAISetupController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        AISetupState::pendingStart.reset();
        AISetupState::openToChoices = false;
    }

    // A window closed while its check runs: the check's late "ready" records nothing and moves nothing.
    void aCheckThatAnswersAfterStopRecordsNothing()
    {
        SetupRig rig;
        rig.f.claude->setProvider(AIProviderKind::codex);
        rig.effects.held.emplace();
        AISetupController &setup = rig.make();
        QFuture<void> done = setup.start();
        QVERIFY(rig.effects.checked.contains(AIProviderKind::codex));
        setup.stop();
        rig.effects.held->addResult(ClaudeCLI::Status(ClaudeCLI::Ready{}));
        rig.effects.held->finish();
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
        QVERIFY(!rig.f.prefs.contains("aiSetup.everConnected"));
        QCOMPARE(setup.stage(), AISetupController::Stage::detecting);
        QVERIFY(!setup.connected());
    }

    void aNewSetupIsDetectingWithNothingChosen()
    {
        SetupRig rig;
        AISetupController &setup = rig.make();
        QCOMPARE(setup.stage(), AISetupController::Stage::detecting);
        QCOMPARE(setup.detectingMessage(), "Checking for an AI on this device…");
        QCOMPARE(setup.optionID(), std::nullopt);
        QCOMPARE(setup.stepIndex(), 0);
        QVERIFY(setup.found().isEmpty());
        QCOMPARE(setup.helpSource().reason(), "not loaded yet");
    }

    void withNothingChosenASignedInConnectorIsTakenAtOnce()
    {
        SetupRig rig;
        rig.nothingChosen();
        rig.effects.codexInstalled = true;
        rig.effects.statuses.insert(AIProviderKind::codex, ClaudeCLI::Ready{"/opt/tools/codex", "1.0"});
        AISetupController &setup = rig.make();
        int connectedCalls = 0;
        setup.setOnConnected([&] { ++connectedCalls; });
        rig.started();

        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        QCOMPARE(connectedCalls, 1);
        QCOMPARE(setup.connected()->title, "Connected — you're ready.");
        QCOMPARE(setup.connected()->detail, "Velt is using Codex.");
        QCOMPARE(setup.connected()->notice, "Velt found ChatGPT already set up on this device and will use it.");
        QCOMPARE(rig.setting("ai.provider"), "codex");
        QCOMPARE(rig.f.prefs.boolean("aiSetup.everConnected"), true);
        QCOMPARE(rig.f.prefs.boolean("aiSetup.shown"), true);
        QVERIFY(setup.log().contains("found ChatGPT, nothing chosen yet"));
        QVERIFY(setup.log().contains("help: built-in copy (not loaded yet)"));
    }

    void aWorkingOllamaIsOfferedInsteadOfAChosenAIThatDoesNotWork()
    {
        SetupRig rig; // the chosen AI is the endpoint on 127.0.0.1, and it isn't ready
        rig.effects.codexInstalled = true; // installed but signed out: passed over
        rig.http.ollamaLists({"llama3:8b"});
        AISetupController &setup = rig.make();
        QSignalSpy offers(&setup, &AISetupController::switchOfferChanged);
        rig.started();

        QCOMPARE(setup.stage(), AISetupController::Stage::choose);
        QVERIFY(setup.switchOffer());
        QCOMPARE(setup.switchOffer()->question, "Use Ollama instead of 127.0.0.1?");
        QCOMPARE(setup.switchOffer()->detail, "Ollama runs on this device, so your notes would stay here.");
        QCOMPARE(setup.switchOffer()->target, SwitchTarget::ollama({"llama3:8b"}));
        QCOMPARE(offers.count(), 1);
        QVERIFY(setup.log().contains("offered Ollama instead of 127.0.0.1"));
        QCOMPARE(rig.setting("ai.provider"), "openAICompatible");

        // Declined, it is not offered again while the same AI is in use.
        setup.keepCurrent();
        QCOMPARE(setup.switchOffer(), std::nullopt);
        QCOMPARE(rig.setting("aiSetup.keptAI"), "key:custom");
        QVERIFY(setup.log().contains("kept 127.0.0.1"));
        rig.started();
        QCOMPARE(setup.switchOffer(), std::nullopt);
        QCOMPARE(setup.stage(), AISetupController::Stage::choose);

        // Accepting an offer takes it into use.
        rig.f.prefs.remove("aiSetup.keptAI");
        rig.started();
        setup.acceptSwitch();
        QCOMPARE(rig.setting("ai.provider"), "ollama");
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        QVERIFY(setup.log().contains("switched from 127.0.0.1 to Ollama, as asked"));
        QVERIFY(!rig.f.prefs.contains("aiSetup.keptAI"));
    }

    void aStoredKeyIsOfferedUnlessItIsTheCustomOrTheChosenOne_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosenPreset");
        QTest::addColumn<QString>("offered");
        QTest::newRow("another vendor's key") << "gemini" << "custom" << "Use Google Gemini instead of 127.0.0.1?";
        QTest::newRow("a custom endpoint's key") << "custom" << "custom" << "";
        QTest::newRow("the chosen preset's own key") << "openrouter" << "openrouter" << "";
    }
    void aStoredKeyIsOfferedUnlessItIsTheCustomOrTheChosenOne()
    {
        QFETCH(QString, stored);
        QFETCH(QString, chosenPreset);
        QFETCH(QString, offered);
        SetupRig rig;
        rig.f.prefs.set("ai.openai.preset", chosenPreset);
        AIKeys(rig.f.aiKeys).setKey("sk-stored-key-0123456789abcdef", OpenAIPreset::named(stored));
        AISetupController &setup = rig.make();
        rig.started();
        QCOMPARE(setup.switchOffer() ? setup.switchOffer()->question : QString(), offered);
        QCOMPARE(rig.setting("ai.openai.preset"), chosenPreset);
        QCOMPARE(setup.stage(), AISetupController::Stage::choose);
    }

    void openingAtTheChoicesSkipsDetectionButListsWhatWasFound()
    {
        SetupRig rig;
        rig.effects.found = {AIConnection::ollama()};
        AISetupController &setup = rig.make();
        AISetupState::openToChoices = true;
        rig.started();
        QCOMPARE(setup.stage(), AISetupController::Stage::choose);
        QCOMPARE(ids(setup.found()), QStringList{"ollama"});
        QVERIFY(rig.effects.checked.isEmpty());
        QVERIFY(!AISetupState::openToChoices);
    }

    void aPendingStartGoesStraightToThatOptionOnce()
    {
        SetupRig rig;
        AISetupController &setup = rig.make();
        AISetupState::pendingStart = SetupOptionID::websearch;
        rig.started();
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QCOMPARE(setup.optionID(), SetupOptionID::websearch);
        QCOMPARE(AISetupState::pendingStart, std::nullopt);
        QVERIFY(setup.log().contains("chose websearch"));

        // With the setup open, its listener takes the next request.
        setup.startListening();
        AISetupState::request(std::nullopt);
        QCOMPARE(setup.stage(), AISetupController::Stage::choose);
        QCOMPARE(setup.optionID(), std::nullopt);
        QVERIFY(!AISetupState::openToChoices);
    }

    void aDetectionThatAnswersAfterStopChangesNothing()
    {
        SetupRig rig;
        rig.nothingChosen();
        rig.effects.held.emplace();
        AISetupController &setup = rig.make();
        QSignalSpy stages(&setup, &AISetupController::stageChanged);
        QFuture<void> done = setup.start();
        QCOMPARE(rig.effects.checked.size(), 1);
        setup.stop();
        rig.effects.held->addResult(ClaudeCLI::Ready{"/opt/tools/x", "1"});
        rig.effects.held->finish();
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
        QCOMPARE(setup.stage(), AISetupController::Stage::detecting);
        QCOMPARE(setup.connected(), std::nullopt);
        QCOMPARE(setup.switchOffer(), std::nullopt);
        QCOMPARE(stages.count(), 0);
        QVERIFY(setup.log().isEmpty());
    }

    void choosingASetUpOllamaTestsItAgainBeforeSwitching_data()
    {
        QTest::addColumn<QStringList>("served");
        QTest::addColumn<AISetupController::Stage>("stage");
        QTest::newRow("its models are there") << QStringList{"small:latest", "large:7b"} << AISetupController::Stage::connected;
        QTest::newRow("its models are gone") << QStringList{"other"} << AISetupController::Stage::steps;
    }
    void choosingASetUpOllamaTestsItAgainBeforeSwitching()
    {
        QFETCH(QStringList, served);
        QFETCH(AISetupController::Stage, stage);
        SetupRig rig;
        rig.f.prefs.set("ai.yours", QStringList{"ollama"});
        AIConfig(rig.f.prefs).setModel(AIProviderKind::ollama, AITier::fast, "small");
        AIConfig(rig.f.prefs).setModel(AIProviderKind::ollama, AITier::deep, "large");
        rig.http.ollamaLists(served);
        AISetupController &setup = rig.make();
        QStringList messages;
        connect(&setup, &AISetupController::detectingMessageChanged, &setup,
                [&] { messages.append(setup.detectingMessage()); });
        setup.choose(SetupOptionID::ollama);
        QCOMPARE(messages.value(0), "Checking Ollama…");
        QTRY_COMPARE(setup.stage(), stage);
        if (stage == AISetupController::Stage::connected) {
            QCOMPARE(setup.connected()->detail,
                     "Switched to Ollama (on this device). It was already set up, so there was nothing to do.");
            QCOMPARE(rig.setting("ai.provider"), "ollama");
            QVERIFY(setup.log().contains("switched to ollama, already set up"));
        } else {
            QCOMPARE(setup.optionID(), SetupOptionID::ollama);
            QCOMPARE(rig.setting("ai.provider"), "openAICompatible");
        }
    }

    void takingAFoundOllamaKeepsModelsItServesWithASizeTag()
    {
        SetupRig rig;
        rig.nothingChosen();
        AIConfig(rig.f.prefs).setModel(AIProviderKind::ollama, AITier::fast, "X");
        AIConfig(rig.f.prefs).setModel(AIProviderKind::ollama, AITier::deep, "Y");
        rig.http.ollamaLists({"X:latest", "Y:7b"});
        AISetupController &setup = rig.make();
        rig.started();
        QCOMPARE(rig.setting("ai.provider"), "ollama");
        QCOMPARE(AIConfig(rig.f.prefs).model(AIProviderKind::ollama, AITier::fast), "X");
        QCOMPARE(AIConfig(rig.f.prefs).model(AIProviderKind::ollama, AITier::deep), "Y");
        QVERIFY(setup.log().contains("found Ollama, nothing chosen yet"));

        // Models the server lacks are replaced by the first it lists.
        setup.use(SwitchTarget::ollama({"Z:3b", "X:latest"}));
        QCOMPARE(AIConfig(rig.f.prefs).model(AIProviderKind::ollama, AITier::fast), "Z:3b");
        QCOMPARE(AIConfig(rig.f.prefs).model(AIProviderKind::ollama, AITier::deep), "Z:3b");
    }

    void theStepsMoveAsTheButtonsSay_data()
    {
        QTest::addColumn<QString>("moves");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("done");
        QTest::addColumn<AISetupController::Stage>("stage");
        using S = AISetupController::Stage;
        QTest::newRow("nothing yet") << "" << 0 << QStringList{} << S::steps;
        QTest::newRow("forward once") << "advance" << 1 << QStringList{"install"} << S::steps;
        QTest::newRow("forward past the last") << "advance advance advance" << 2
                                               << QStringList{"install", "signin", "test"} << S::steps;
        QTest::newRow("to a named step") << "go:test" << 2 << QStringList{"install", "signin"} << S::steps;
        QTest::newRow("to an unknown step") << "advance go:nowhere" << 1 << QStringList{"install"} << S::steps;
        QTest::newRow("back one") << "go:test back" << 1 << QStringList{"install"} << S::steps;
        QTest::newRow("back from the first") << "back" << 0 << QStringList{} << S::choose;
    }
    void theStepsMoveAsTheButtonsSay()
    {
        QFETCH(QString, moves);
        QFETCH(int, index);
        QFETCH(QStringList, done);
        QFETCH(AISetupController::Stage, stage);
        SetupRig rig;
        AISetupController &setup = rig.make();
        QStringList entered;
        setup.setStepActions({[&](AISetupController &, SetupOptionID, const QString &id) { entered.append(id); }, {}});
        setup.choose(SetupOptionID::chatgpt);
        QCOMPARE(setup.provider()->id, "chatgpt");
        for (const QString &move : moves.split(' ', Qt::SkipEmptyParts)) {
            if (move == "advance")
                setup.advance();
            else if (move == "back")
                setup.back();
            else
                setup.go(move.mid(3));
        }
        QCOMPARE(setup.stage(), stage);
        QCOMPARE(setup.stepIndex(), index);
        QStringList completed = setup.completed().values();
        completed.sort();
        done.sort();
        QCOMPARE(completed, done);
        if (stage == AISetupController::Stage::choose)
            QCOMPARE(setup.optionID(), std::nullopt);
        for (const QString &id : entered)
            QVERIFY(setup.log().contains("step chatgpt ▸ " + id));
    }

    void fillPutsTheModelAndItsSizeInThePlaceholders()
    {
        SetupRig rig;
        AISetupController &setup = rig.make();
        QCOMPARE(setup.fill("Download {model} ({size})"), "Download the model (3.0 GB)");
        QCOMPARE(setup.fill("No placeholders"), "No placeholders");
        setup.choose(SetupOptionID::ollama);
        QVERIFY(setup.recommendation() && setup.recommendation()->model);
        const OllamaModelChoice model = *setup.recommendation()->model;
        QCOMPARE(setup.fill("{model}: {size}"),
                 model.name + ": " + (model.sizeText.isEmpty() ? OllamaSetup::gb(model.downloadBytes) : model.sizeText));
    }

    void theOllamaTileSaysWhatTheRecommendedModelNeeds_data()
    {
        QTest::addColumn<bool>("among");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("not yet among your AIs") << false << false;
        QTest::newRow("with the recommendation of the chosen option") << false << true;
        QTest::newRow("already among your AIs") << true << false;
    }
    void theOllamaTileSaysWhatTheRecommendedModelNeeds()
    {
        QFETCH(bool, among);
        QFETCH(bool, chosen);
        SetupRig rig;
        AISetupController &setup = rig.make();
        if (among)
            rig.f.prefs.set("ai.provider", "ollama");
        if (chosen)
            setup.choose(SetupOptionID::ollama);
        const OllamaRecommendation fresh =
            OllamaSetup::recommend(quint64(16) << 30, 500'000'000'000, false, std::nullopt, setup.help());
        const QString needed = OllamaSetup::gb(chosen ? setup.recommendation()->neededBytes : fresh.neededBytes);
        QCOMPARE(setup.ollamaCost(), among ? QString("Free") : "Free, needs about " + needed + " of space");
    }

    void aTypedNameIsRecognisedAsACatalogOption_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("option");
        QTest::newRow("the first letters of a name") << "  Goo " << "gemini";
        QTest::newRow("one letter") << "g" << "";
        QTest::newRow("an exact short alias") << "GPT" << "openai";
        QTest::newRow("a short alias inside a name") << "my gpt box" << "";
        QTest::newRow("a long alias inside a name") << "Grok by xAI" << "xai";
        QTest::newRow("the web search's own alias") << "web search" << "";
    }
    void aTypedNameIsRecognisedAsACatalogOption()
    {
        QFETCH(QString, typed);
        QFETCH(QString, option);
        SetupRig rig;
        const std::optional<SetupOptionID> known = rig.make().knownProvider(typed);
        QCOMPARE(known ? toRaw(*known) : QString(), option);
    }

    void aKeyOptionsEndpointComesFromTheCatalogOrWhatWasTyped()
    {
        SetupRig rig;
        AISetupController &setup = rig.make();
        QCOMPARE(setup.connection(), std::nullopt);
        setup.choose(SetupOptionID::xai);
        const OpenAIPreset xai = OpenAIPreset::named("xai");
        const ConnectHelp::Provider entry = *setup.provider();
        QCOMPARE(setup.connection()->base, xai.baseURL);
        QCOMPARE(setup.connection()->fast, entry.models ? entry.models->fast : xai.fast);
        QCOMPARE(setup.connection()->who, "xAI Grok");

        rig.f.prefs.set("ai.openai.customBaseURL", "https://llm.example.org/v1"); // saved, with no key yet
        setup.choose(SetupOptionID::custom);
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QCOMPARE(setup.customBaseURL(), "https://llm.example.org/v1");
        QCOMPARE(setup.connection()->who, "llm.example.org");
        setup.setCustomName("Lab server");
        QCOMPARE(setup.connection()->who, "Lab server");
        QCOMPARE(setup.providerTitle(), "Lab server");
        QCOMPARE(setup.helpEmail().body.split('\n').last(), "Last error: none");
    }

    void theHelpMailHoldsNoKeyHomeFolderOrAddress()
    {
        SetupRig rig;
        AISetupController &setup = rig.make();
        const QString key = "sk-proj-Abcdefghijklmnopqrstuvwxyz0123456789";
        const QString home = rig.f.dir.path();
        setup.setKeysInPlay(key, std::nullopt);
        setup.choose(SetupOptionID::openai);
        setup.fail("Couldn't save the key for jo.doe@example.org & co?", "wrote " + home + "/.config/Velt, key " + key);

        const QUrl url = setup.helpMailURL();
        QCOMPARE(url.scheme(), "mailto");
        const QString encoded = QString::fromUtf8(url.toEncoded());
        QCOMPARE(encoded.count('&'), 1); // only the one that starts the body
        QCOMPARE(encoded.count('?'), 1);
        const QString body = QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded);
        QVERIFY2(body.contains("Last error: Couldn't save the key for [email removed] & co? (wrote /home/USER/.config/Velt"),
                 qPrintable(body));
        QVERIFY(body.contains("\r\nSystem: "));
        QVERIFY(body.contains("Step: 1. "));
        for (const QString &secret : {key, home, QString("jo.doe@example.org")}) {
            QVERIFY2(!body.contains(secret), qPrintable(secret));
            QVERIFY(!setup.problem()->message.contains(key) && !setup.problem()->details->contains(key));
            QVERIFY(!setup.log().join('\n').contains(key));
        }
    }

    void theHelpMailReplacesTheHomeOnlyWhereItIsAWholeFolder()
    {
        SetupRig rig;
        AISetupController &setup = rig.make();
        const QString home = rig.f.dir.path();
        setup.choose(SetupOptionID::openai);
        setup.fail("Couldn't read the settings.", "read " + home + "/a.txt and " + home + "abel/b.txt");

        const QString body = QUrlQuery(setup.helpMailURL()).queryItemValue("body", QUrl::FullyDecoded);
        QVERIFY2(body.contains("read /home/USER/a.txt and "), qPrintable(body));
        QVERIFY2(!body.contains("USERabel"), qPrintable(body));
    }

    void noKeyReachesSettingsTheLogOrTheMailWhenAStoredKeyIsTaken()
    {
        const CapturedLog logged;
        QLoggingCategory::setFilterRules("velt.*=true");
        SetupRig rig;
        rig.nothingChosen();
        const QString key = "AIzaSyA0123456789abcdefghijklmnopqrstuv";
        AIKeys(rig.f.aiKeys).setKey(key, OpenAIPreset::named("gemini"));
        AISetupController &setup = rig.make();
        rig.started();
        QCOMPARE(AIConfig(rig.f.prefs).openAIPreset().id, "gemini");
        QCOMPARE(rig.setting("ai.provider"), "openAICompatible");
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        setup.setKeysInPlay(key, std::nullopt);
        setup.choose(SetupOptionID::gemini);
        setup.fail("The service refused " + key);
        QVERIFY(!SetupTesting::everyFileUnder(rig.f.dir.path()).contains(key));
        QVERIFY(!setup.log().join('\n').contains(key));
        QVERIFY(!QString::fromUtf8(setup.helpMailURL().toEncoded()).contains(key.mid(10)));
        QVERIFY(!setup.helpEmail().body.contains(key));
        QVERIFY(!CapturedLog::lines.join('\n').contains(key));
        QLoggingCategory::setFilterRules(QString());
    }

    void theLogKeepsItsLastTwoHundredLines()
    {
        SetupRig rig;
        AISetupController &setup = rig.make();
        for (int i = 1; i <= 201; ++i)
            setup.note(QString("line %1").arg(i));
        QCOMPARE(setup.log().size(), 200);
        QCOMPARE(setup.log().first(), "line 2");
    }
};

QTEST_GUILESS_MAIN(TestAISetupController)
#include "tst_aisetupcontroller.moc"
