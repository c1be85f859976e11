/*
 * Takes a pasted key through the setup with the real desktop keyring behind it, once for each kind
 * of route. A listener on the preferences looks into the keyring at every change, which proves the
 * order: key first, settings afterwards. Then a failure that quotes the key is forced, and files,
 * setup log, help email and program log are searched for it. The whole class depends on main
 * having started a private keyring session, because it writes and clears real keyring entries.
 */
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/WebSearchKeys.h"
#include "AI/Setup/KeyRig.h"
#include "Platform/DesktopKeyring.h"
#include "Support/KeptLogLines.h"
#include "Support/PrivateKeyring.h"

#include <QtTest>

// Runs only inside a private keyring session (tests/Platform/private-keyring), which main starts.
class TestKeysOnTheKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, so without the private session
        // nothing here touches the keyring of the person running the tests.
        if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_KEYRING"))
            QSKIP("no private keyring session could be started here (dbus-run-session, gnome-keyring)");
        // Turns on all the program's log categories, debug lines included, so the search for the
        // key at the end also covers the most talkative output.
        QLoggingCategory::setFilterRules("velt.*=true");
    }

    // Each route's tested key: on the desktop keyring before the first setting changes, and nowhere else.
    void aTestedKeyIsOnTheKeyringBeforeAnySettingAndNowhereElse_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("firstSetting");
        QTest::newRow("a key option") << "openai" << "sk-proj-Abcdefghijklmnopqrstuvwxyz0123456789"
                                      << "/v1/chat/completions" << "ai.openai.preset";
        QTest::newRow("a custom endpoint") << "custom" << "lab.server_key-0123456789" << "/v1/chat/completions"
                                           << "ai.openai.preset";
        QTest::newRow("web search with Ollama") << "websearch" << "tvly-dev-0123456789abcdefghij" << "/search"
                                                << "research.ollamaWebSearch";
    }
    void aTestedKeyIsOnTheKeyringBeforeAnySettingAndNowhereElse()
    {
        QFETCH(QString, option);
        QFETCH(QString, key);
        QFETCH(QString, target);
        QFETCH(QString, firstSetting);
        // Declared before the rig, so lines logged while the rig is being built are kept as well.
        const KeptLogLines logged;
        KeyRig rig;
        // Replaces the rig's key store with one on the desktop keyring. This has to come before
        // make(), so that the setup is built on this store.
        rig.keys = KeychainStore(QStringLiteral("test.velt.ai.setup"), DesktopKeyring::shared());
        rig.f.claude->setProvider(AIProviderKind::ollama);
        rig.server.script(target.toUtf8(), {GraphStub::Reply::json(QByteArray(R"({"results":[]})"))});
        AISetupController &setup = rig.make();
        // As the AI service does while it lives: every stored key is removed from what a person reads.
        const auto release = qScopeGuard([] { KeyFormats::holdKeysOf(std::nullopt); });
        KeyFormats::holdKeysOf(KeyFormats::HeldKeys{*rig.keys, {WebSearchKeys::account, AIKeys::account(OpenAIPreset::named("openai")),
                                                                AIKeys::account(OpenAIPreset::named("custom"))}});
        const SetupOptionID id = *setupOptionIDFromRaw(option);
        // Builds a new reader on every call, so the answer reflects what the store gives at that
        // moment. Web search keeps its key under an account of its own, the other options under
        // their preset's.
        auto stored = [&] {
            return id == SetupOptionID::websearch ? WebSearchKeys(*rig.keys).key()
                                                  : AIKeys(*rig.keys).key(*SetupWords::presetOf(id));
        };
        QStringList seenBeforeKey;
        QStringList written;
        // The lambda runs for each changed setting and asks for the key right then. A setting
        // written too early is remembered by name, even if the key follows a moment later.
        QObject::connect(&rig.f.prefs, &Prefs::changed, &setup, [&](const QString &name) {
            written.append(name);
            if (stored() != key)
                seenBeforeKey.append(name);
        });
        setup.choose(id);
        if (id == SetupOptionID::custom)
            setup.setCustomBaseURL(rig.server.base().toString() + "/v1");
        setup.setCustomModel("small");
        // Choosing the option and the model may already write settings. Those come before any key
        // by nature, so both lists start again just before the key is pasted.
        written.clear();
        seenBeforeKey.clear();
        rig.board->copy(key);
        setup.go("paste");
        setup.primary();
        if (id == SetupOptionID::custom)
            setup.go("test");
        rig.answered();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        QCOMPARE(stored(), key);
        QCOMPARE(seenBeforeKey, QStringList());
        // Keeps the check above from passing for nothing: if no setting had been written,
        // seenBeforeKey would be empty too.
        QVERIFY2(written.contains(firstSetting), qPrintable(written.join(", ")));

        // Puts the key into an error text on purpose, the likeliest way for it to slip into the
        // log or the help email. The checks below expect it to be gone from all of them.
        setup.fail("Something else went wrong with " + key);
        QVERIFY(!rig.everyFile().contains(key));
        QVERIFY(!setup.log().join('\n').contains(key));
        QVERIFY(!setup.helpEmail().body.contains(key));
        // Searches for the key without its first 8 characters, so a link that lost only the
        // beginning still fails. For "lab.server_key-0123456789" that is "er_key-0123456789".
        QVERIFY(!QString::fromUtf8(setup.helpMailURL().toEncoded()).contains(key.mid(8)));
        QVERIFY(!logged.all().contains(key));
        // Writes an empty key over the tested one. The keyring outlives the rig, and the following
        // rows run in the same session.
        QVERIFY(id == SetupOptionID::websearch ? WebSearchKeys(*rig.keys).setKey(QString())
                                               : AIKeys(*rig.keys).setKey(QString(), *SetupWords::presetOf(id)));
    }
};

int main(int argc, char **argv)
{
    // A returned status means the run is over and only its result has to be passed on. Without
    // one, this process carries on and runs the tests itself.
    if (const std::optional<int> status = runInPrivateKeyring(argc, argv))
        return *status;
    QCoreApplication app(argc, argv);
    TestKeysOnTheKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keysonthekeyring.moc"
