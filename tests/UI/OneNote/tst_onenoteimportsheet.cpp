// The OneNote import sheet over the real controller and the stub: what each phase shows and offers, and the
// two ways the sheet starts the controller that the phases alone would leave standing.
#include "UI/OneNote/OneNoteImportSheet.h"

#include "Support/OneNoteModelRig.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Titles come in the order findChildren returns them, which the list comparisons below rely on.
// Visibility is judged relative to the sheet, so buttons hidden for the present phase are left out
// whether or not the sheet itself is on screen.
QStringList buttons(const QWidget &sheet)
{
    QStringList titles;
    for (const QPushButton *button : sheet.findChildren<QPushButton *>())
        if (button->isVisibleTo(&sheet))
            titles << button->text();
    return titles;
}

// Only a button the sheet currently offers is found. One hidden in this phase gives null, which
// lets the retrying checks wait for a phase's button to appear.
QPushButton *button(const QWidget &sheet, const QString &title)
{
    for (QPushButton *candidate : sheet.findChildren<QPushButton *>())
        if (candidate->text() == title && candidate->isVisibleTo(&sheet))
            return candidate;
    return nullptr;
}

// Every text the sheet shows now.
QString shown(const QWidget &sheet)
{
    QStringList texts;
    for (const QLabel *label : sheet.findChildren<QLabel *>())
        if (label->isVisibleTo(&sheet))
            texts << label->text();
    return texts.join(u'\n');
}

} // namespace

class TestOneNoteImportSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theChoiceCountsTheTickedNotebooksAndSignOutThenOffersSignIn()
    {
        Rig rig;
        // The stub's two notebooks start out ticked, giving "Import 2 Notebooks". Their IDs, a and
        // b, are also the object names by which the check boxes are found below.
        rig.onenote.lists[FakeOneNote::notebooksTarget()] = {folderItem("a", "Alpha"), folderItem("b", "Beta")};
        OneNoteImportSheet sheet(rig.c());
        sheet.show();
        QTRY_VERIFY(rig.c().is<Controller::Choosing>());
        QTRY_VERIFY(button(sheet, "Import 2 Notebooks"));
        QVERIFY(shown(sheet).contains(QStringLiteral("Signed in as ann")));
        QCOMPARE(buttons(sheet), (QStringList{"Sign Out", "Cancel", "Import 2 Notebooks"}));
        sheet.findChild<QCheckBox *>(QStringLiteral("a"))->setChecked(false);
        QVERIFY(button(sheet, "Import 1 Notebook")->isEnabled());
        sheet.findChild<QCheckBox *>(QStringLiteral("b"))->setChecked(false);
        // With nothing ticked the button stays in view with a count of 0 but is disabled, and the
        // controller's own selection is empty too, so the boxes and the controller agree.
        QVERIFY(!button(sheet, "Import 0 Notebooks")->isEnabled());
        QCOMPARE(rig.c().selected(), QSet<QString>());

        // Signed out, nothing runs: the sheet offers to sign in again rather than a spinner.
        button(sheet, "Sign Out")->click();
        QTRY_COMPARE(buttons(sheet), (QStringList{"Sign In", "Close"}));
        QVERIFY(!shown(sheet).contains(QStringLiteral("Signed in as")));
        button(sheet, "Sign In")->click();
        // Signing in again puts the controller in a waiting phase in which the sheet shows the
        // code to enter.
        QTRY_VERIFY(rig.c().is<Controller::WaitingForSignIn>());
        QTRY_VERIFY(shown(sheet).contains(QStringLiteral("WXYZ-1234")));
        QVERIFY(shown(sheet).contains(QStringLiteral("The sign-in token is kept in your desktop's keyring.")));
        QVERIFY(!shown(sheet).contains(QStringLiteral("Keychain")));
        QVERIFY(button(sheet, "Copy Code and Open Browser"));
        // Closing during the wait must also end the controller's sign-in. The controller belongs
        // to the rig and outlives the sheet, so it would otherwise stay in the waiting phase.
        button(sheet, "Close")->click();
        QTRY_VERIFY(rig.c().is<Controller::Idle>());
    }

    // Shown again in the setup phase, the sheet reads the settings again: a client ID given meanwhile counts.
    void shownAgainWithoutAClientIDItReadsTheSettingsAgain()
    {
        Rig rig(true, QString());
        {
            // The inner scope destroys this sheet before the setting is written, while the
            // controller lives on in the rig, still in its setup phase.
            OneNoteImportSheet sheet(rig.c());
            sheet.show();
            QVERIFY(rig.c().is<Controller::NeedsClientID>());
            QVERIFY(shown(sheet).contains(QStringLiteral("One-time setup needed")));
            QVERIFY(!button(sheet, "Continue")->isEnabled());
        }
        // Written straight to the preferences without telling the controller, so only showing the
        // second sheet can make it take up the new ID.
        OneNoteSettings::clientID.write(*rig.lib.prefs, QStringLiteral("client-1"));
        OneNoteImportSheet again(rig.c());
        again.show();
        QTRY_VERIFY(rig.c().is<Controller::Choosing>());
    }

    void theFinishedScreenSumsUpTheRunAndListsWhatDidNotConvert()
    {
        Rig rig;
        // Brings the controller to the choice before the sheet exists, so that showing the sheet
        // meets a phase already under way.
        rig.choose();
        OneNoteImportSheet sheet(rig.c());
        QString opened;
        // Replaces the sheet's way of opening things with one that records the target, to be
        // compared with the report's path below.
        sheet.open = [&opened](const QString &target) { opened = target; };
        sheet.show();
        QVERIFY(rig.c().is<Controller::Choosing>()); // shown while choosing: nothing restarted
        button(sheet, "Import 1 Notebook")->click();
        // Checked at once, without waiting: the click itself has to switch the sheet to its
        // importing state, and once events run the import may move on.
        QCOMPARE(buttons(sheet), QStringList{"Stop"});
        sheet.reject(); // Escape during an import changes nothing
        QVERIFY(sheet.isVisible());
        // A whole import runs here, so the limit is raised from QtTest's usual five seconds to
        // fifteen.
        QTRY_VERIFY_WITH_TIMEOUT(rig.c().is<Controller::Finished>(), 15000);
        const QString text = shown(sheet);
        QVERIFY(text.contains(QStringLiteral("Import complete")));
        QVERIFY(text.contains(QStringLiteral("Pages imported")));
        QVERIFY(!text.contains(QStringLiteral("Edited in both places")));
        QVERIFY(text.contains(QStringLiteral("Not converted cleanly (2)")));
        QVERIFY(text.contains(QStringLiteral("Work \u203A Locked")));
        QCOMPARE(buttons(sheet), (QStringList{"Sign Out", "Open Full Report", "Run Again (Only Changes)", "Done"}));
        button(sheet, "Open Full Report")->click();
        QCOMPARE(opened, rig.c().reportFile());
        // Running again leads back to the choice instead of importing at once, and the notebook
        // now carries the time of the run just finished.
        button(sheet, "Run Again (Only Changes)")->click();
        QTRY_VERIFY(rig.c().is<Controller::Choosing>());
        QTRY_VERIFY(shown(sheet).contains(QStringLiteral("Last import now.")));
    }

    void aFailureShowsItsSentenceAndTryAgain()
    {
        Rig rig;
        // Only the notebook listing is refused. An empty optional leaves other requests to their
        // normal replies, so the failure arises at the listing and not at sign-in.
        rig.override = [](const GraphStub::Request &r) -> std::optional<Reply> {
            if (r.target.contains("/me/onenote/notebooks?"))
                return Reply::json(QByteArray(R"({"error":{"code":"Forbidden","message":"No notebooks for you"}})"), 403);
            return std::nullopt;
        };
        OneNoteImportSheet sheet(rig.c());
        sheet.show();
        QTRY_VERIFY(rig.c().is<Controller::Failed>());
        // The sentence is the message from the refused reply's JSON body, shown along with the
        // sheet's own heading.
        QTRY_VERIFY(shown(sheet).contains(QStringLiteral("No notebooks for you")));
        QVERIFY(shown(sheet).contains(QStringLiteral("Couldn't continue")));
        QVERIFY(button(sheet, "Try Again"));
        QCOMPARE(buttons(sheet).last(), QString("Close"));
    }
};

QTEST_MAIN(TestOneNoteImportSheet)
#include "tst_onenoteimportsheet.moc"
