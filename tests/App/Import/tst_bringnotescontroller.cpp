#include "App/Core/CommandRegistry.h"
#include "App/Core/Messages.h"
#include "App/Core/SceneRegistry.h"
#include "App/Import/BringNotesController.h"
#include "Platform/BuildFacts.h"
#include "App/Import/ImportRunner.h"
#include "App/Library/Selection.h"
#include "Platform/JobRegistry.h"
#include "Platform/Setting.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QSysInfo>
#include <QtTest>

using namespace LibraryFiles;
using Stage = BringNotesController::Stage;

namespace {

const QString kVault = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/kepano-obsidian");

// The model's wizard over a small library, with recorded effects: what was opened, what the open panels
// give, what detection finds, and a fake Bear reader (each input a file of note titles; "!" fails) that
// `gate` can hold.
struct Fixture : ModelFixture<> {
    QTemporaryDir outside;
    QString sources = outside.filePath("sources");
    BringNotesController &wizard = model.bringNotes();
    QList<QUrl> opened;
    QStringList appsOpened;
    std::optional<QStringList> chosen;
    QList<std::optional<QString>> chooseStarts;
    ImportDetector::Findings findings;
    std::optional<ExportDetector::Found> recognised;
    QStringList reads;
    std::shared_ptr<QSemaphore> gate;

    Fixture()
    {
        QDir().mkpath(sources);
        QDir().mkpath(outside.filePath("tmp"));
        model.library().store().trashOverride = outside.filePath("Trash");
        ImportRunner &runner = wizard.runner();
        runner.temporaryFolder = outside.filePath("tmp");
        runner.readers[ImportSource::bear] = [this](const QStringList &inputs, const QString &, QStringList &issues,
                                                    const auto &) {
            if (gate)
                gate->acquire();
            QList<StagedNote> notes;
            for (const QString &input : inputs) {
                reads << QFileInfo(input).fileName();
                for (const QString &line : QString::fromUtf8(contentOf(input)).split('\n', Qt::SkipEmptyParts)) {
                    if (line == "!")
                        throw NoteImporter::ImportError::unreadable("Bad bytes in sk-ant-api03-" + QString(40, 'x'));
                    notes << StagedNote{line, "Body of " + line + "\n", {}, {}, {}, {}, {}, {}, {}};
                }
            }
            issues << "Trips: a sketch couldn't be converted";
            return notes;
        };
        ImportServices &services = wizard.services();
        services.open = [this](const QUrl &url) { opened << url; };
        services.openApp = [this](const QString &app) { appsOpened << app; };
        services.choose = [this](ImportSource, const std::optional<QString> &start) {
            chooseStarts << start;
            return chosen;
        };
        services.find = [this](const ImportCatalog &, bool withDownloads) {
            ImportDetector::Findings found = findings;
            if (!withDownloads)
                found.downloads.reset();
            return QtFuture::makeReadyFuture(found);
        };
        services.recognise = [this](const QStringList &) { return QtFuture::makeReadyFuture(recognised); };
        services.downloadsFolder = outside.filePath("Downloads");
    }
    ~Fixture()
    {
        if (gate)
            gate->release(100);
        endJobs();
        BringNotesController::pendingTile().reset();
    }

    QString input(const QString &name, const QByteArray &lines)
    {
        put(sources + '/' + name, lines);
        return sources + '/' + name;
    }
    QStringList stepIDs() const
    {
        QStringList ids;
        for (const ConnectHelp::Step &step : wizard.steps())
            ids << step.id;
        return ids;
    }
    QString stepID() const { return wizard.step() ? wizard.step()->id : QString(); }
    // Bear, through "open" and "export" to choosing `files`, which starts the import.
    void importFromBear(const QStringList &files)
    {
        wizard.choose("bear");
        wizard.primary(); // open
        wizard.primary(); // export
        chosen = files;
        wizard.primary(); // choose
    }
};

} // namespace

class TestBringNotesController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileBringYourNotesAsksForTheWindowAndTheSceneIsRegistered()
    {
        Fixture f;
        QSignalSpy asked(&f.wizard, &BringNotesController::windowRequested);
        QVERIFY(f.model.commands().run("file.import"));
        QCOMPARE(asked.size(), 1);
        const auto command = f.model.commands().find("file.import");
        QCOMPARE(command->title, QString("Bring Your Notes\u2026"));
        QCOMPARE(command->shortcut, QString("Ctrl+Shift+I"));
        QCOMPARE(f.model.scenes().scene("bring-notes")->title, QString("Bring Your Notes"));
    }

    void aFinishedImportReportsMovesToDoneAndOpensTheNewNotebook()
    {
        Fixture f;
        f.importFromBear({f.input("export.txt", "Trips\nPlans\n")});
        QCOMPARE(f.stepID(), QString("import"));
        QVERIFY(f.wizard.importing());
        QCOMPARE(f.wizard.primaryLabel(), QString("Importing\u2026"));
        QCOMPARE(f.chooseStarts, QList<std::optional<QString>>{f.outside.filePath("Downloads")});
        QTRY_VERIFY(!f.wizard.importing());
        QCOMPARE(f.stepID(), QString("done"));
        QVERIFY(f.wizard.completed().contains("import"));
        QCOMPARE(f.wizard.progress()->stage, QString("Done"));
        const auto report = f.wizard.report();
        QCOMPARE(report->lines, (QStringList{"2 notes imported", "1 notebook: \u201CFrom Bear\u201D", "0 attachments"}));
        QCOMPARE(report->notConverted, QStringList{"Trips: a sketch couldn't be converted"});
        // The window was not the active one: the summary also goes to the main window.
        QVERIFY(f.model.messages().importSummary()->contains("From Bear"));
        QVERIFY(QFileInfo::exists(f.wizard.runner().reportPath(ImportSource::bear)));

        f.wizard.primary(); // "done": open the notebook
        const QString notebookID = f.wizard.outcome()->notebookID;
        QVERIFY(f.model.selection().expandedIDs().contains(notebookID));
        QVERIFY(f.model.editor().openPage());
        // Pages come in by name, so the section's first is "Plans".
        QCOMPARE(f.model.library().snapshot().pagesByID.value(f.model.editor().openPage()->id).title, QString("Plans"));
        // Back from "done" passes over the finished import to the step that chose it.
        f.wizard.back();
        QCOMPARE(f.stepID(), QString("choose"));
    }

    // The library holds an earlier import's "From Evernote": the new notebook is "From Evernote 2", and the
    // wizard, its report file, the summary and the advice to delete it all name that one.
    void aSecondImportNamesItsOwnNotebookEverywhere()
    {
        Fixture f;
        LibraryStore &store = f.model.library().store();
        store.createFolder(QStringLiteral("From Evernote"), store.root(), FolderKind::notebook);
        ImportRunner &runner = f.wizard.runner();
        runner.readers[ImportSource::evernote] = runner.readers[ImportSource::bear];
        f.wizard.choose("evernote");
        f.wizard.primary(); // open
        f.wizard.primary(); // export
        f.chosen = QStringList{f.input("Trips.enex", "Trips\n")};
        f.wizard.primary(); // choose
        QTRY_VERIFY(!f.wizard.importing());
        QCOMPARE(f.stepID(), QString("done"));

        const QString made = QStringLiteral("\u201CFrom Evernote 2\u201D");
        QCOMPARE(f.model.library().snapshot().notebooksByID.value(f.wizard.outcome()->notebookID).title,
                 QString("From Evernote 2"));
        QCOMPARE(f.wizard.report()->lines.at(1), "1 notebook: " + made);
        QVERIFY(f.model.messages().importSummary()->contains(made));
        QVERIFY(QString::fromUtf8(contentOf(runner.reportPath(ImportSource::evernote))).contains(" into " + made + "."));
        QStringList fixes;
        const std::optional<ConnectHelp::Step> done = f.wizard.step();
        for (const ConnectHelp::Trouble &trouble : done->trouble)
            fixes << trouble.fix;
        QVERIFY2(fixes.contains("Delete the " + made + " notebook (Ctrl+Z undoes it) and import again."),
                 qPrintable(fixes.join('\n')));
    }

    void aStoppedImportResumesWithTheSameJobAndOtherInputsStartAfresh()
    {
        Fixture f;
        f.gate = std::make_shared<QSemaphore>();
        const QString first = f.input("one.txt", "One\n");
        f.importFromBear({first});
        f.wizard.cancel();
        f.gate->release(1);
        QTRY_VERIFY(f.wizard.paused());
        QVERIFY(f.wizard.notice()->startsWith("Stopped. Nothing was added yet."));
        QCOMPARE(f.wizard.primaryLabel(), QString("Resume"));
        QCOMPARE(f.model.library().snapshot().notebooks.size(), 1);
        // Back from a stopped import returns to the step that chose it; entering the import again resumes.
        f.wizard.back();
        QCOMPARE(f.stepID(), QString("choose"));
        f.wizard.go("import");
        QVERIFY(f.wizard.importing());
        f.wizard.cancel();
        QTRY_VERIFY(f.wizard.paused());

        // Resume: the same job goes on and reads nothing twice.
        f.gate->release(10);
        f.wizard.primary();
        QVERIFY(!f.wizard.notice());
        QTRY_VERIFY(f.wizard.outcome());
        QCOMPARE(f.reads, QStringList{"one.txt"});

        // The same inputs again keep a job, other inputs read from the start.
        f.reads.clear();
        f.wizard.setInputs({first});
        f.wizard.go("import");
        QTRY_VERIFY(!f.wizard.importing());
        f.wizard.setInputs({f.input("two.txt", "Two\n")});
        f.wizard.go("import");
        QTRY_VERIFY(!f.wizard.importing());
        QCOMPARE(f.reads, QStringList{"two.txt"});
    }

    void aFailedImportShowsTryAgainAndKeepsKeysOutOfTheDetailsAndTheEmail()
    {
        Fixture f;
        f.importFromBear({f.input("bad.txt", "!\n")});
        QTRY_VERIFY(f.wizard.problem());
        QVERIFY2(f.wizard.problem()->message.startsWith("The import stopped: Bad bytes in"), qPrintable(f.wizard.problem()->message));
        QCOMPARE(f.wizard.primaryLabel(), QString("Try Again"));
        QVERIFY(!f.wizard.lastError()->contains("sk-ant-api03"));
        QVERIFY(!f.wizard.problem()->message.contains("sk-ant-api03"));
        QVERIFY(!f.wizard.problem()->details.value_or("").contains("sk-ant-api03"));
        const BringNotesController::Email email = f.wizard.helpEmail();
        QVERIFY(!email.body.contains("sk-ant-api03"));
        QVERIFY(email.body.contains("[key removed]"));
        QVERIFY(email.body.contains("\nComing from: Bear\nStep: 4. "));
        // Try Again starts the same import again.
        f.wizard.primary();
        QVERIFY(f.wizard.importing());
        QTRY_VERIFY(f.wizard.problem());
    }

    void theHelpEmailBeforeAnythingWasChosen()
    {
        Fixture f;
        const BringNotesController::Email email = f.wizard.helpEmail();
        QCOMPARE(email.subject, QString("Help bringing my notes"));
        const QStringList lines = email.body.split('\n');
        QCOMPARE(lines.first(), QString("Hello Velt team,"));
        QCOMPARE(lines.size(), 13);
        // The one version line of every report and help mail: the version and the build.
        QCOMPARE(lines[8], "Velt version: " + BuildFacts::compiled().text());
        QVERIFY(QRegularExpression("^Velt version: \\d+\\.\\d+\\S* \\(.+\\)$").match(lines[8]).hasMatch());
        QCOMPARE(lines[9], "Linux: " + QSysInfo::prettyProductName());
        QCOMPARE(lines[10], QString("Coming from: not chosen yet"));
        QCOMPARE(lines[11], QString("Step: choosing an app"));
        QCOMPARE(lines[12], QString("Last error: none"));
        const QUrl link = email.mailto("help@example.com");
        QCOMPARE(link.scheme(), QString("mailto"));
        QVERIFY(link.query(QUrl::FullyEncoded).startsWith("subject=Help%20bringing%20my%20notes&body=Hello%20Velt"));
        QVERIFY(QUrl::fromPercentEncoding(link.toEncoded()).endsWith("\nLast error: none"));
    }

    void navigation_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("completed");
        QTest::newRow("open advances and opens the app page") << "evernote" << QStringList{"primary"} << "export" << 1;
        QTest::newRow("back on the first step leaves the tile") << "evernote" << QStringList{"back"} << "" << 0;
        QTest::newRow("back returns one step") << "evernote" << QStringList{"primary", "back"} << "open" << 0;
        QTest::newRow("an unknown step changes nothing") << "evernote" << QStringList{"go:nowhere"} << "open" << 0;
        QTest::newRow("a jump marks the steps before it") << "evernote" << QStringList{"go:done"} << "done" << 4;
        QTest::newRow("advance on the last step stays") << "obsidian" << QStringList{"go:done", "advance"} << "done" << 3;
        QTest::newRow("a cancelled panel stays on choose") << "obsidian" << QStringList{"primary"} << "choose" << 0;
        QTest::newRow("OneNote's import step starts nothing") << "onenote" << QStringList{"go:import"} << "import" << 2;
        QTest::newRow("fresh stays on its one step") << "fresh" << QStringList{"primary"} << "fresh" << 0;
    }
    void navigation()
    {
        QFETCH(QString, tile);
        QFETCH(QStringList, actions);
        QFETCH(QString, step);
        QFETCH(int, completed);
        Fixture f;
        f.wizard.choose(tile);
        for (const QString &action : actions) {
            if (action == "primary")
                f.wizard.primary();
            else if (action == "back")
                f.wizard.back();
            else if (action == "advance")
                f.wizard.advance();
            else
                f.wizard.go(action.mid(3));
        }
        QCOMPARE(f.stepID(), step);
        QCOMPARE(int(f.wizard.completed().size()), completed);
        QCOMPARE(f.wizard.stage(), step.isEmpty() ? Stage::choose : Stage::steps);
        QVERIFY(!f.wizard.importing());
    }

    void theOpenStepOpensTheLinkOrElseTheApp()
    {
        Fixture f;
        f.wizard.choose("evernote");
        const auto open = f.wizard.step();
        f.wizard.primary();
        if (open->link)
            QCOMPARE(f.opened, QList<QUrl>{QUrl(*open->link)});
        else
            QCOMPARE(f.appsOpened, f.wizard.tile()->detection.apps.mid(0, 1));
        QCOMPARE(f.stepID(), QString("export"));
    }

    void theSuggestionNamesWhatWasFound_data()
    {
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QStringList>("vaults");
        QTest::addColumn<QStringList>("downloadTiles");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("nothing") << QStringList() << QStringList() << QStringList() << QString();
        QTest::newRow("one app") << QStringList{"bear"} << QStringList() << QStringList()
                                 << "We found Bear on this device. Import from it?";
        QTest::newRow("vaults read as a folder, after the apps")
            << QStringList{"obsidian", "evernote"} << QStringList{"/home/u/Vault"} << QStringList{"notion"}
            << "We found Evernote, an Obsidian folder and a Notion export in Downloads on this device. Import from them?";
        QTest::newRow("Obsidian without vaults") << QStringList{"obsidian"} << QStringList() << QStringList()
                                                 << "We found Obsidian on this device. Import from it?";
        QTest::newRow("an export of an installed app adds nothing")
            << QStringList{"evernote"} << QStringList() << QStringList{"evernote"}
            << "We found Evernote on this device. Import from it?";
    }
    void theSuggestionNamesWhatWasFound()
    {
        QFETCH(QStringList, apps);
        QFETCH(QStringList, vaults);
        QFETCH(QStringList, downloadTiles);
        QFETCH(QString, sentence);
        Fixture f;
        f.findings.apps = apps;
        f.findings.vaults = vaults;
        QMap<QString, QStringList> downloads;
        for (const QString &tile : downloadTiles)
            downloads[tile] = QStringList{"/home/u/Downloads/" + tile + ".zip"};
        f.findings.downloads = downloads;
        f.wizard.start();
        QTRY_COMPARE(f.wizard.vaults(), vaults);
        QTRY_COMPARE(f.wizard.catalogSource().isPublished(), false);
        f.wizard.checkDownloads();
        QTRY_VERIFY(f.wizard.downloadsChecked());
        QCOMPARE(f.wizard.suggestion().value_or(QString()), sentence);
    }

    void aPendingTileOpensAtStartAndAnUnknownOneWaits()
    {
        Fixture f;
        f.findings.vaults = QStringList{"/home/u/Notes Vault", "/home/u/Other"};
        BringNotesController::pendingTile() = "obsidian";
        f.wizard.start();
        QTRY_COMPARE(f.wizard.stage(), Stage::steps);
        QCOMPARE(f.wizard.tileID(), std::optional<QString>("obsidian"));
        QCOMPARE(f.wizard.notice(), std::optional<QString>("Obsidian's vault \u201CNotes Vault\u201D is ready to import."));
        QVERIFY(!BringNotesController::pendingTile());

        BringNotesController::pendingTile() = "joplin";
        f.wizard.start();
        QCOMPARE(f.wizard.stage(), Stage::choose);
        QTRY_VERIFY(f.wizard.catalogSource().reason() != "not loaded yet");
        QCOMPARE(BringNotesController::pendingTile(), std::optional<QString>("joplin"));
    }

    void anExportIsRecognisedOrTheSpecificAppsAreShown()
    {
        Fixture f;
        f.recognised = ExportDetector::Found{"bear", {f.input("notes.txt", "Found\n")}};
        f.wizard.bring({f.sources + "/notes.txt"});
        QTRY_VERIFY(f.wizard.outcome());
        QCOMPARE(f.wizard.detected(), std::optional<QString>("bear"));
        QCOMPARE(f.wizard.completed(), (QSet<QString>{"open", "export", "choose", "import"}));

        f.recognised.reset();
        f.wizard.bring({});
        QTRY_VERIFY(f.wizard.showSpecific());
        QCOMPARE(f.wizard.stage(), Stage::choose);
        QCOMPARE(f.wizard.problem()->message,
                 QString("Velt couldn't tell which app \u201Cthat\u201D came from. Choose a specific app below and follow its steps."));
    }

    // A Downloads entry without a file is no export: it marks no tile as found and is no tile to import from.
    void onlyDownloadsEntriesWithAFileCountAsFound_data()
    {
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<std::optional<QString>>("target");
        QTest::newRow("nothing installed") << QStringList() << std::optional<QString>("evernote");
        QTest::newRow("an app installed comes first") << QStringList{"notion"} << std::optional<QString>("notion");
    }
    void onlyDownloadsEntriesWithAFileCountAsFound()
    {
        QFETCH(QStringList, apps);
        QFETCH(std::optional<QString>, target);
        Fixture f;
        f.findings.apps = apps;
        // "bear" sorts first but has no file.
        f.findings.downloads = QMap<QString, QStringList>{{"bear", {}}, {"evernote", {"/home/u/Downloads/a.enex"}}};
        f.wizard.start();
        QTRY_COMPARE(f.wizard.foundApps(), apps);
        f.wizard.checkDownloads();
        QTRY_VERIFY(f.wizard.downloadsChecked());
        QVERIFY(!f.wizard.found("bear"));
        QVERIFY(f.wizard.found("evernote"));
        QCOMPARE(f.wizard.suggestionTarget(), target);
        QVERIFY(!f.wizard.suggestion()->contains("Bear"));
    }

    void startingAgainIsANewWizardAndALateRunChangesNothing()
    {
        Fixture f;
        f.gate = std::make_shared<QSemaphore>();
        f.importFromBear({f.input("a.txt", "Trips\n")});
        QVERIFY(f.wizard.importing());
        f.wizard.setShowSpecific(true);
        f.wizard.setShowFresh(true);
        f.wizard.start();
        QCOMPARE(f.wizard.stage(), Stage::choose);
        QCOMPARE(f.wizard.tileID(), std::optional<QString>());
        QVERIFY(!f.wizard.importing());
        QVERIFY(!f.wizard.showSpecific());
        QVERIFY(!f.wizard.showFresh());
        QVERIFY(f.wizard.inputs().isEmpty());
        QCOMPARE(f.wizard.helpEmail().body.section('\n', 10, 10), QString("Coming from: not chosen yet"));
        f.gate->release();
        // The stopped run ends without reaching the new wizard.
        f.endJobs();
        QVERIFY(!f.model.jobs().foremost());
        QCOMPARE(f.wizard.outcome(), std::optional<ImportOutcome>());
        QCOMPARE(f.wizard.stage(), Stage::choose);
    }

    void aFreshStartTellsItsNotebookOnceAndNothingWhenNoneWasMade()
    {
        Fixture f;
        QStringList told;
        f.wizard.onStartedFresh = [&told](const QString &id) { told << id; };
        f.wizard.services().startFresh = {}; // a wizard with no way to make a notebook
        QCOMPARE(f.wizard.startFresh(false), std::optional<QString>());
        int made = 0;
        std::optional<QString> result = QString("nb-1");
        f.wizard.services().startFresh = [&](bool sales) {
            ++made;
            // A second press while the first is making is ignored.
            if (!f.wizard.startFresh(sales))
                return result;
            return std::optional<QString>("twice");
        };
        QCOMPARE(f.wizard.startFresh(true), std::optional<QString>("nb-1"));
        QCOMPARE(made, 1);
        QCOMPARE(told, QStringList{"nb-1"});
        result.reset();
        QCOMPARE(f.wizard.startFresh(false), std::optional<QString>());
        QCOMPARE(told, QStringList{"nb-1"});
    }

    void theApplicationsWizardMakesTheBlankNotebookAndTellsItsID()
    {
        Fixture f;
        QStringList told;
        f.wizard.onStartedFresh = [&told](const QString &id) { told << id; };
        const std::optional<QString> made = f.wizard.startFresh(false);
        QVERIFY(made);
        QCOMPARE(told, QStringList{*made});
        const auto notebooks = f.model.library().snapshot().notebooks;
        QVERIFY(std::any_of(notebooks.begin(), notebooks.end(),
                            [&](const NotebookInfo &notebook) { return notebook.id == *made; }));
    }

    void notConvertedTitle_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << 0 << "0 things weren't converted, and why";
        QTest::newRow("one") << 1 << "1 thing wasn't converted, and why";
        QTest::newRow("three") << 3 << "3 things weren't converted, and why";
    }
    void notConvertedTitle()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        QCOMPARE(BringNotesController::notConvertedTitle(count), title);
    }

    void theRealVaultImportsToDoneAndItsFirstPageOpensWhileTheVaultStaysAsItWas()
    {
        if (!QFileInfo::exists(kVault))
            QSKIP("the shared corpora are absent");
        Fixture f;
        const auto vault = picture(kVault);
        const auto library = picture(f.lib.root);
        f.wizard.setWindowActive(true);
        f.wizard.choose("obsidian");
        f.chosen = QStringList{kVault};
        f.wizard.primary();
        QTRY_VERIFY_WITH_TIMEOUT(f.wizard.outcome(), 60000);
        QCOMPARE(f.stepID(), QString("done"));
        QCOMPARE(f.wizard.outcome()->pages, 103);
        QVERIFY(!f.wizard.notice()); // "ready to import" is over
        QSignalSpy opened(&f.wizard, &BringNotesController::importedOpened);
        QVERIFY(!f.model.messages().importSummary());
        f.wizard.primary();
        QCOMPARE(opened.size(), 1);
        // The sidebar's first section of the notebook, with its first page.
        const auto shown = f.model.selection().sidebarSelection();
        const NotebookInfo notebook = f.model.library().snapshot().notebooksByID.value(f.wizard.outcome()->notebookID);
        QCOMPARE(shown, std::optional(SidebarItem::section(Selection::sidebarSections(notebook).first().id)));
        QCOMPARE(f.model.editor().openPage()->id, Selection::sidebarSections(notebook).first().pages.first().id);
        QCOMPARE(picture(kVault), vault);
        const auto after = picture(f.lib.root);
        for (auto it = library.cbegin(); it != library.cend(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
    }
};

QTEST_GUILESS_MAIN(TestBringNotesController)
#include "tst_bringnotescontroller.moc"
