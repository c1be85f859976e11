#include "App/Feedback/FeedbackCard.h"
#include "App/Feedback/FeedbackFeature.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"
#include "Support/ModelFixture.h"
#include "Support/ScriptedFeedbackService.h"

#include <QTemporaryDir>
#include <QtTest>

class TestFeedbackFeature : public QObject {
    Q_OBJECT
private slots:
    void sendFeedbackOpensTheFeedbackSheetInThePlannedPlace()
    {
        ModelFixture<> fx;
        QTemporaryDir dir;
        ScriptedService service({kSent});
        FeedbackFeature feature(fx.model, fx.model.services(), {}, {dir.path(), QUrl(), service.post()});
        const CommandRegistry::Command *command = fx.model.commands().find(QStringLiteral("help.feedback"));
        QVERIFY(command);
        QVERIFY(!command->planned);
        QCOMPARE(command->title, QStringLiteral("Send Feedback…"));
        QCOMPARE(command->place, (MenuPlace{QStringLiteral("Help"), {}, 30}));
        QVERIFY(fx.model.commands().run(QStringLiteral("help.feedback")));
        QCOMPARE(fx.model.sheets().shown(), std::optional(FeedbackFeature::sheetID()));
        QCOMPARE(fx.model.sheets().find(FeedbackFeature::sheetID())->title, QStringLiteral("Feedback"));
    }

    void theStartSendsWhatAnEarlierRunKept()
    {
        ModelFixture<> fx;
        QTemporaryDir dir;
        ScriptedService service({kNotSent});
        FeedbackFeature feature(fx.model, fx.model.services(), [] { return std::optional(QStringLiteral("Ollama")); },
                                {dir.path(), QUrl(), service.post()});
        auto card = feature.newCard();
        QCOMPARE(card->provider(), std::optional(QStringLiteral("Ollama")));
        card->setRating(4);
        card->setMessage(fx.lib.root + QStringLiteral("/Work/Plan.md"));
        card->send();
        QTRY_COMPARE(feature.outbox().queued().size(), 1);
        QVERIFY(service.posted().first().contains("[notes folder]/[removed]"));
        service.setScript({kSent});
        fx.model.lifecycle().runStartSteps();
        QTRY_COMPARE(feature.outbox().queued(), QStringList());
        QCOMPARE(service.posted().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestFeedbackFeature)
#include "tst_feedbackfeature.moc"
