#include "App/Core/CommandRegistry.h"
#include "App/Core/SheetHost.h"
#include "App/Import/BringNotesController.h"
#include "App/Import/ImportRunner.h"
#include "App/Import/ImportSettings.h"
#include "Platform/Setting.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"
#include "Support/OneNoteModelRig.h"
#include "Support/RecordingMailApp.h"
#include "Support/WindowFixture.h"
#include "UI/BringNotes/BringNotesWindow.h"
#include "UI/BringNotes/EmailPreview.h"
#include "UI/BringNotes/ImportSettingsPane.h"
#include "UI/BringNotes/ImportStepsView.h"
#include "UI/BringNotes/ImportTilesView.h"
#include "UI/CardButton.h"
#include "UI/ConnectAI/RailMarker.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSemaphore>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

using namespace LibraryFiles;

namespace {

// The main window as the application builds it, over a small library; the wizard's panels answer with
// `chosen` and a fake Bear reader reads each input as note titles, one a line.
struct Window : ModelFixture<SmallLibrary> {
    BuiltWindow built{model, nullptr};
    QTemporaryDir outside;
    BringNotesController &wizard = model.bringNotes();
    std::optional<QStringList> chosen;

    Window()
    {
        model.library().store().trashOverride = outside.filePath("Trash");
        wizard.runner().temporaryFolder = outside.path();
        wizard.runner().readers[ImportSource::bear] = [](const QStringList &inputs, const QString &, QStringList &issues,
                                                         const auto &) {
            QList<StagedNote> notes;
            for (const QString &input : inputs)
                for (const QString &line : QString::fromUtf8(contentOf(input)).split('\n', Qt::SkipEmptyParts))
                    notes << StagedNote{line, "Body of " + line + "\n", {}, {}, {}, {}, {}, {}, {}};
            issues << "Plans: a drawing was left out";
            return notes;
        };
        wizard.services().choose = [this](ImportSource, const std::optional<QString> &) { return chosen; };
        wizard.services().open = [](const QUrl &) {};
    }
    ~Window()
    {
        BringNotesController::pendingTile().reset();
        // The window has no parent and outlives the model it shows otherwise.
        delete wizardWindow();
    }
    BringNotesWindow *wizardWindow() const
    {
        return qobject_cast<BringNotesWindow *>(built.windows.window(QStringLiteral("bring-notes")));
    }
    template <class T>
    T *find(const QString &name) const
    {
        return wizardWindow() ? wizardWindow()->findChild<T *>(name) : nullptr;
    }
    QPushButton *primary() const { return find<QPushButton>("primary"); }
};

} // namespace

class TestBringNotesWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFreshWindowOffersTheSourcesAndBackOnTheFirstStepReturnsToThem()
    {
        Window w;
        QVERIFY(w.model.commands().run("file.import"));
        QVERIFY(w.wizardWindow()->isVisible());
        QVERIFY(w.wizardWindow()->minimumSize() == QSize(780, 560));
        QCOMPARE(w.find<QLabel>("subtitle")->text(), QString("Which app are you coming from?"));
        QVERIFY(w.find<ImportTilesView>("importTiles")->isVisible());
        QVERIFY(!w.find<QPushButton>("back")->isVisible());
        QVERIFY(!w.find<QPushButton>("chooseAnother")->isVisible());
        QVERIFY(w.find<QPushButton>("getHelp")->isVisible());

        w.wizard.setShowSpecific(true);
        w.find<QAbstractButton>("tile_bear")->click();
        QCOMPARE(w.find<QLabel>("subtitle")->text(), QString("Bear · a new notebook, “From Bear”"));
        QVERIFY(w.find<ImportStepsView>("importSteps")->isVisible());
        QVERIFY(w.find<QPushButton>("back")->isVisible());
        w.find<QPushButton>("back")->click();
        QCOMPARE(w.wizard.stage(), BringNotesController::Stage::choose);
        QCOMPARE(w.find<QLabel>("subtitle")->text(), QString("Which app are you coming from?"));
    }

    void theSubtitleSaysWhereTheNotesComeFrom_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("OneNote") << "onenote" << "OneNote · each OneNote notebook becomes a Velt notebook";
        QTest::newRow("files") << "files" << "Word, PDF & other files · a new notebook, “From your files”";
        QTest::newRow("fresh: its name alone") << "fresh" << "Start fresh";
        QTest::newRow("an app") << "evernote" << "Evernote · a new notebook, “From Evernote”";
        QTest::newRow("a tile the catalog lacks") << "nowhere" << "Which app are you coming from?";
    }
    void theSubtitleSaysWhereTheNotesComeFrom()
    {
        QFETCH(QString, tile);
        QFETCH(QString, subtitle);
        Window w;
        w.wizard.choose(tile);
        QCOMPARE(BringNotesWindow::subtitle(w.wizard), subtitle);
    }

    void chooseADifferentAppStopsTheImportAndShowsTheSourcesAgain()
    {
        Window w;
        w.model.commands().run("file.import");
        auto gate = std::make_shared<QSemaphore>();
        w.wizard.runner().readers[ImportSource::bear] = [gate](const QStringList &, const QString &, QStringList &, const auto &) {
            gate->acquire();
            return QList<StagedNote>{};
        };
        w.wizard.choose("bear");
        put(w.outside.filePath("export.txt"), "Trips\n");
        w.wizard.setInputs({w.outside.filePath("export.txt")});
        w.wizard.go("import");
        QVERIFY(w.wizard.importing());
        QVERIFY(w.find<QPushButton>("stop")->isVisible());
        QVERIFY(!w.primary()->isEnabled());
        w.find<QPushButton>("chooseAnother")->click();
        gate->release();
        QCOMPARE(w.wizard.stage(), BringNotesController::Stage::choose);
        QCOMPARE(w.wizard.tileID(), std::optional<QString>());
        QCOMPARE(w.find<QLabel>("subtitle")->text(), QString("Which app are you coming from?"));
        QTRY_VERIFY(!w.wizard.importing());
        QVERIFY(w.wizard.outcome() == std::nullopt || w.wizard.paused() || !w.wizard.importing());
    }

    void closingTheWindowDuringAnImportStopsItAndTheNextOpeningStartsOver()
    {
        Window w;
        w.model.commands().run("file.import");
        auto gate = std::make_shared<QSemaphore>();
        w.wizard.runner().readers[ImportSource::bear] = [gate](const QStringList &, const QString &, QStringList &, const auto &) {
            gate->acquire();
            return QList<StagedNote>{StagedNote{"Late", "Body\n", {}, {}, {}, {}, {}, {}, {}}};
        };
        w.wizard.choose("bear");
        put(w.outside.filePath("export.txt"), "Late\n");
        w.wizard.setInputs({w.outside.filePath("export.txt")});
        w.wizard.go("import");
        QVERIFY(w.wizard.importing());
        w.wizardWindow()->close();
        gate->release();
        QTRY_VERIFY(!w.wizard.importing());
        QVERIFY(!w.wizard.outcome());

        QVERIFY(w.model.commands().run("file.import"));
        QCOMPARE(w.wizard.stage(), BringNotesController::Stage::choose);
        QCOMPARE(w.find<QLabel>("subtitle")->text(), QString("Which app are you coming from?"));
        QVERIFY(!w.find<QPushButton>("back")->isVisible());
    }

    void theListOfAppsOpensOnAskingAndHoldsEveryTileButFresh()
    {
        Window w;
        w.model.commands().run("file.import");
        auto *toggle = w.find<QPushButton>("listToggle");
        QVERIFY(toggle->text().startsWith("Choose a specific app"));
        QVERIFY(!w.find<QLabel>("specificHeading")->isVisible());
        QVERIFY(!w.find<QWidget>("tileGrid")->isVisible());
        toggle->click();
        QVERIFY(toggle->text().startsWith("Hide the list of apps"));
        QVERIFY(w.find<QLabel>("specificHeading")->isVisible());
        QVERIFY(w.find<QPushButton>("lookInDownloads")->isVisible());
        QStringList shown;
        for (QObject *child : w.find<QWidget>("tileGrid")->children())
            if (auto *card = qobject_cast<CardButton *>(child))
                shown << card->objectName().mid(5);
        QStringList expected;
        for (const ImportCatalog::Tile &tile : w.wizard.catalog().tiles)
            if (tile.id != "fresh")
                expected << tile.id;
        QVERIFY(w.wizard.catalog().tile(u"fresh"));
        QCOMPARE(shown, expected);
        const ImportCatalog::Tile evernote = *w.wizard.catalog().tile(u"evernote");
        QCOMPARE(w.find<CardButton>("tile_evernote")->accessibleName(), evernote.name + ": " + evernote.summary);
        QCOMPARE(ImportTilesView::iconName("someday"), QString("text-x-generic"));

        // A focused tile answers Return.
        auto *tile = w.find<CardButton>("tile_evernote");
        QCOMPARE(tile->focusPolicy(), Qt::StrongFocus);
        QTest::keyClick(tile, Qt::Key_Return);
        QTRY_COMPARE(w.wizard.tileID(), std::optional<QString>("evernote"));
    }

    // An export entry without a file marks no tile, and the suggestion's button goes to one that has a file.
    void onlyAnExportWithAFileMarksItsTileFound()
    {
        Window w;
        w.wizard.services().find = [](const ImportCatalog &, bool withDownloads) {
            ImportDetector::Findings found;
            if (withDownloads)
                found.downloads = QMap<QString, QStringList>{{"bear", {}}, {"notion", {"/tmp/Export-1.zip"}}};
            return QtFuture::makeReadyFuture(found);
        };
        w.model.commands().run("file.import");
        w.wizard.setShowSpecific(true);
        QVERIFY(!w.find<QWidget>("suggestionBox")->isVisible());
        w.find<QPushButton>("lookInDownloads")->click();
        QTRY_VERIFY(w.wizard.downloadsChecked());
        QVERIFY(!w.find<QPushButton>("lookInDownloads")->isVisible());
        QVERIFY(w.find<CardButton>("tile_notion")->findChild<QLabel *>("foundBadge"));
        QVERIFY(!w.find<CardButton>("tile_bear")->findChild<QLabel *>("foundBadge"));
        QVERIFY(!w.find<CardButton>("tile_evernote")->findChild<QLabel *>("foundBadge"));
        QCOMPARE(w.find<QPushButton>("importFrom")->text(), QString("Import from Notion"));
        w.find<QPushButton>("importFrom")->click();
        QCOMPARE(w.wizard.tileID(), std::optional<QString>("notion"));
    }

    void returnBringsAnExportAndAnUnknownOneOpensTheListUnderTheProblem()
    {
        Window w;
        QList<std::optional<QString>> starts;
        w.wizard.services().chooseAny = [&starts, &w](const std::optional<QString> &start) {
            starts << start;
            return std::optional<QStringList>{{w.outside.filePath("mystery.bin")}};
        };
        w.wizard.services().recognise = [](const QStringList &) {
            return QtFuture::makeReadyFuture(std::optional<ExportDetector::Found>());
        };
        w.model.commands().run("file.import");
        w.wizard.setShowFresh(true);
        QVERIFY(w.find<QWidget>("blankNotebook")->isVisible());
        QTest::keyClick(w.find<ImportTilesView>("importTiles"), Qt::Key_Return);
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0], std::optional(w.wizard.services().downloadsFolder));
        QVERIFY(!w.wizard.showFresh());
        QTRY_VERIFY(w.find<QLabel>("bringProblem")->isVisible());
        QVERIFY(w.find<QLabel>("bringProblem")->text().contains("Velt couldn't tell which app “mystery.bin” came from."));
        QVERIFY(w.find<QLabel>("specificHeading")->isVisible());
    }

    void aBlankNotebookIsMadeOnceAndTheWindowCloses()
    {
        Window w;
        QList<bool> asked;
        QStringList told;
        w.wizard.services().startFresh = [&asked](bool sales) {
            asked << sales;
            return std::optional<QString>("nb-7");
        };
        w.wizard.onStartedFresh = [&told](const QString &id) { told << id; };
        w.model.commands().run("file.import");
        w.find<CardButton>("startFresh")->click();
        QVERIFY(w.find<CardButton>("blankNotebook")->isVisible());
        QTest::keyClick(w.find<CardButton>("blankNotebook"), Qt::Key_Space);
        QCOMPARE(asked, QList<bool>{false});
        QCOMPARE(told, QStringList{"nb-7"});
        QVERIFY(!w.wizardWindow()->isVisible());
    }

    void theStepsShowWhereTheUserIsAndTheFreshTilesButtonEndsTheWizard()
    {
        Window w;
        w.model.commands().run("file.import");
        w.wizard.choose("evernote");
        const int count = int(w.wizard.steps().size());
        QCOMPARE(w.find<QLabel>("stepCounter")->text(), QString("Step 1 of %1").arg(count));
        QCOMPARE(w.find<QLabel>("instruction")->text(), w.wizard.step()->instruction);
        QCOMPARE(w.primary()->text(), w.wizard.step()->button);
        const QList<RailRow *> rows = w.find<QWidget>("stepRail")->findChildren<RailRow *>();
        w.wizard.go("choose");
        QCOMPARE(w.find<QLabel>("stepCounter")->text(), QString("Step %1 of %2").arg(w.wizard.stepIndex() + 1).arg(count));
        // Moving on keeps the rail's rows and changes them in place.
        QCOMPARE(w.find<QWidget>("stepRail")->findChildren<RailRow *>(), rows);
        QStringList states;
        for (QObject *row : w.find<QWidget>("stepRail")->children())
            if (row->objectName() == "railRow")
                states << row->property("state").toString();
        QCOMPARE(states.size(), count);
        QCOMPARE(rows.at(w.wizard.stepIndex())->accessibleName(), w.wizard.step()->title + ": current step");
        QCOMPARE(rows.first()->accessibleName(), w.wizard.steps().first().title + ": done");
        QCOMPARE(states.mid(0, w.wizard.stepIndex() + 1).join(','),
                 (QStringList(w.wizard.stepIndex(), "done") << "current").join(','));
        // A done step's tick is drawn: as a character it needed a colour emoji font and showed as an empty box.
        QList<RailMarker *> markers;
        for (QObject *row : w.find<QWidget>("stepRail")->children())
            if (row->objectName() == "railRow")
                markers << row->findChild<RailMarker *>();
        QVERIFY(!markers.contains(nullptr));
        QCOMPARE(markers.first()->state(), RailState::done);
        QCOMPARE(markers.at(w.wizard.stepIndex())->state(), RailState::current);
        // Nothing in Downloads was looked at yet: the step offers to.
        QVERIFY(w.find<QPushButton>("lookInDownloadsForIt"));
        QList<QUrl> opened;
        w.wizard.services().open = [&opened](const QUrl &url) { opened << url; };
        w.find<QPushButton>("stepHelp")->click();
        QCOMPARE(opened, QList<QUrl>{QUrl(w.wizard.step()->helpLink)});

        w.wizard.choose("fresh");
        QCOMPARE(w.find<QLabel>("subtitle")->text(), w.wizard.tile()->name);
        w.primary()->click();
        QVERIFY(!w.wizardWindow()->isVisible());
        QCOMPARE(w.wizard.stepIndex(), 0);
    }

    // On "choose" the export found in Downloads or each vault found is one press from the import; Obsidian
    // without vaults offers nothing, never a Downloads export.
    void theChooseStepOffersWhatWasFound()
    {
        Window w;
        QString vault = w.outside.filePath("Vaults/Work");
        w.wizard.services().find = [&vault](const ImportCatalog &, bool withDownloads) {
            ImportDetector::Findings found;
            if (withDownloads)
                found.downloads = QMap<QString, QStringList>{{"bear", {"/nowhere/Bear Notes.bear2bk"}},
                                                             {"obsidian", {"/nowhere/vault.zip"}}};
            else
                found.vaults = vault.isEmpty() ? QStringList() : QStringList{vault};
            return QtFuture::makeReadyFuture(found);
        };
        w.model.commands().run("file.import");
        w.wizard.checkDownloads();
        QTRY_VERIFY(w.wizard.downloadsChecked());
        w.wizard.choose("bear");
        w.wizard.go("choose");
        auto *use = w.find<QPushButton>("useDownload");
        QVERIFY(use);
        QCOMPARE(use->text(), QString("Use “Bear Notes.bear2bk” (newest in Downloads)"));
        QVERIFY(!w.find<QPushButton>("lookInDownloadsForIt"));

        w.wizard.choose("obsidian");
        w.wizard.go("choose");
        QVERIFY(!w.find<QPushButton>("useDownload"));
        QCOMPARE(w.find<QPushButton>("importVault")->text(), QString("Import the vault “Work”"));

        vault.clear();
        w.wizard.detect();
        QTRY_VERIFY(w.wizard.vaults().isEmpty());
        QVERIFY(!w.find<QPushButton>("importVault"));
        QVERIFY(!w.find<QPushButton>("useDownload"));
        QVERIFY(!w.find<QWidget>("extras")->isVisible());
    }

    void anImportListsTheFirst200OfWhatWasNotConvertedAndOpensTheNotebook()
    {
        Window w;
        w.wizard.runner().readers[ImportSource::bear] = [](const QStringList &, const QString &, QStringList &issues, const auto &) {
            for (int i = 1; i <= 250; ++i)
                issues << QString("Note %1: a drawing was left out").arg(i);
            return QList<StagedNote>{StagedNote{"Plans", "Body of Plans\n", {}, {}, {}, {}, {}, {}, {}}};
        };
        w.model.commands().run("file.import");
        w.wizard.choose("bear");
        w.wizard.go("choose");
        put(w.outside.filePath("export.txt"), "Plans\n");
        w.chosen = QStringList{w.outside.filePath("export.txt")};
        w.primary()->click();
        QTRY_VERIFY(w.wizard.outcome());
        QCOMPARE(w.wizard.step()->id, QString("done"));
        QVERIFY(!w.primary()->isVisible());
        QVERIFY(w.find<QLabel>("reportLines")->text().startsWith("✔ 1 note imported\n"));
        auto *toggle = w.find<QToolButton>("notConvertedToggle");
        QCOMPARE(toggle->text(), QString("250 things weren't converted, and why"));
        QVERIFY(!w.find<QLabel>("notConverted")->isVisible());
        toggle->click();
        const QStringList listed = w.find<QLabel>("notConverted")->text().split('\n');
        QCOMPARE(listed.size(), 200);
        QCOMPARE(listed.last(), QString("• Note 200: a drawing was left out"));
        w.find<QPushButton>("openImported")->click();
        QVERIFY(!w.wizardWindow()->isVisible());
        QCOMPARE(w.model.library().snapshot().pagesByID.value(w.model.editor().openPage()->id).title, QString("Plans"));
    }

    void getHelpShowsTheEmailWordForWordAndReturnOpensThatEmail()
    {
        Window w;
        w.model.commands().run("file.import");
        QList<QUrl> opened;
        w.wizardWindow()->mail.openUrl = [&opened](const QUrl &url) {
            opened << url;
            return true;
        };
        w.wizard.choose("bear");
        w.wizard.fail("The reader said sk-ant-api03-" + QString(40, 'k'), std::nullopt);
        EmailPreview *sheet = w.wizardWindow()->getHelp();
        QVERIFY(sheet->isVisible());
        const BringNotesController::Email email = w.wizard.helpEmail();
        QCOMPARE(sheet->findChild<QPlainTextEdit *>("helpEmailText")->toPlainText(),
                 "Subject: Help bringing my notes\n\n" + email.body);
        QVERIFY(email.body.contains("\nComing from: Bear\nStep: 1. "));
        QVERIFY(email.body.endsWith("[key removed]"));
        QVERIFY(!email.body.contains("sk-ant"));
        QCOMPARE(sheet->findChild<QLabel *>("helpEmailIntro")->text(),
                 "This opens an email to " + BringNotesWindow::helpAddress() +
                     " in your mail app. Here is exactly what it contains — never your notes or keys.");
        QTest::keyClick(sheet, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].path(), BringNotesWindow::helpAddress());
        const QUrlQuery query(opened[0]);
        QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded), email.body);
        QVERIFY(!sheet->isVisible());
    }

    void escapeClosesTheHelpSheetAndOpensNothing()
    {
        Window w;
        w.model.commands().run("file.import");
        int opened = 0;
        w.wizardWindow()->mail.openUrl = [&opened](const QUrl &) { return ++opened > 0; };
        QPointer<EmailPreview> sheet = w.wizardWindow()->getHelp();
        QVERIFY(sheet->findChild<QPlainTextEdit *>("helpEmailText")->toPlainText().contains("\nComing from: not chosen yet\nStep: choosing an app\n"));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        QCOMPARE(opened, 0);
    }

    // When neither the desktop nor the mail program opens the e-mail, the sheet stays and says where to send it.
    void withoutAMailAppTheSheetStaysAndSaysWhereToSendTheText_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("the mail program fails") << "/bin/false";
        QTest::newRow("no mail program") << "/nonexistent/xdg-email";
    }
    void withoutAMailAppTheSheetStaysAndSaysWhereToSendTheText()
    {
        QFETCH(QString, program);
        Window w;
        w.model.commands().run("file.import");
        w.wizardWindow()->mail.openUrl = [](const QUrl &) { return false; };
        w.wizardWindow()->mail.program.program = program;
        EmailPreview *sheet = w.wizardWindow()->getHelp();
        sheet->openButton()->click();
        QTRY_VERIFY(sheet->problem()->isVisible());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->problem()->text(), "No mail app opened this. Copy the text above and send it to " +
                                               BringNotesWindow::helpAddress() + ".");
        QVERIFY(sheet->copyButton()->isVisible());
        QVERIFY(sheet->openButton()->isEnabled());
    }

    // Real xdg-utils hand the e-mail to the desktop's mailto handler, which gets exactly what the sheet shows.
    void theDesktopsMailAppGetsTheEmailTheSheetShows()
    {
        QVERIFY2(!QStandardPaths::findExecutable("xdg-email").isEmpty(), "xdg-email (xdg-utils, scripts/deps) is needed");
        RecordingMailApp mailApp;
        Window w;
        w.model.commands().run("file.import");
        w.wizardWindow()->mail.openUrl = [](const QUrl &) { return false; };
        w.wizard.choose("evernote");
        w.wizard.fail("Couldn't read “a&b=c+d.enex” with key sk-proj-" + QString(48, 'Q'), std::nullopt);
        EmailPreview *sheet = w.wizardWindow()->getHelp();
        const QString shown = sheet->findChild<QPlainTextEdit *>("helpEmailText")->toPlainText();
        sheet->openButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!mailApp.address().isEmpty(), 20000);
        const QUrl received(mailApp.address(), QUrl::StrictMode);
        QCOMPARE(received.scheme(), QString("mailto"));
        QCOMPARE(received.path(), BringNotesWindow::helpAddress());
        const QUrlQuery query(received);
        const QString subject = query.queryItemValue("subject", QUrl::FullyDecoded);
        const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
        QCOMPARE("Subject: " + subject + "\n\n" + body, shown);
        QVERIFY(body.contains("[key removed]"));
        QVERIFY(body.contains("“a&b=c+d.enex”"));
        QTRY_VERIFY(!sheet->isVisible());
    }

    void theImportPaneOpensTheWizardOnARowsSourceAndStoresTheSignInSettings()
    {
        Window w;
        ImportSettingsPane pane(ImportSettings(w.wizard, w.model.sheets(), w.model.prefs()));
        // With nothing stored, the field is empty and a personal account is chosen.
        QCOMPARE(pane.findChild<QLineEdit *>("clientID")->text(), QString());
        QCOMPARE(pane.findChild<QComboBox *>("tenant")->currentData().toString(), QString("consumers"));
        pane.findChild<QLineEdit *>("clientID")->setText("  my-app-id \n");
        QCOMPARE(ImportSettings::clientIDSetting().read(w.model.prefs()), QString("my-app-id"));

        pane.findChild<QPushButton *>("import-notion")->click();
        QVERIFY(w.wizardWindow());
        QTRY_COMPARE(w.wizard.tileID(), std::optional<QString>("notion"));
        QVERIFY(!BringNotesController::pendingTile());

        // "Bring Your Notes…" stores no tile.
        pane.findChild<QPushButton *>("bringYourNotes")->click();
        QVERIFY(!BringNotesController::pendingTile());
        pane.findChild<QPushButton *>("importOneNote")->click();
        QVERIFY(w.model.sheets().isRequested("oneNoteImport"));
    }

    // Sign Out of Microsoft shows only while a sign-in is kept, and goes with it.
    void signOutShowsOnlyWhileASignInIsKept_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("nobody signed in") << false;
        QTest::newRow("signed in") << true;
    }
    void signOutShowsOnlyWhileASignInIsKept()
    {
        QFETCH(bool, signedIn);
        Rig rig(signedIn);
        ImportSettingsPane pane(ImportSettings(rig.model->bringNotes(), rig.model->sheets(), rig.model->prefs()));
        pane.show();
        auto *signOut = pane.findChild<QPushButton *>("signOut");
        QTRY_COMPARE(signOut->isVisible(), signedIn);
        if (!signedIn)
            return;
        signOut->click();
        QVERIFY(!rig.keychain().read(QStringLiteral("tokens")));
        QVERIFY(!signOut->isVisible());
    }
};

QTEST_MAIN(TestBringNotesWindow)
#include "tst_bringnoteswindow.moc"
