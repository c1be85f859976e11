// The AI composition root builds over a model; the commands of features not built yet stay planned.
#include "AI/AIFeatures.h"
#include "Support/ModelFixture.h"

#include <QtTest>

class TestAIFeatures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRootBuildsOverAModelAndOnlyThePassCommandIsReal()
    {
        ModelFixture<> m;
        AIFeatures ai(m.model, m.model.services());
        QCOMPARE(&ai.model(), &m.model);
        QVERIFY(!m.model.commands().find(QStringLiteral("ai.runPass"))->planned);
        QCOMPARE(m.model.commands().find(QStringLiteral("ai.runPass"))->shortcut, QStringLiteral("Ctrl+Alt+P"));
        for (const char *id : {"ai.accept", "ai.followUp"})
            QVERIFY2(m.model.commands().find(QString::fromLatin1(id))->planned, id);
    }
};

QTEST_GUILESS_MAIN(TestAIFeatures)
#include "tst_aifeatures.moc"
