// The AI pane's state without widgets: what each control writes and when the AI service hears of it, what the
// pane shows for the stored settings (also bad ones), and the back end following the service both ways.
#include "AI/Settings/AISettingsFixture.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/ModelChoice.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/Backends/WebSearchKeys.h"
#include "AI/Settings/AISettingsTexts.h"
#include "AI/Setup/AISetupState.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

using Rows = AISettingsController::ResearchRows;
using Line = AISettingsController::StatusLine;

// The data tables below pass these types through addColumn and QFETCH, which need them known to
// Qt's type system, so the declarations stand before the test class.
Q_DECLARE_METATYPE(AIProviderKind)
Q_DECLARE_METATYPE(Proactivity)
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(Line::Tone)

// A keyring that answers no reading until it is let go, as one being started by D-Bus does.
class SlowSecrets : public MemorySecretStore {
public:
    // Reading alone is held back; a test can store a key first and then watch the reading of it
    // hang.
    std::optional<QByteArray> read(const QString &service, const QString &account) override
    {
        // Each reader takes the permit and hands it straight back, so a single letGo opens the
        // gate for this reading and for all later ones.
        m_gate.acquire();
        m_gate.release();
        return MemorySecretStore::read(service, account);
    }
    void letGo() { m_gate.release(); }

private:
    // Starts with no permits, so the first reading blocks until letGo is called.
    QSemaphore m_gate;
};

class TestAISettingsController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt runs this function first and then the test of the same name once for each row, so every
    // row starts with a fresh fixture.
    void aBadStoredPauseOrProactivityFallsBackToFiveSecondsAndQuiet_data()
    {
        // Both stored values travel as QVariant, so that a row can hold a missing value or one of
        // the wrong type.
        QTest::addColumn<QVariant>("pause");
        QTest::addColumn<QVariant>("proactivity");
        QTest::addColumn<QString>("label");
        QTest::addColumn<Proactivity>("shown");
        QTest::newRow("missing") << QVariant() << QVariant() << "Pause before a pass: 5 s (Active: 2.5 s)"
                                 << Proactivity::quiet;
        QTest::newRow("zero, inherit") << QVariant(0) << QVariant("inherit")
                                       << "Pause before a pass: 5 s (Active: 2.5 s)" << Proactivity::quiet;
        QTest::newRow("negative, unknown word") << QVariant(-4.0) << QVariant("eager")
                                                << "Pause before a pass: 5 s (Active: 2.5 s)" << Proactivity::quiet;
        // A number stored as text is not converted: "7" shows 5 s, not 7 s.
        QTest::newRow("mistyped") << QVariant("7") << QVariant(true) << "Pause before a pass: 5 s (Active: 2.5 s)"
                                  << Proactivity::quiet;
        // The Active figure is half the pause, so the shortest pause of 2 s gives 1 s.
        QTest::newRow("shortest, off") << QVariant(2) << QVariant("off") << "Pause before a pass: 2 s (Active: 1 s)"
                                       << Proactivity::off;
        QTest::newRow("longest, active") << QVariant(15.0) << QVariant("active")
                                         << "Pause before a pass: 15 s (Active: 7.5 s)" << Proactivity::active;
        // Too large a value is cut to the slider's end, 40 to 15 s with 7.5 s for Active, whereas
        // zero and negative values fall back to the default of 5 s.
        QTest::newRow("beyond the slider") << QVariant(40) << QVariant("quiet")
                                           << "Pause before a pass: 15 s (Active: 7.5 s)" << Proactivity::quiet;
    }
    void aBadStoredPauseOrProactivityFallsBackToFiveSecondsAndQuiet()
    {
        QFETCH(QVariant, pause);
        QFETCH(QVariant, proactivity);
        QFETCH(QString, label);
        QFETCH(Proactivity, shown);
        AISettingsFixture f;
        f.prefs.set("typingPause", pause);
        f.prefs.set("proactivity", proactivity);
        // The fixture opened the controller before these settings were written, so it has to read
        // them again.
        f.settings->open();
        QCOMPARE(AISettingsTexts::pauseLabel(f.settings->pause()), label);
        QCOMPARE(f.settings->proactivity(), shown);
        // Showing a value never writes it.
        QCOMPARE(f.prefs.object("typingPause"), pause);
    }

    void theSliderAndPickersWriteAtOnce()
    {
        AISettingsFixture f;
        f.settings->setPause(9);
        f.settings->setProactivity(Proactivity::active);
        f.settings->setOllamaSearch(true);
        f.settings->setAdvanced(true);
        // Taken right after the setters, with no separate save step: settingsFile flushes the
        // pending changes before it reads the file.
        const QByteArray file = f.settingsFile();
        QVERIFY(file.contains("\"typingPause\": 9"));
        QVERIFY(file.contains("\"proactivity\": \"active\""));
        QVERIFY(file.contains("\"research.ollamaWebSearch\": true"));
        QVERIFY(file.contains("\"aiSettings.advanced\": true"));
    }

    // The last column says whether "use recommended" is offered once the user has typed a model of
    // their own.
    void aModelCommitWritesOnlyAChangeAndOffersTheRecommendationBackForCodexAndEndpoints_data()
    {
        QTest::addColumn<AIProviderKind>("kind");
        QTest::addColumn<bool>("offersRecommended");
        QTest::newRow("Codex") << AIProviderKind::codex << true;
        QTest::newRow("endpoint") << AIProviderKind::openAICompatible << true;
        QTest::newRow("Ollama") << AIProviderKind::ollama << false;
        QTest::newRow("Gemini CLI") << AIProviderKind::gemini << false;
    }
    void aModelCommitWritesOnlyAChangeAndOffersTheRecommendationBackForCodexAndEndpoints()
    {
        QFETCH(AIProviderKind, kind);
        QFETCH(bool, offersRecommended);
        AISettingsFixture f;
        // The OpenAI preset stands in place of the custom one because the custom one has no models
        // of its own to recommend.
        f.prefs.set("ai.openai.preset", "openai");
        f.settings->open();
        f.settings->chooseProvider(kind);
        QCOMPARE(f.claude->provider(), kind);
        // Picking a back end can move the version itself, so the starting value is taken after it,
        // and the spy below likewise sees just the writes of saveModel.
        const qint64 version = f.claude->settingsVersion();
        QSignalSpy written(&f.prefs, &Prefs::changed);

        // Commits the very text the field shows, as leaving the field without an edit does. That
        // must store nothing, or a recommended model would turn into the user's own choice.
        f.settings->saveModel(AITier::fast, f.settings->model(AITier::fast));
        // The signal's first argument is the name of the setting. Any name with "fast" in it fails
        // the test, and the message tells which one it was.
        for (const QList<QVariant> &change : written)
            QVERIFY2(!change.at(0).toString().contains(QLatin1String("fast")), qPrintable(change.at(0).toString()));
        QCOMPARE(f.claude->settingsVersion(), version);
        QVERIFY(!f.settings->showsUseRecommended());

        // The spaces around the name are cut before it is stored, so the setting and the field
        // both read "my-model".
        f.settings->saveModel(AITier::deep, QStringLiteral("  my-model "));
        QCOMPARE(AIConfig(f.prefs).model(kind, AITier::deep), QStringLiteral("my-model"));
        QCOMPARE(f.settings->model(AITier::deep), QStringLiteral("my-model"));
        QCOMPARE(f.claude->settingsVersion(), version + 1);
        QCOMPARE(f.settings->showsUseRecommended(), offersRecommended);
        // For Ollama and the Gemini CLI there is no way back to test, so those rows end here.
        if (!offersRecommended)
            return;
        // Clears the mark that says the user chose the model and tells the service once more,
        // which makes two steps since the start.
        f.settings->useRecommended();
        QVERIFY(!f.settings->showsUseRecommended());
        QCOMPARE(f.prefs.boolean(ModelChoice::chosenKey(f.claude->currentConnection())), false);
        QCOMPARE(f.claude->settingsVersion(), version + 2);
    }

    void suggestionsAreThePresetsModelsOrTheBackEndsList()
    {
        AISettingsFixture f;
        f.prefs.set("ai.openai.preset", "claude");
        f.settings->chooseProvider(AIProviderKind::openAICompatible);
        const OpenAIPreset claude = OpenAIPreset::named("claude");
        // The fast model comes before the deep one.
        QCOMPARE(f.settings->suggestions(), (QStringList{claude.fast, claude.deep}));
        // The custom preset has no models of its own.
        f.settings->choosePreset("custom");
        QCOMPARE(f.settings->suggestions(), QStringList());
        f.settings->chooseProvider(AIProviderKind::ollama);
        // Until a server has answered, Ollama's suggestions are the fixed list for that back end.
        QCOMPARE(f.settings->suggestions(), AIProvider::modelSuggestions(AIProviderKind::ollama));
        // A running server offers its own models, and the fields show the one in use.
        f.endpoint.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[{"name":"gemma4:12b"},{"name":"qwen3.5:9b"}]})"))});
        // The reply has to be scripted before the check, which asks the fixture's own server
        // because the stored Ollama address points there.
        f.checkNow();
        QCOMPARE(f.settings->suggestions(), (QStringList{"gemma4:12b", "qwen3.5:9b"}));
        QCOMPARE(f.settings->model(AITier::fast), "gemma4:12b");
    }

    void pickingTheStoredPresetChangesNothing()
    {
        AISettingsFixture f;
        f.prefs.set("ai.openai.preset", "xai");
        // Loads "xai" into the controller, so that the pick below is of the preset already shown.
        f.settings->open();
        const qint64 version = f.claude->settingsVersion();
        QSignalSpy fields(f.settings.get(), &AISettingsController::fieldsChanged);
        f.settings->choosePreset("xai");
        // Neither the service nor the fields hear of a repeated pick; the switch to "custom" below
        // is what moves each of them by one.
        QCOMPARE(f.claude->settingsVersion(), version);
        QCOMPARE(fields.count(), 0);

        f.settings->choosePreset("custom");
        QCOMPARE(f.prefs.string("ai.openai.preset"), QStringLiteral("custom"));
        QCOMPARE(f.claude->settingsVersion(), version + 1);
        QCOMPARE(fields.count(), 1);
    }

    void onlyTheCustomPresetsBaseURLIsEditableAndOnlyTheOthersLinkToTheirKeyPage_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("editable");
        // An empty text means that no link is expected.
        QTest::addColumn<QString>("link");
        QTest::newRow("custom") << "custom" << true << QString();
        QTest::newRow("Google Gemini") << "gemini" << false << "Get a Google Gemini key";
        QTest::newRow("OpenRouter") << "openrouter" << false << "Get a OpenRouter key";
    }
    void onlyTheCustomPresetsBaseURLIsEditableAndOnlyTheOthersLinkToTheirKeyPage()
    {
        QFETCH(QString, preset);
        QFETCH(bool, editable);
        QFETCH(QString, link);
        AISettingsFixture f;
        f.settings->choosePreset(preset);
        QCOMPARE(f.settings->baseURLEditable(), editable);
        const auto page = f.settings->keyPage();
        // The page is optional: without one the label counts as empty, which matches the row for
        // the custom preset.
        QCOMPARE(page ? page->first : QString(), link);
        if (page)
            QCOMPARE(page->second, OpenAIPreset::named(preset).keyPage);
    }

    void aSavedKeyGoesOnlyToTheKeyringTrimmed()
    {
        AISettingsFixture f;
        const qint64 version = f.claude->settingsVersion();
        // Nothing is left of this text after trimming, so it counts as no key: none is stored and
        // the service is not told.
        f.settings->saveKey(QStringLiteral(" \t "));
        QVERIFY(!f.settings->hasKey());
        QCOMPARE(f.claude->settingsVersion(), version);

        f.settings->saveKey(QStringLiteral("  sk-test-0123456789abcdef\n"));
        QVERIFY(f.settings->hasKey());
        QVERIFY(!f.settings->keyProblem());
        // Read back through the service's keyring, which is the one the controller was given.
        QCOMPARE(AIKeys(f.aiKeys).key(OpenAIPreset::named("custom")), QStringLiteral("sk-test-0123456789abcdef"));
        QCOMPARE(f.claude->settingsVersion(), version + 1);
        // Searching for the middle of the key also catches a copy stored with a different
        // beginning.
        QVERIFY(!f.settingsFile().contains("0123456789abcdef"));
    }

    void openingThePaneNeverWaitsForTheKeyring()
    {
        SlowSecrets slow; // outlives the controller, which waits for its readings
        // Built on the slow store under the name the AI keys use, and passed to the fixture in
        // place of its own keyring.
        const KeychainStore keyring(AIKeys::serviceName(), slow);
        QVERIFY(AIKeys(keyring).setKey(QStringLiteral("sk-slow-0123456789abcdef"), OpenAIPreset::named("custom")));
        // The constructor opens the pane. Getting past this line at all shows that the reading,
        // still held at the gate, does not block the caller.
        AISettingsFixture f(keyring);
        // Until the keyring has answered, the pane shows that there is no key.
        QVERIFY(!f.settings->hasKey());
        slow.letGo();
        // The answer comes back through the event loop, which this macro keeps running while it
        // waits.
        QTRY_VERIFY(f.settings->hasKey());
    }

    void removingTheKeyDeletesItFromTheKeyring()
    {
        AISettingsFixture f;
        f.settings->saveKey(QStringLiteral("sk-removed-0123456789abcdef"));
        QVERIFY(f.settings->hasKey());
        QSignalSpy fields(f.settings.get(), &AISettingsController::fieldsChanged);
        f.settings->removeKey();
        QVERIFY(!f.settings->hasKey());
        // The account is the prefix "openai-compatible:" followed by the preset's id.
        QVERIFY(!f.aiKeys.read(QStringLiteral("openai-compatible:custom")));
        QCOMPARE(fields.count(), 1);
    }

    void theOllamaUpgradeReachesTheServiceAndTheStatusLine()
    {
        AISettingsFixture f;
        const qint64 version = f.claude->settingsVersion();
        OllamaUpgrade &upgrade = f.settings->ollamaUpgrade();
        // The signals are sent by hand, so this covers just the wiring: one settings change moves
        // the service's version by one, and the text reaches the status line unchanged.
        Q_EMIT upgrade.providerSettingsChanged();
        QCOMPARE(f.claude->settingsVersion(), version + 1);
        Q_EMIT upgrade.statusMessage(QStringLiteral("Now using qwen3.5:9b."));
        QCOMPARE(f.messages.statusMessage(), QStringLiteral("Now using qwen3.5:9b."));
    }

    void aKeyTheKeyringRefusesIsSaidAndKeptNowhere()
    {
        AISettingsFixture f;
        f.secrets.setRefusing(true);
        // The refused key is neither kept in memory as if it were saved nor written to the
        // settings file as a substitute; the pane gets a sentence to show.
        f.settings->saveKey(QStringLiteral("sk-refused-0123456789abcdef"));
        QVERIFY(!f.settings->hasKey());
        QCOMPARE(f.settings->keyProblem(), AISettingsTexts::keyRefused());
        // Lifted before the items are looked at, and so that the second save can go through.
        f.secrets.setRefusing(false);
        QVERIFY(f.secrets.items().isEmpty());
        QVERIFY(!f.settingsFile().contains("0123456789abcdef"));
        // The next save that works clears the sentence.
        f.settings->saveKey(QStringLiteral("sk-works-0123456789abcdef"));
        QVERIFY(!f.settings->keyProblem());
    }

    void statusLines_data()
    {
        // A word picks the kind of status, and the test builds the status itself from it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Line::Tone>("tone");
        QTest::addColumn<QString>("shown");
        using Tone = Line::Tone;
        // The second text of the ready status follows the dash and the first goes on a line of its
        // own.
        QTest::newRow("ready on this device") << "ready" << QString() << Tone::ready
                                              << "Ready — on this device\non-device";
        QTest::newRow("checking") << "checking" << QString() << Tone::plain << "Checking…";
        QTest::newRow("in parentheses")
            << "failed" << "No AI is connected yet. Choose Connect Another AI… (Settings ▸ AI) to connect one in a few clicks."
            << Tone::warning << "No AI is connected yet. Choose Connect Another AI… to connect one in a few clicks.";
        // The pointer to Settings ▸ AI is cut together with its "in", and the full stop stays. The
        // reader is already in that pane, so the direction would lead nowhere.
        QTest::newRow("at the end") << "failed" << "Set the endpoint's base URL in Settings ▸ AI." << Tone::warning
                                    << "Set the endpoint's base URL.";
        QTest::newRow("neither") << "failed" << "Ollama isn't running." << Tone::warning << "Ollama isn't running.";
    }
    void statusLines()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(Line::Tone, tone);
        QFETCH(QString, shown);
        // Failed is the starting value, so a row with any other word than "ready" or "checking" is
        // tested as a failure with its message.
        ClaudeCLI::Status status = ClaudeCLI::Failed{message};
        if (kind == QLatin1String("ready"))
            status = ClaudeCLI::Ready{QStringLiteral("on-device"), QStringLiteral("on this device")};
        else if (kind == QLatin1String("checking"))
            status = ClaudeCLI::Checking{};
        // A static function of the status and the message, so no fixture is needed.
        const Line line = AISettingsController::statusLine(status, message);
        QCOMPARE(line.tone, tone);
        QCOMPARE(line.text, shown);
    }

    void researchRows_data()
    {
        QTest::addColumn<AIProviderKind>("kind");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("searchKey");
        QTest::addColumn<Rows>("rows");
        const QString velt = AISettingsTexts::veltWebSearch;
        QTest::newRow("Gemini preset, no search key")
            << AIProviderKind::openAICompatible << "gemini" << false
            << Rows{"Google Gemini's built-in web search", true, false, true, false};
        // For the Gemini preset a stored search key changes the source from the built-in search to
        // Velt's own; compare the row above.
        QTest::newRow("Gemini preset with a search key")
            << AIProviderKind::openAICompatible << "gemini" << true << Rows{velt, true, false, true, false};
        // These four keep their built-in search even with a search key stored, and leave the
        // remaining fields of the row at their defaults.
        for (const char *preset : {"claude", "openai", "xai", "openrouter"})
            QTest::newRow(preset) << AIProviderKind::openAICompatible << preset << true
                                  << Rows{OpenAIPreset::named(preset).name + "'s built-in web search"};
        QTest::newRow("custom endpoint") << AIProviderKind::openAICompatible << "custom" << false
                                         << Rows{velt, false, false, true, false};
        QTest::newRow("Codex") << AIProviderKind::codex << "openrouter" << false
                               << Rows{"Codex's built-in web search", false, true, true, false};
        // Unlike the Gemini preset, the Gemini CLI keeps its built-in search when there is a
        // search key.
        QTest::newRow("Gemini CLI") << AIProviderKind::gemini << "openrouter" << true
                                    << Rows{"Gemini's built-in web search", false, true, true, false};
        // The stored preset is Gemini, yet it has no say while Ollama is the back end.
        QTest::newRow("Ollama") << AIProviderKind::ollama << "gemini" << false << Rows{velt, false, false, true, true};
    }
    void researchRows()
    {
        QFETCH(AIProviderKind, kind);
        QFETCH(QString, preset);
        QFETCH(bool, searchKey);
        QFETCH(Rows, rows);
        AISettingsFixture f;
        f.prefs.set("ai.openai.preset", preset);
        if (searchKey)
            f.settings->webSearchKeys().setKey(QStringLiteral("tvly-0123456789abcdefgh"));
        f.settings->chooseProvider(kind);
        // The keyring is read off the main thread.
        QTRY_COMPARE(f.settings->hasSearchKey(), searchKey);
        // Compared only after the key's state has arrived, since the rows can depend on it.
        QCOMPARE(f.settings->research(), rows);
    }

    void removingTheSearchKeyDeletesItAndEveryPaneHears()
    {
        AISettingsFixture f;
        WebSearchKeys &keys = f.settings->webSearchKeys();
        QVERIFY(keys.setKey(QStringLiteral(" tvly-0123456789abcdefgh\n")));
        // Stored without the surrounding blank and line break, under the account "websearch".
        QCOMPARE(f.aiKeys.read("websearch"), QByteArray("tvly-0123456789abcdefgh"));
        // Waits until the controller has seen the key; otherwise the later check that it is gone
        // could pass before it was ever noticed.
        QTRY_VERIFY(f.settings->hasSearchKey());
        QSignalSpy changed(f.settings.get(), &AISettingsController::changed);
        f.settings->removeSearchKey();
        QVERIFY(!f.aiKeys.read("websearch"));
        QTRY_VERIFY(!f.settings->hasSearchKey());
        // At least one signal is asked for, not an exact number, because the removal and the
        // reading after it may each send one.
        QVERIFY(changed.count() >= 1);
    }

    void connectingWebSearchAsksForTheWebSearchStepsInTheConnectWindow()
    {
        AISettingsFixture f;
        // The setup state is one object shared by the whole process, not part of the fixture.
        QSignalSpy requested(&AISetupState::instance(), &AISetupState::startRequested);
        QSignalSpy opened(&f.scenes, &SceneRegistry::openRequested);
        f.settings->connectWebSearch();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(AISetupState::pendingStart, std::optional(SetupOptionID::websearch));
        // The window is to start at the web search steps, not at the list of choices.
        QVERIFY(!AISetupState::openToChoices);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened[0][0].toString(), QStringLiteral("connect-ai"));
        QVERIFY(!f.messages.statusMessage());
        // Static, so it would outlast this fixture and carry the pending start into the next test.
        AISetupState::pendingStart.reset();
    }

    void theProactivityNoteNamesThePassCommandsShortcut()
    {
        AISettingsFixture f;
        QVERIFY(f.settings->proactivityNote().contains(QStringLiteral("Run Now (Ctrl+Alt+P) any time.")));
        // An empty registry has no shortcut to offer, and the note then drops the parentheses
        // instead of showing them empty.
        CommandRegistry none;
        const AISettingsController without({*f.claude, f.prefs, f.messages, none, f.transport, f.aiKeys, f.scenes});
        QVERIFY(without.proactivityNote().contains(QStringLiteral("Run Now any time.")));
    }

    void theBackEndFollowsTheServiceAndThePickerMovesTheService()
    {
        AISettingsFixture f;
        // Stored before the switch, so that the model field can show it as soon as the controller
        // follows the service to Ollama.
        f.prefs.set("ai.ollama.fast", "ollama-small");
        QSignalSpy fields(f.settings.get(), &AISettingsController::fieldsChanged);
        // Another part of the application switches the AI.
        f.claude->setProvider(AIProviderKind::ollama);
        QCOMPARE(f.settings->provider(), AIProviderKind::ollama);
        QCOMPARE(f.settings->model(AITier::fast), QStringLiteral("ollama-small"));
        QCOMPARE(f.settings->description(), AISettingsTexts::ollamaDescription);
        QCOMPARE(fields.count(), 1);

        // The user's pick moves the service once, and the service's answer finds the pane there already.
        const qint64 version = f.claude->settingsVersion();
        f.settings->chooseProvider(AIProviderKind::codex);
        QCOMPARE(f.claude->provider(), AIProviderKind::codex);
        QCOMPARE(f.prefs.string("ai.provider"), QStringLiteral("codex"));
        // One step, not two: the controller must not answer the service's change signal by setting
        // the provider again.
        QCOMPARE(f.claude->settingsVersion(), version + 1);
        QCOMPARE(fields.count(), 2);
        // Picking the service's own back end again leaves it alone.
        f.settings->chooseProvider(AIProviderKind::codex);
        QCOMPARE(f.claude->settingsVersion(), version + 1);
    }

    void thePickerOffersTheBuiltInAIOnlyWhileItIsTheChoice()
    {
        AISettingsFixture f;
        const QList<AIProviderKind> usual{AIProviderKind::codex, AIProviderKind::gemini, AIProviderKind::ollama,
                                          AIProviderKind::openAICompatible};
        QCOMPARE(f.settings->providerChoices(), usual);
        // Written straight to the settings, as the picker does not offer it; opening the pane then
        // adds it after the usual four.
        f.prefs.set("ai.provider", "builtIn");
        f.settings->open();
        QCOMPARE(f.settings->providerChoices(), usual + QList<AIProviderKind>{AIProviderKind::builtIn});
    }

    void pathsAddressesAndBaseURLsAreStoredAsTypedAndTellTheService()
    {
        AISettingsFixture f;
        f.settings->chooseProvider(AIProviderKind::gemini);
        qint64 version = f.claude->settingsVersion();
        f.settings->setPath(QStringLiteral("/opt/gemini/bin/gemini"));
        // Typing changes just the text held by the controller; the setting stays empty until
        // savePath.
        QCOMPARE(AIConfig(f.prefs).cliPath(AIProviderKind::gemini), QString());
        f.settings->savePath();
        QCOMPARE(AIConfig(f.prefs).cliPath(AIProviderKind::gemini), QStringLiteral("/opt/gemini/bin/gemini"));
        // The expected version is raised within the comparison, so each save has to add exactly
        // one.
        QCOMPARE(f.claude->settingsVersion(), ++version);
        // Saved again unchanged, the service is still asked to look again.
        f.settings->savePath();
        QCOMPARE(f.claude->settingsVersion(), ++version);

        f.settings->saveHost(QStringLiteral("  http://10.0.0.5:11434\n"));
        QCOMPARE(AIConfig(f.prefs).ollamaHost(), QStringLiteral("http://10.0.0.5:11434"));
        // An empty address means the default one, so the field shows that instead of staying
        // blank.
        f.settings->saveHost(QString());
        QCOMPARE(f.settings->host(), AIConfig::defaultOllamaHost());
        // Trimmed like the host; the text is otherwise kept as typed.
        f.settings->saveBaseURL(QStringLiteral(" http://127.0.0.1:9/v1 "));
        QCOMPARE(f.prefs.string("ai.openai.customBaseURL"), QStringLiteral("http://127.0.0.1:9/v1"));
    }
};

// The controller is tested without widgets, so an application object without a display is enough
// to run the event loop the waits need.
QTEST_GUILESS_MAIN(TestAISettingsController)
#include "tst_aisettingscontroller.moc"
