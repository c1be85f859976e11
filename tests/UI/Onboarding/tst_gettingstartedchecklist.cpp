#include "App/Core/ThemePalette.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/Onboarding/GettingStartedChecklist.h"
#include "UI/Onboarding/OnboardingTile.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

const Setting<bool> kEverConnected{"aiSetup.everConnected", false};
const Setting<bool> kImported{"start.imported", false};
const Setting<bool> kClean{"start.clean", false};
const Setting<bool> kResearch{"start.research", false};
const Setting<bool> kDismissed{"start.dismissed", false};

// The main window as the application builds it; the checklist stands at the foot of its sidebar.
struct Sidebar : ModelFixture<SmallLibrary> {
    BuiltWindow built{model, nullptr};

    GettingStartedChecklist *checklist() const { return built.window.findChild<GettingStartedChecklist *>(); }
    QStringList rowStates() const
    {
        QStringList states;
        for (QWidget *row : checklist()->rows())
            states << row->objectName();
        return states;
    }
    QPushButton *rowButton(int index) const { return qobject_cast<QPushButton *>(checklist()->rows().value(index)); }
};

} // namespace

class TestGettingStartedChecklist : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFreshLibraryShowsFourOpenRowsThatTickAsTheirSettingsTurnTrue()
    {
        Sidebar s;
        QVERIFY(s.checklist());
        QVERIFY(s.checklist()->isVisibleTo(&s.built.window));
        QCOMPARE(s.rowStates(), QStringList(4, "checklistOpen"));
        QCOMPARE(s.checklist()->rows().first()->accessibleName(), QString("Connect your AI: not done"));

        // Written by whoever connects the AI; the card follows without being touched.
        kEverConnected.write(s.model.prefs(), true);
        QCOMPARE(s.rowStates(), QStringList({"checklistDone", "checklistOpen", "checklistOpen", "checklistOpen"}));
        // A value of the wrong type counts as not done.
        s.model.prefs().set("start.clean", QStringLiteral("yes"));
        QCOMPARE(s.rowStates()[2], QString("checklistOpen"));

        // Every item done: the card goes; one cleared again brings it back.
        kImported.write(s.model.prefs(), true);
        kClean.write(s.model.prefs(), true);
        kResearch.write(s.model.prefs(), true);
        QVERIFY(!s.checklist()->isVisibleTo(&s.built.window));
        kResearch.write(s.model.prefs(), false);
        QVERIFY(s.checklist()->isVisibleTo(&s.built.window));
    }

    void theFirstTwoRowsOpenTheirWindowsEvenWhenTickedAndTheOthersAreNoButtons()
    {
        Sidebar s;
        kEverConnected.write(s.model.prefs(), true);
        QVERIFY(s.rowButton(0) && s.rowButton(1));
        QVERIFY(!s.rowButton(2) && !s.rowButton(3));
        s.rowButton(0)->click();
        QWidget *connect = s.built.windows.window("connect-ai");
        QVERIFY(connect && connect->isVisible());
        connect->close();
        s.rowButton(1)->click();
        QWidget *bring = s.built.windows.window("bring-notes");
        QVERIFY(bring && bring->isVisible());
        bring->close();
    }

    void theCloseButtonHidesTheCardForGoodAcrossARestart()
    {
        Sidebar s;
        QCOMPARE(s.checklist()->closeButton()->toolTip(), QString("Hide the checklist"));
        s.checklist()->closeButton()->click();
        QVERIFY(kDismissed.read(s.model.prefs()));
        QVERIFY(!s.checklist()->isVisibleTo(&s.built.window));

        // The next start over the same settings.
        GettingStartedChecklist later(s.model.prefs(), s.model.window().palette(), {});
        QVERIFY(later.isHidden());
        QVERIFY(later.rows().isEmpty());
    }

    void aTileIsOneKeyboardButtonReadAsItsNameAndLineAndShowsTextPlainly()
    {
        const ThemePalette palette = ThemePalette::graphite();
        OnboardingTile tile("leaf", "<b>Evernote</b>", "From an export, with short steps", false, palette);
        QSignalSpy clicks(&tile, &QAbstractButton::clicked);
        tile.show();
        QCOMPARE(tile.accessibleName(), QString("<b>Evernote</b>: From an export, with short steps"));
        QCOMPARE(tile.findChild<QLabel *>("tileName")->textFormat(), Qt::PlainText);
        QCOMPARE(tile.findChild<QLabel *>("tileLine")->textFormat(), Qt::PlainText);
        QVERIFY(tile.focusPolicy() & Qt::TabFocus);
        QTest::keyClick(&tile, Qt::Key_Space);
        QTest::keyClick(&tile, Qt::Key_Return);
        // A click on the card's text is the card's.
        QTest::mouseClick(tile.findChild<QLabel *>("tileLine"), Qt::LeftButton);
        QCOMPARE(clicks.count(), 3);
    }

    // A tile acts at once, so assistive technology reads and presses it as a push button, never as a check
    // box; a chosen tile says so in its description.
    void aTileIsAPushButtonToAssistiveTechnology()
    {
        const ThemePalette palette = ThemePalette::graphite();
        OnboardingTile tile("leaf", "Start fresh", "An empty notebook", false, palette);
        QSignalSpy clicks(&tile, &QAbstractButton::clicked);
        tile.show();
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(&tile);
        QVERIFY(read);
        QCOMPARE(read->role(), QAccessible::Button);
        QVERIFY(!read->state().checkable);
        QVERIFY(!read->state().checked);
        QAccessibleActionInterface *actions = read->actionInterface();
        QVERIFY(actions);
        QVERIFY(!actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(clicks.count(), 1);

        tile.setSelected(true);
        QCOMPARE(read->role(), QAccessible::Button);
        QVERIFY(!read->state().checked);
        QCOMPARE(read->text(QAccessible::Description), QString("Chosen"));
        QTest::keyClick(&tile, Qt::Key_Space);
        QCOMPARE(clicks.count(), 2);
        QVERIFY(tile.selected());
        tile.setSelected(false);
        QCOMPARE(read->text(QAccessible::Description), QString());
    }
};

QTEST_MAIN(TestGettingStartedChecklist)
#include "tst_gettingstartedchecklist.moc"
