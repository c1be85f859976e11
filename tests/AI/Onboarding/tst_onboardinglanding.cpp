// The landing after an import as the application wires it: the real AI service, proactive engine and
// library, with scripted conversations; what matters is what reaches the AI and when it asks first.
#include "AI/AIFeatures.h"
#include "AI/Onboarding/OnboardingController.h"
#include "AI/Proactive/ProactiveRig.h"
#include "AI/Service/AIConsent.h"
#include "App/Operations/LibraryOperations.h"

#include <QtTest>

namespace {

const QString kCall = QStringLiteral("Call with Bo about the venue\nBo will book the hall for June\n");

QStringList promptsSent(const ScriptedSessions &sessions)
{
    QStringList sent;
    for (const auto &session : sessions.made)
        sent += session->promptsSent();
    return sent;
}

} // namespace

class OnboardingLandingTest : public QObject {
    Q_OBJECT
private slots:
    void anImportLandsOnItsMeetingAndAsksBeforeSendingToAnAINotYetAllowed_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("not yet allowed: the question, nothing sent") << false;
        QTest::newRow("allowed: one pass") << true;
    }
    void anImportLandsOnItsMeetingAndAsksBeforeSendingToAnAINotYetAllowed()
    {
        QFETCH(bool, allowed);
        ProactiveRig rig({.page = kCall, .clean = {}, .advice = {}, .ready = true, .application = true});
        Prefs &prefs = rig.m.model.prefs();
        const QString consent = AIConsent::key(rig.claude->currentParty()).value();
        if (!allowed)
            prefs.remove(consent);

        OnboardingController flow(OnboardingController::Services::forApp(rig.m.model, *rig.features));
        QVERIFY(flow.hasNotes() && flow.hasAI());
        flow.begin();
        flow.importedInto(QStringLiteral("nb"));
        flow.finish();
        QVERIFY(QTest::qWaitFor([&] { return flow.landing() && flow.landing()->isFinished(); }, 10000));
        QCOMPARE(flow.landedPageID(), std::optional<QString>(QStringLiteral("p1")));
        QCOMPARE(prefs.string("claudePanelTab"), QStringLiteral("advice"));
        if (allowed) {
            QVERIFY(!promptsSent(rig.sessions).isEmpty());
            QVERIFY(!rig.claude->consentPrompt().pending());
        } else {
            QVERIFY(promptsSent(rig.sessions).isEmpty());
            QVERIFY(rig.claude->consentPrompt().pending());
        }
        workPool().waitForDone();
    }

    void anImportIntoANeverSendNotebookLandsNowhereAndSendsNothing()
    {
        ProactiveRig rig({.page = kCall, .clean = {}, .advice = {}, .ready = true, .application = true});
        rig.m.model.operations().setAIPrivateNotebook(QStringLiteral("nb"), true);
        QVERIFY(QTest::qWaitFor([&] { return rig.claude->isPrivate(QStringLiteral("p1")); }, 5000));

        OnboardingController flow(OnboardingController::Services::forApp(rig.m.model, *rig.features));
        flow.begin();
        flow.importedInto(QStringLiteral("nb"));
        flow.finish();
        QVERIFY(QTest::qWaitFor([&] { return flow.landing() && flow.landing()->isFinished(); }, 10000));
        QCOMPARE(flow.landedPageID(), std::nullopt);
        QVERIFY(promptsSent(rig.sessions).isEmpty());
        workPool().waitForDone();
    }
};

QTEST_MAIN(OnboardingLandingTest)
#include "tst_onboardinglanding.moc"
