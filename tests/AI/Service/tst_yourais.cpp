/*
 * Checks the user's stored list of AI connections and the start-up migrations that fill or prune
 * it. Each test builds its own settings and memory keyring, writes entries such as "codex" or
 * "key:openai" under "ai.yours", runs a list or migration call, and then reads back the settings,
 * the keys and the active AI. The stored list and the active connection are separate state: the
 * active one is shown even when the list lacks it. Filling the list is marked as done in the
 * settings, so a test that wants a second run has to clear that mark first.
 */
#include "AI/Backends/AIKeys.h"
#include "AI/Service/AIMigration.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Service/YourAIs.h"
#include "Platform/BuildFlavor.h"
#include "Platform/KeychainNames.h"
#include "Platform/SupportFolder.h"

#include <QtTest>

namespace {
// Tells whether the keyring was asked on the window's thread: each call is a round trip over the session
// bus, and a locked keyring waits for the user.
struct MainThreadWatch : MemorySecretStore {
    // Atomic because keyring calls may arrive from worker threads while the test's thread reads
    // the count.
    std::atomic<int> onMain = 0;
    // The comparison adds 1 on the application's thread and 0 elsewhere, so a count of 0 means no
    // watched call ran there.
    void note() { onMain += QThread::currentThread() == QCoreApplication::instance()->thread(); }
    std::optional<QByteArray> read(const QString &service, const QString &account) override
    {
        note();
        return MemorySecretStore::read(service, account);
    }
    // Reading and removing are counted but writing is not, so a test can store its key from the
    // main thread and still expect a count of 0.
    bool remove(const QString &service, const QString &account) override
    {
        note();
        return MemorySecretStore::remove(service, account);
    }
};

// Keeps the order of the connections, so comparing the result checks the order as well as the
// members.
QStringList ids(const QList<AIConnection> &connections)
{
    QStringList list;
    for (const AIConnection &c : connections)
        list.append(c.id());
    return list;
}
} // namespace

class TestYourAIs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The notice joins names as the user's language does.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void theListSkipsUnknownEntriesAndAddsTheActiveConnection()
    {
        ServiceFixture f;
        const YourAIs yours(f.prefs, f.aiKeys);
        // Of these four entries "codex" alone is listed; "key:custom" follows because it is the
        // active connection, though it is not stored.
        f.prefs.set("ai.yours", QStringList{"codex", "key:deepseek", "frobnicator", "claudeCode"});
        QCOMPARE(ids(yours.list()), QStringList({"codex", "key:custom"}));
        yours.add(AIConnection::claudeCode());
        // Listing filters what it returns without rewriting the setting: all four entries are
        // still stored, and adding one that is already among them makes no fifth.
        QCOMPARE(f.prefs.stringList("ai.yours")->size(), 4);
        yours.add(AIConnection::ollama());
        yours.add(AIConnection::ollama());
        QCOMPARE(f.prefs.stringList("ai.yours")->last(), "ollama");
        QCOMPARE(f.prefs.stringList("ai.yours")->count("ollama"), 1);

        // A custom endpoint on this machine needs no key; one with no address never counts.
        QVERIFY(yours.isSetUp(AIConnection::key("custom")));
        // The address is emptied before the key is stored, so the check shows that a key alone
        // does not make the custom endpoint count.
        f.prefs.set("ai.openai.customBaseURL", "");
        AIKeys(f.aiKeys).setKey("a-custom-key", OpenAIPreset::named("custom"));
        QVERIFY(!yours.isSetUp(AIConnection::key("custom")));
        QVERIFY(!yours.isSetUp(AIConnection::key("xai")));
        // The key from above is still in the keyring, but a refusing keyring cannot hand it out.
        // The address must now be a remote one, as an endpoint on this machine would count without
        // a key.
        f.secrets.setRefusing(true);
        f.prefs.set("ai.openai.customBaseURL", "https://llm.example.org/v1");
        QVERIFY(!yours.isSetUp(AIConnection::key("custom")));
    }

    void removingAKeyEntryForgetsItsKeyButNeverTheActiveOne()
    {
        ServiceFixture f;
        const YourAIs yours(f.prefs, f.aiKeys);
        AIKeys keys(f.aiKeys);
        keys.setKey("an-openai-key-value", OpenAIPreset::named("openai"));
        keys.setKey("a-custom-key-value", OpenAIPreset::named("custom"));
        f.prefs.set("ai.yours", QStringList{"key:openai", "key:custom"});
        // The custom endpoint is the active connection here, so removal is turned down as a whole:
        // the result is false, and both its key and its list entry stay.
        QVERIFY(!yours.remove(AIConnection::key("custom")));
        QCOMPARE(keys.key(OpenAIPreset::named("custom")), QStringLiteral("a-custom-key-value"));
        QVERIFY(yours.remove(AIConnection::key("openai")));
        QCOMPARE(keys.key(OpenAIPreset::named("openai")), std::nullopt);
        QCOMPARE(f.prefs.stringList("ai.yours"), QStringList{"key:custom"});
    }

    void removingTheActiveKeyMovesToAnotherAIOrSaysNoneIsLeft()
    {
        ServiceFixture f;
        const YourAIs yours(f.prefs, f.aiKeys);
        AIKeys keys(f.aiKeys);
        // Makes "key:openai" the active connection, so its key is the one removeActiveKey takes.
        f.prefs.set("ai.openai.preset", "openai");
        keys.setKey("an-openai-key-value", OpenAIPreset::named("openai"));
        f.prefs.set("ai.yours", QStringList{"key:openai", "ollama"});
        f.prefs.set("ai.ollama.host", f.endpoint.base().toString()); // probed once Ollama is active
        // Deletes the key first named in the list, then switches to the remaining entry, Ollama,
        // and leaves a notice naming both.
        yours.removeActiveKey(*f.claude);
        QCOMPARE(keys.key(OpenAIPreset::named("openai")), std::nullopt);
        QCOMPARE(f.claude->provider(), AIProviderKind::ollama);
        QCOMPARE(f.claude->switchNotice(), "Your OpenAI key was removed, so Velt now uses Ollama.");

        // Any other active AI has no key to remove: nothing happens.
        keys.setKey("an-openai-key-value", OpenAIPreset::named("openai"));
        yours.removeActiveKey(*f.claude);
        QCOMPARE(keys.key(OpenAIPreset::named("openai")), QStringLiteral("an-openai-key-value"));
        QCOMPARE(f.claude->provider(), AIProviderKind::ollama);

        // With its own entry as the whole list, removing the OpenAI key leaves nothing to switch
        // to, and the notice asks the user to connect an AI instead of naming a successor.
        f.prefs.set("ai.yours", QStringList{"key:openai"});
        yours.activate(AIConnection::key("openai"), *f.claude);
        QCOMPARE(f.claude->provider(), AIProviderKind::openAICompatible);
        yours.removeActiveKey(*f.claude);
        QCOMPARE(f.claude->switchNotice(),
                 "Your OpenAI key was removed. No AI is connected now — connect one in Settings ▸ AI.");
    }

    void limitChoicesAreTheOthersByName()
    {
        ServiceFixture f;
        const QList<AIConnection> list{AIConnection::ollama(), AIConnection::key("openai"), AIConnection::builtIn()};
        // The connection that hit its limit is left out and the rest are sorted: the input has
        // OpenAI before the built-in AI, the result has them the other way round.
        QCOMPARE(ids(YourAIs::limitChoices(AIConnection::ollama(), list, f.prefs)), QStringList({"builtIn", "key:openai"}));
    }

    void theMigrationFillsTheListOnceFromEarlierSettings()
    {
        ServiceFixture f;
        AIKeys(f.aiKeys).setKey("a-gemini-key-value", OpenAIPreset::named("gemini"));
        f.prefs.set("ai.ollama.host", "http://127.0.0.1:11434");
        int checks = 0;
        AIMigration::Probes probes;
        // A path is returned for whichever program is asked about, so what gets listed depends on
        // the check that follows. The expected list holds no command-line AI, so being found on
        // disk is not enough.
        probes.locate = [](AIProviderKind) { return std::optional<QString>("/usr/bin/codex"); };
        probes.check = [&](AIProviderKind) {
            ++checks;
            return f.claude->probe().check(AIProviderKind::builtIn).then([](const ProbeResult &r) { return r.status; });
        };
        MainThreadWatch watched;
        // This keyring has the same service name as the fixture's but a store of its own, which is
        // why the Gemini key is written a second time.
        const KeychainStore keyring(f.aiKeys.service, watched);
        AIKeys(keyring).setKey("a-gemini-key-value", OpenAIPreset::named("gemini"));
        // The migration finishes asynchronously; without the wait the checks below could read a
        // half-done list.
        ServiceFixture::wait(AIMigration::fillYourAIs(f.claude.get(), f.prefs, keyring, probes));
        QCOMPARE(watched.onMain, 0);
        QCOMPARE(checks, 1);
        // The active connection comes first, then Ollama for its stored address, then the preset
        // whose key was found.
        QCOMPARE(f.prefs.stringList("ai.yours"), QStringList({"key:custom", "ollama", "key:gemini"}));
        f.prefs.set("ai.yours", QStringList());
        // A list the user has emptied stays empty: the second run neither refills it nor checks a
        // program again, so the count stays at 1.
        ServiceFixture::wait(AIMigration::fillYourAIs(f.claude.get(), f.prefs, f.aiKeys, probes));
        QCOMPARE(f.prefs.stringList("ai.yours"), QStringList());
        QCOMPARE(checks, 1);

        // An active AI reached by a key is asked about its key off the main thread as well.
        f.prefs.remove("ai.yours.migrated.1");
        f.prefs.set("ai.openai.preset", "gemini");
        ServiceFixture::wait(AIMigration::fillYourAIs(f.claude.get(), f.prefs, keyring, probes));
        QCOMPARE(watched.onMain, 0);
        // Gemini now qualifies twice, as the active connection and by its stored key, but is
        // listed once. The custom endpoint is gone from the result because it is no longer active.
        QCOMPARE(f.prefs.stringList("ai.yours"), QStringList({"key:gemini", "ollama"}));
    }

    void anOllamaAddressWrittenBeforeAnyAIWasConnectedListsNothing()
    {
        ServiceFixture f;
        // With neither a provider nor a preset stored, nothing in the settings says that an AI was
        // ever chosen.
        f.prefs.remove("ai.provider");
        f.prefs.remove("ai.openai.preset");
        f.prefs.set("ai.ollama.host", "http://127.0.0.1:11434");
        ServiceFixture::wait(AIMigration::fillYourAIs(f.claude.get(), f.prefs, f.aiKeys, {}));
        // A missing list and an empty one both pass, as either shows the user nothing.
        QVERIFY(f.prefs.stringList("ai.yours").value_or(QStringList()).isEmpty());
        QVERIFY(!YourAIs(f.prefs, f.aiKeys).list().contains(AIConnection::ollama()));

        // Once an AI was connected, the same address is one the user had in use.
        f.prefs.remove("ai.yours.migrated.1");
        f.prefs.set("aiSetup.everConnected", true);
        ServiceFixture::wait(AIMigration::fillYourAIs(f.claude.get(), f.prefs, f.aiKeys, {}));
        QCOMPARE(f.prefs.stringList("ai.yours"), QStringList({"ollama"}));
    }

    void withdrawnPresetsAreRemovedWithOneNotice()
    {
        ServiceFixture f;
        AIKeys keys(f.aiKeys);
        // Copied from an existing preset with only the id changed, so that a key can be stored and
        // looked up under "groq".
        OpenAIPreset groq = OpenAIPreset::named("openrouter");
        groq.id = "groq";
        keys.setKey("a-groq-key-value", groq);
        f.prefs.set("ai.openai.preset", "groq");
        f.prefs.set("ai.openai.groq.fast", "llama");
        f.prefs.set("ai.yours", QStringList{"key:groq", "ollama", "key:qwen"});
        f.prefs.set("ai.ollama.host", f.endpoint.base().toString()); // probed once Ollama is active
        const std::optional<QString> notice = AIMigration::removeWithdrawnPresets(*f.claude, f.prefs, f.aiKeys);
        // The notice names what was found and no more: Groq, which is active and listed, and Qwen,
        // which is just listed. DeepSeek is withdrawn too, as the later run shows, but goes
        // unmentioned here.
        QCOMPARE(notice.value_or(QString()), "Velt no longer offers Groq and Qwen. Your notes are unchanged. Velt now uses Ollama. For many "
                         "of the same models with one key, connect OpenRouter in Settings ▸ AI.");
        QCOMPARE(f.claude->switchNotice(), notice);
        QCOMPARE(f.claude->provider(), AIProviderKind::ollama);
        // The stored preset is replaced even though Ollama takes over, so no setting keeps
        // pointing at a withdrawn one.
        QCOMPARE(f.prefs.string("ai.openai.preset"), "openrouter");
        QCOMPARE(f.prefs.stringList("ai.yours"), QStringList({"ollama"}));
        QVERIFY(!f.prefs.contains("ai.openai.groq.fast"));
        QCOMPARE(keys.key(groq), std::nullopt);

        // Found again later (restored settings): cleaned up silently.
        f.prefs.set("ai.yours", QStringList{"ollama", "key:deepseek"});
        QCOMPARE(AIMigration::removeWithdrawnPresets(*f.claude, f.prefs, f.aiKeys), std::nullopt);
        QCOMPARE(f.prefs.stringList("ai.yours"), QStringList({"ollama"}));
        // With nothing left to clean, a further run also returns no notice.
        QCOMPARE(AIMigration::removeWithdrawnPresets(*f.claude, f.prefs, f.aiKeys), std::nullopt);
    }

    void theTaskAppKeysGoAtEveryStartAndNothingElse()
    {
        MemorySecretStore secrets;
        // Both stores below share one set of secrets and differ by service name, so the test can
        // tell a removal by account from one by service and account.
        const KeychainStore integrations(
            KeychainNames::service("integrations", BuildFlavor::appStore(), SupportFolder::bundleID()), secrets);
        for (const char *account : {"reminders", "todoist", "asana", "jira", "linear"})
            integrations.write("token", account);
        const KeychainStore ai(AIKeys::serviceName(), secrets);
        // Uses an account name that is removed from the integrations, to show that the AI
        // service's entry of the same name is left alone.
        ai.write("a-key", "todoist");
        AIMigration::removeTaskAppKeys(secrets);
        // Runs on every start, so a second pass that finds nothing to remove must do no harm.
        AIMigration::removeTaskAppKeys(secrets);
        QCOMPARE(integrations.accounts(), QStringList{"linear"});
        QCOMPARE(ai.accounts(), QStringList{"todoist"});
    }
};

// Needs no display, but still creates the QCoreApplication whose thread MainThreadWatch compares
// against.
QTEST_GUILESS_MAIN(TestYourAIs)
#include "tst_yourais.moc"
