// The AI status widgets where the window as the application builds it puts them: the AI button in the AI
// column's header between its icon and its status dot, the limit banner right under the header's divider,
// and the connection banner at the top of the editor column, above the page header.
#include "AI/Backends/AIConfig.h"
#include "AI/Service/AIService.h"
#include "AI/Service/YourAIs.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/AI/AIButton.h"
#include "UI/AI/AIConnectionBanner.h"
#include "UI/AI/LimitBanner.h"
#include "UI/AI/StatusDot.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/EditorColumn.h"
#include "UI/PageHeader.h"

#include <QLabel>
#include <QLayout>
#include <QtTest>

class TestAIStatusPlaces : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theWindowPutsEachWidgetInItsPlace()
    {
        ModelFixture<SmallLibrary> f;
        BuiltWindow built{f.model, nullptr};
        f.model.window().setShowClaudePanel(true);
        built.window.resize(1400, 800);
        built.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&built.window));
        f.model.editor().openPageByID(QStringLiteral("p1"));
        QCoreApplication::processEvents();

        auto *panel = built.window.findChild<ClaudePanel *>();
        QVERIFY(panel && panel->isVisible());
        AIButton *button = panel->aiButton();
        QVERIFY(button->isVisible());
        const QWidget *header = button->parentWidget();
        const QPoint dot = panel->statusDot()->mapTo(header, QPoint());
        QVERIFY(button->geometry().right() < dot.x());
        QCOMPARE(header->layout()->indexOf(button), 1);
        ClaudeService &claude = built.ai.service().claude();
        const AIConnection active = AIConnection::active(AIConfig(f.model.prefs()));
        const QString named = claude.noAIConnected()
            ? QStringLiteral("No AI connected")
            : active.label(YourAIs(f.model.prefs(), claude.aiKeys()).list(), f.model.prefs());
        QCOMPARE(button->label(), named);
        QCOMPARE(button->accessibleName(), "AI: " + named + ". Switch AI");

        // Right under the header and its divider, and hidden while there is nothing to say.
        QCOMPARE(panel->layout()->indexOf(panel->limitBanner()), 2);
        QVERIFY(panel->limitBanner()->isHidden());

        EditorColumn *column = built.window.editorColumn();
        auto *banner = column->findChild<AIConnectionBanner *>();
        QVERIFY(banner);
        QCOMPARE(column->layout()->indexOf(banner), 0);
        QVERIFY2(!banner->isVisible(), "no AI was ever connected here");
        QVERIFY(column->header()->isVisible());
    }
};

QTEST_MAIN(TestAIStatusPlaces)
#include "tst_aistatusplaces.moc"
