#include "App/Core/CommandRegistry.h"
#include "App/Core/SheetHost.h"
#include "App/Import/BringNotesController.h"
#include "App/Import/ImportRunner.h"
#include "App/Import/ImportSettings.h"
#include "Platform/Setting.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"
#include "Support/OneNoteModelRig.h"
#include "Support/WindowFixture.h"
#include "UI/BringNotes/BringNotesWindow.h"
#include "UI/BringNotes/ImportSettingsPane.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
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
    ~Window() { BringNotesController::pendingTile().reset(); }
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
    void theCommandOpensTheWindowOnTheTilesAndClosingStopsTheImport()
    {
        Window w;
        QVERIFY(w.model.commands().run("file.import"));
        QVERIFY(w.wizardWindow());
        QVERIFY(w.wizardWindow()->isVisible());
        auto *tiles = w.find<QListWidget>("tiles");
        QCOMPARE(tiles->count(), int(w.wizard.catalog().tiles.size()));
        QVERIFY(tiles->item(0)->text().startsWith(w.wizard.catalog().tiles.first().name + "\n"));

        // A tile's steps with ticks, its texts and the primary button.
        const int bear = int(std::find_if(w.wizard.catalog().tiles.cbegin(), w.wizard.catalog().tiles.cend(),
                                          [](const ImportCatalog::Tile &t) { return t.id == "bear"; }) -
                             w.wizard.catalog().tiles.cbegin());
        emit tiles->itemClicked(tiles->item(bear));
        QCOMPARE(w.wizard.tileID(), std::optional<QString>("bear"));
        QCOMPARE(w.find<QLabel>("instruction")->text(), w.wizard.step()->instruction);
        QCOMPARE(w.primary()->text(), w.wizard.step()->button);
        w.primary()->click();
        QVERIFY(w.find<QLabel>("stepList")->text().contains("\u2713 1. "));

        w.wizardWindow()->close();
        QVERIFY(!w.wizard.importing());
    }

    void anImportShowsItsReportAndOpensTheNotebook()
    {
        Window w;
        w.model.commands().run("file.import");
        w.wizard.choose("bear");
        w.wizard.go("choose");
        put(w.outside.filePath("export.txt"), "Trips\nPlans\n");
        w.chosen = QStringList{w.outside.filePath("export.txt")};
        w.primary()->click();
        QTRY_VERIFY(w.wizard.outcome());
        QCOMPARE(w.find<QLabel>("report")->text(), QString("2 notes imported\n1 notebook: \u201CFrom Bear\u201D\n0 attachments"));
        QCOMPARE(w.find<QLabel>("notConvertedTitle")->text(), QString("1 thing wasn't converted, and why"));
        QCOMPARE(w.find<QListWidget>("notConverted")->item(0)->text(), QString("Plans: a drawing was left out"));
        QVERIFY(!w.find<QPushButton>("stop")->isVisibleTo(w.wizardWindow()));
        QVERIFY(w.find<QPushButton>("help")->isVisibleTo(w.wizardWindow()));
        w.primary()->click();
        QCOMPARE(w.model.library().snapshot().pagesByID.value(w.model.editor().openPage()->id).title, QString("Plans"));
    }

    void getHelpOpensAMailLinkWithTheEmail()
    {
        Window w;
        w.model.commands().run("file.import");
        QList<QUrl> opened;
        w.wizardWindow()->opener = [&opened](const QUrl &url) { opened << url; };
        w.wizardWindow()->getHelp(false);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].scheme(), QString("mailto"));
        QCOMPARE(opened[0].path(), BringNotesWindow::helpAddress());
        QVERIFY(opened[0].query(QUrl::FullyEncoded).startsWith("subject=Help%20bringing%20my%20notes&body="));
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
