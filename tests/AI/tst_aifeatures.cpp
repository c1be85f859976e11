// The AI composition root builds over a model; until an AI feature lands, the AI commands stay planned.
#include "AI/AIFeatures.h"
#include "Support/ModelFixture.h"

#include <QtTest>

class TestAIFeatures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRootBuildsOverAModelAndLeavesThePlannedCommandsPlanned()
    {
        ModelFixture<> m;
        AIFeatures ai(m.model, m.model.services());
        QCOMPARE(&ai.model(), &m.model);
        for (const char *id : {"ai.runPass", "ai.accept", "ai.followUp"})
            QVERIFY2(m.model.commands().find(QString::fromLatin1(id))->planned, id);
    }
};

QTEST_GUILESS_MAIN(TestAIFeatures)
#include "tst_aifeatures.moc"
