#include "AI/Feedback/FeedbackProvider.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

using Status = ClaudeCLI::Status;
Q_DECLARE_METATYPE(ClaudeCLI::Status)

class TestFeedbackProvider : public QObject {
    Q_OBJECT
private slots:
    void theBodyNamesTheReadyAIByItsShortName_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("backEnd");
        QTest::addColumn<QString>("preset"); // empty: none stored
        QTest::addColumn<QString>("provider"); // empty: none
        const Status ready = ClaudeCLI::Ready{"p", "v"};
        QTest::newRow("Codex") << ready << "codex" << "" << "ChatGPT";
        QTest::newRow("Gemini") << ready << "gemini" << "" << "Gemini CLI";
        QTest::newRow("Ollama") << ready << "ollama" << "" << "Ollama";
        QTest::newRow("a preset") << ready << "openAICompatible" << "openrouter" << "OpenRouter";
        QTest::newRow("no preset stored") << ready << "openAICompatible" << "" << "OpenRouter";
        QTest::newRow("a custom endpoint") << ready << "openAICompatible" << "custom" << "Not listed service";
        QTest::newRow("still checking") << Status(ClaudeCLI::Checking{}) << "ollama" << "" << "";
    }
    void theBodyNamesTheReadyAIByItsShortName()
    {
        QFETCH(Status, status);
        QFETCH(QString, backEnd);
        QFETCH(QString, preset);
        QFETCH(QString, provider);
        QTemporaryDir dir;
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        prefs.set(QStringLiteral("ai.provider"), backEnd);
        if (!preset.isEmpty())
            prefs.set(QStringLiteral("ai.openai.preset"), preset);
        prefs.set(QStringLiteral("ai.openai.customBaseURL"), QStringLiteral("https://llm.example.org/v1"));
        QCOMPARE(FeedbackProvider::named(status, prefs).value_or(QString()), provider);
    }
};

QTEST_GUILESS_MAIN(TestFeedbackProvider)
#include "tst_feedbackprovider.moc"
