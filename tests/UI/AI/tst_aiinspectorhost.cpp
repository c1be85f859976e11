#include "AI/Service/ServiceFixture.h"
#include "App/Core/WindowState.h"
#include "UI/AI/AIConsentCard.h"
#include "UI/AI/AIInspectorHost.h"
#include "UI/AI/ProviderSetupView.h"
#include "UI/AI/StatusDot.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

namespace {
// The host over the fixture's service, in a window of its own, with the AI column hidden to begin with.
struct HostRig {
    ServiceFixture f;
    WindowState window{f.prefs};
    int connectOpened = 0;
    AIInspectorHost host{*f.claude, window, f.prefs, [this] { ++connectOpened; }};

    HostRig() { window.setShowClaudePanel(false); }
    // A check the host started reads the settings on the pool: it ends before they go.
    ~HostRig() { QThreadPool::globalInstance()->waitForDone(); }
    std::optional<bool> stored() const { return f.prefs.boolean(AIConsent::key(f.claude->currentParty()).value()); }
};
} // namespace

class TestAIInspectorHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void beingShownChecksAnAIStillUncheckedAndTheSetupCardGoesOnceItIsReady()
    {
        HostRig rig;
        QVERIFY(std::holds_alternative<ClaudeCLI::Checking>(rig.f.claude->status()));
        QTest::qWait(50);
        QVERIFY2(std::holds_alternative<ClaudeCLI::Checking>(rig.f.claude->status()), "nothing checks unseen");
        QVERIFY(!rig.host.setupView()->isHidden());
        QCOMPARE(rig.host.statusDot()->toolTip(), "Checking…");

        rig.host.show();
        QTRY_VERIFY(std::holds_alternative<ClaudeCLI::Ready>(rig.f.claude->status()));
        QVERIFY(rig.host.setupView()->isHidden());
        QVERIFY(rig.host.statusDot()->toolTip().startsWith(rig.f.claude->providerName() + ' '));
        QVERIFY(rig.host.pauseLabel()->isHidden());
    }

    void theSetupCardSaysWhatIsWrongAndItsButtonsAct()
    {
        HostRig rig;
        rig.f.prefs.set("ai.openai.customBaseURL", "");
        rig.f.claude->providerSettingsChanged();
        rig.f.checkNow();
        ProviderSetupView *setup = rig.host.setupView();
        QVERIFY(!setup->isHidden());
        const auto message = setup->findChild<QLabel *>("providerSetupMessage");
        QCOMPARE(message->text(), rig.f.claude->statusMessage());
        QTest::mouseClick(setup->connectButton(), Qt::LeftButton);
        QCOMPARE(rig.connectOpened, 1);
        QTest::mouseClick(setup->checkAgainButton(), Qt::LeftButton);
        QVERIFY(std::holds_alternative<ClaudeCLI::Checking>(rig.f.claude->status()));
    }

    void aPendingQuestionShowsTheCardAndBringsTheColumnIntoView()
    {
        HostRig rig;
        rig.host.show();
        QVERIFY(!rig.host.consentCard());
        rig.f.claude->consentPrompt().ask(rig.f.claude->currentParty(), true);
        QVERIFY(rig.host.consentCard());
        QVERIFY(rig.window.showClaudePanel());
        QCOMPARE(rig.host.consentCard()->findChild<QLabel *>("aiConsentTitle")->text(),
                 AIConsent::title(rig.f.claude->currentParty(), rig.f.prefs));
    }

    void returnNeverAllowsButAnExplicitPressDoes()
    {
        HostRig rig;
        rig.host.show();
        QApplication::setActiveWindow(&rig.host);
        rig.f.claude->consentPrompt().ask(rig.f.claude->currentParty(), true);
        AIConsentCard *card = rig.host.consentCard();
        QPushButton *allow = card->allowButton();
        QVERIFY(!allow->isDefault() && !allow->autoDefault());
        QVERIFY(allow->shortcut().isEmpty());

        // Not Now, then Allow, in the order Tab takes.
        QTRY_VERIFY(allow->isVisible());
        card->notNowButton()->setFocus();
        QTRY_VERIFY(card->notNowButton()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(allow->hasFocus());
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(allow, key);
            QVERIFY(rig.f.claude->consentPrompt().pending().has_value());
        }
        QCOMPARE(rig.stored(), std::nullopt);

        QTest::keyClick(allow, Qt::Key_Space);
        QCOMPARE(rig.stored(), true);
        QVERIFY(!rig.f.claude->consentPrompt().pending());
        QVERIFY(!rig.host.consentCard());
    }

    void notNowStoresNothingAndPutsTheCardAway()
    {
        HostRig rig;
        rig.host.show();
        rig.f.claude->consentPrompt().ask(rig.f.claude->currentParty(), true);
        QTest::mouseClick(rig.host.consentCard()->notNowButton(), Qt::LeftButton);
        QVERIFY(!rig.host.consentCard());
        QCOMPARE(rig.stored(), std::nullopt);
        // Background work stays silent after "Not Now" in this launch.
        rig.f.claude->consentPrompt().ask(rig.f.claude->currentParty(), false);
        QVERIFY(!rig.host.consentCard());
    }

    void thePauseLineShowsWhilePaused()
    {
        HostRig rig;
        rig.host.show();
        rig.f.claude->record(ClaudeFailure::UsageLimit{}, true);
        QVERIFY(!rig.host.pauseLabel()->isHidden());
        QCOMPARE(rig.host.pauseLabel()->text(), *rig.f.claude->blockReason());
        rig.f.clock.advance(std::chrono::seconds(1801));
        QVERIFY(!rig.f.claude->isBlocked());
        QVERIFY(rig.host.pauseLabel()->isHidden());
    }
};

QTEST_MAIN(TestAIInspectorHost)
#include "tst_aiinspectorhost.moc"
