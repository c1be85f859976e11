#include "AI/Service/ServiceFixture.h"
#include "AI/Service/YourAIs.h"
#include "UI/AI/AIConsentSection.h"
#include "UI/AI/PrivacySummarySection.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {
QStringList texts(const QWidget &parent, const char *name)
{
    // New rows show once the event loop has run.
    QCoreApplication::processEvents();
    QStringList out;
    for (const QLabel *label : parent.findChildren<QLabel *>(name))
        if (label->isVisibleTo(&parent))
            out << label->text();
    return out;
}
} // namespace

class TestAISettingsSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thePrivacySummaryFollowsTheChosenAI()
    {
        ServiceFixture f;
        PrivacySummarySection section(*f.claude, f.prefs);
        section.show();
        QCOMPARE(section.title(), "Where your notes go");
        QTRY_VERIFY(texts(section, "privacyLineTitle").contains("Your own AI: 127.0.0.1"));
        f.prefs.set("ai.ollama.host", "http://127.0.0.1:9");
        f.claude->setProvider(AIProviderKind::ollama);
        QTRY_COMPARE(texts(section, "privacyLineTitle"),
                     QStringList({"On this device", "Ollama", "Web search", "Velt itself"}));
    }

    void everyStoredConsentIsListedAndStopWithdrawsIt()
    {
        ServiceFixture f;
        f.prefs.set("ai.yours", QStringList{"key:claude"});
        f.prefs.set("ai.consent.key:claude", true);
        f.prefs.set("ai.consent.websearch", true);
        // An earlier custom host, and a tool the user no longer lists.
        f.prefs.set("ai.consent.key.custom.old.example.org", true);
        f.prefs.set("ai.consent.codex", true);
        AIConsentSection section(f.prefs, YourAIs(f.prefs, f.aiKeys));
        section.show();
        const QStringList listed = texts(section, "aiConsentParty");
        QCOMPARE(listed.mid(0, 2), QStringList({"Claude (Anthropic)", "Tavily"}));
        QCOMPARE(listed.size(), 4);
        QVERIFY(listed.contains("old.example.org"));

        for (int stopped = 0; stopped < 4; ++stopped) {
            QCoreApplication::processEvents();
            QPushButton *stop = nullptr;
            for (QPushButton *button : section.findChildren<QPushButton *>())
                if (button->isVisibleTo(&section) && button->text() == "Stop")
                    stop = button;
            QVERIFY(stop);
            QTest::mouseClick(stop, Qt::LeftButton);
        }
        QCOMPARE(texts(section, "aiConsentParty"), QStringList());
        QVERIFY(texts(section, "aiConsentNone").first().startsWith("None yet."));
        for (const char *key : {"ai.consent.key:claude", "ai.consent.websearch", "ai.consent.key.custom.old.example.org",
                                "ai.consent.codex"})
            QVERIFY2(!f.prefs.contains(key), key);
    }

    // The Settings window shows these sections each time it opens: rows stay as they are unless what they
    // say changed while the window was closed.
    void showingAgainRebuildsOnlyWhatChangedMeanwhile()
    {
        ServiceFixture f;
        f.prefs.set("ai.yours", QStringList{"key:claude"});
        PrivacySummarySection summary(*f.claude, f.prefs);
        AIConsentSection consents(f.prefs, YourAIs(f.prefs, f.aiKeys));
        summary.show();
        consents.show();
        QCoreApplication::processEvents();
        const QList<QLabel *> lines = summary.findChildren<QLabel *>("privacyLineTitle");
        QVERIFY(!lines.isEmpty());
        const QList<QLabel *> none = consents.findChildren<QLabel *>("aiConsentNone");
        QCOMPARE(none.size(), 1);

        summary.hide();
        consents.hide();
        summary.show();
        consents.show();
        QCoreApplication::processEvents();
        QCOMPARE(summary.findChildren<QLabel *>("privacyLineTitle"), lines);
        QCOMPARE(consents.findChildren<QLabel *>("aiConsentNone"), none);

        consents.hide();
        f.prefs.set("ai.consent.key:claude", true);
        consents.show();
        QCOMPARE(texts(consents, "aiConsentParty"), QStringList({"Claude (Anthropic)"}));
        QCOMPARE(texts(consents, "aiConsentNone"), QStringList());
    }
};

QTEST_MAIN(TestAISettingsSections)
#include "tst_aisettingssections.moc"
