// The AI composition root builds over a model; the commands of features not landed yet stay planned, the
// landed ones run for real.
#include "AI/AIFeatures.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/EngineState.h"
#include "AI/Proactive/SideFiles.h"
#include "App/Core/Messages.h"
#include "App/Organize/TodoList.h"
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
        for (const char *id : {"ai.followUp"})
            QVERIFY2(m.model.commands().find(QString::fromLatin1(id))->planned, id);
    }

    void acceptingTheCleanVersionIsACommandAndAIToDosCanBeTicked()
    {
        ModelFixture<> m;
        AIFeatures ai(m.model, m.model.services());
        for (const char *id : {"ai.accept", "ai.undoAccept"}) {
            const CommandRegistry::Command *command = m.model.commands().find(QString::fromLatin1(id));
            QVERIFY2(!command->planned, id);
            QVERIFY2(!command->title.isEmpty(), id);
        }
        PolishedLayer layer;
        layer.basisHash = u"made from another text"_qs;
        ai.cleanVersion().files().savePolished("p1", layer);
        m.model.editor().openPageByID("p1");
        QCoreApplication::processEvents();
        QVERIFY(m.model.commands().run("ai.accept"));
        QTRY_COMPARE(m.model.messages().statusMessage().value_or(QString()),
                     u"The clean version is from an earlier version of this note. Run a pass (Ctrl+Alt+P), then accept."_qs);

        PageAdvice advice;
        advice.actionItems = {ActionItem{"Send the deck", {}, {}, false}};
        ai.cleanVersion().files().saveAdvice("p1", advice);
        TodoItem row;
        row.pageID = "p1";
        row.source = "claude";
        QVERIFY(m.model.todos().setTodo(row, true));
        QVERIFY(ai.cleanVersion().files().loadAdvice("p1")->actionItems[0].done);
    }

    // The engine hands each finished advice to the rules with what its pass read; a page no pass read keeps
    // the advice as the AI gave it.
    void aFinishedAdviceIsCompletedByTheRulesAgainstWhatItsPassRead()
    {
        PassContext context;
        context.pageID = "p1";
        context.title = "Acme sync";
        context.body = "# Acme sync\n- [ ] Send the pricing sheet to Acme\n";
        const PageAdvice finished = AIFeatures::finishedByRule(PageAdvice{}, context);
        QCOMPARE(finished.actionItems.size(), 1);
        QVERIFY(finished.actionItems[0].text.contains("pricing sheet"));
        QVERIFY(AIFeatures::finishedByRule(PageAdvice{}, PassContext{}).actionItems.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAIFeatures)
#include "tst_aifeatures.moc"
