#include "AI/Backends/AIKeys.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Service/AIService.h"
#include "App/Core/Messages.h"
#include "Net/HTTPTransport.h"
#include "Platform/DesktopKeyring.h"
#include "Platform/Error.h"
#include "Support/GraphStub.h"
#include "Support/KeptLogLines.h"
#include "Support/ModelFixture.h"
#include "Support/PrivateKeyring.h"

#include <QFile>
#include <QtTest>


namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Runs only inside a private keyring session (tests/Platform/private-keyring), which main starts, with the
// timing log switched on.
class TestKeyOnTheDesktopKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_KEYRING"))
            QSKIP("no private keyring session could be started here (dbus-run-session, gnome-keyring)");
    }

    // Save a key, test it against an endpoint that echoes it in its refusal: no settings file, log line,
    // error detail or timing log holds it afterwards.
    void aSavedKeyReachesOnlyTheKeyring()
    {
        const KeptLogLines logged;
        const QString key = QStringLiteral("my.own.key.v2"); // no vendor's pattern would take it for a key
        GraphStub endpoint;
        endpoint.script("/v1/chat/completions",
                        {GraphStub::Reply::json(QByteArray(R"({"error":{"message":"Incorrect API key provided: )") +
                                                    key.toUtf8() + QByteArray(R"("}})"),
                                                401)});
        SmallLibrary lib;
        FakeEditorPage page;
        ManualClock clock;
        NetworkTransport transport;
        AppModelOptions options = synchronous();
        options.secrets = &DesktopKeyring::shared();
        AppModel model{lib.root, &page, options, *lib.prefs, clock};
        AIService service(model, model.services(), AIService::allSessions(CLIHost{}, clock, transport, *lib.prefs));
        QVERIFY(AIKeys(service.aiKeys()).setKey(key, OpenAIPreset::named("custom")));
        QCOMPARE(AIKeys(service.aiKeys()).key(OpenAIPreset::named("custom")), key);
        lib.prefs->set("ai.openai.preset", "custom");
        lib.prefs->set("ai.openai.customBaseURL", QString(endpoint.base().toString() + "/v1"));
        ClaudeService &claude = service.claude();
        claude.setProvider(AIProviderKind::openAICompatible);

        QFuture<ClaudeService::ConnectionTest> test = claude.testConnection();
        QTRY_VERIFY_WITH_TIMEOUT(test.isFinished(), 20000);
        QVERIFY(!test.result().ok);
        QVERIFY2(endpoint.everythingReceived().contains(key.toUtf8()), "the key went to the endpoint it was saved for");
        QVERIFY2(!test.result().message.contains(key), qPrintable(test.result().message));
        model.messages().report(VeltError("The AI didn't answer.", "POST with " + key + ": " + test.result().message));
        QVERIFY(model.messages().errorDetails().has_value());
        QVERIFY(!model.messages().errorDetails()->contains(key));

        lib.prefs->flush();
        QVERIFY(!contentsOf(lib.prefs->filePath()).contains(key.toUtf8()));
        const QString timingLog = ClaudeTiming::process().logPath();
        QVERIFY2(QFile::exists(timingLog), qPrintable(timingLog));
        QVERIFY(!contentsOf(timingLog).contains(key.toUtf8()));
        QVERIFY(!logged.all().contains(key));
        AIKeys(service.aiKeys()).setKey(QString(), OpenAIPreset::named("custom"));
    }
};

int main(int argc, char **argv)
{
    if (const std::optional<int> status = runInPrivateKeyring(argc, argv))
        return *status;
    // Before anything asks for the process's timing log; the private session's home keeps it.
    if (!qEnvironmentVariableIsEmpty("VELT_PRIVATE_KEYRING"))
        qputenv("VELT_CLAUDE_TIMING", "1");
    QCoreApplication app(argc, argv);
    TestKeyOnTheDesktopKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyonthedesktopkeyring.moc"
