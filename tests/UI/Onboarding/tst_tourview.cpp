#include "App/Core/SceneRegistry.h"
#include "App/Core/SheetHost.h"
#include "UI/MainWindow.h"
#include "UI/Onboarding/TourView.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

QPushButton *button(QWidget &view, const QString &text)
{
    for (QPushButton *b : view.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

bool shows(QWidget &view, const QString &text)
{
    QPushButton *b = button(view, text);
    return b && b->isVisible();
}

// A tour sheet over a model's commands, with its own settings, clock and window registry.
struct TourRig {
    ModelFixture<SmallLibrary> f;
    SceneRegistry scenes;
    QSignalSpy opened{&scenes, &SceneRegistry::openRequested};
    TourFinisher finisher{*f.lib.prefs, f.clock, scenes};
    bool empty = true;
    int samplesMade = 0;
    TourView view{{.steps = Tour::steps("/home/ann/Documents/Notes Library", f.model.commands()),
                   .palette = f.model.window().palette(),
                   .finisher = finisher,
                   .libraryIsEmpty = [this] { return empty; },
                   .createSampleNotebook = [this] { ++samplesMade; }}};

    TourRig()
    {
        view.show();
        view.activateWindow();
    }
    void pressReturn() { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Return); }
    void toLastPage()
    {
        while (shows(view, "Next"))
            button(view, "Next")->click();
    }
    std::optional<bool> seen() const { return f.lib.prefs->boolean("hasSeenTour"); }
};

} // namespace

class TestTourView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thePlaceIsTheLibrarysLastTwoFolders_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("place");
        QTest::newRow("in Documents") << "/home/ann/Documents/Notes Library" << "Documents/Notes Library";
        QTest::newRow("not clean") << "/home/ann//Notes/./Work/" << "Notes/Work";
        QTest::newRow("one folder") << "/Notes" << "Notes";
        QTest::newRow("the root") << "/" << "/";
    }
    void thePlaceIsTheLibrarysLastTwoFolders()
    {
        QFETCH(QString, root);
        QFETCH(QString, place);
        QCOMPARE(Tour::libraryPlace(root), place);
    }

    // Every chord a page teaches is the command's own, as this desktop writes it.
    void thePagesTeachTheChordsTheCommandsHave()
    {
        ModelFixture<SmallLibrary> f;
        const QList<TourStep> steps = Tour::steps("/home/ann/Documents/Notes Library", f.model.commands());
        QStringList titles;
        for (const TourStep &step : steps)
            titles.append(step.title);
        QCOMPARE(titles, (QStringList{"Welcome to Velt", "Notebooks, sections and pages", "Subpages",
                                      "A proper editor", "Sort every list your way", "Instant search",
                                      "Search inside everything", "Tags, to-dos, smart folders, templates",
                                      "Bring your notes, take them anywhere", "The AI of your choice", "Proactive AI",
                                      "Ask your notes", "Everything from the keyboard"}));
        QVERIFY(steps[0].text.endsWith("plain Markdown file in Documents/Notes Library, so your notes are always yours."));
        QCOMPARE(steps[1].text, QString("Create notebooks (Ctrl+Alt+N), sections (Ctrl+T) and pages (Ctrl+N) from the "
                                        "sidebar. Right-click anything to rename, color, pin, move, sort or export "
                                        "it. Drag to reorder."));
        QVERIFY(steps[2].text.contains("with Ctrl+Alt+] and promote it with Ctrl+Alt+[."));
        QVERIFY(steps[5].text.contains("(Ctrl+Shift+F)") && steps[5].text.contains("Ctrl+F finds in the page; "
                                                                                   "Ctrl+Alt+F finds and replaces."));
        QVERIFY(steps[5].text.contains("Use \"exact phrases\", -exclude"));
        QVERIFY(steps[6].text.contains("read on this device by Tesseract"));
        QVERIFY(steps[8].text.contains("(File ▸ Bring Your Notes…, Ctrl+Shift+I)"));
        QVERIFY(steps[9].text.contains("The AI panel (Alt+Shift+C)") && steps[9].text.contains("Research This (Alt+Shift+R)"));
        QVERIFY(steps[9].text.endsWith(": sign in with ChatGPT or Google, run one on this device, or use another AI's key."));
        QCOMPARE(steps[12].text, QString("Ctrl+K opens the command palette: jump to any page or run any action. Ctrl+/ "
                                         "lists every shortcut. That's the tour — enjoy Velt."));
        const QList<TourStep> store = Tour::steps("/n", f.model.commands(), Tour::Build::store);
        QVERIFY(!store[9].text.contains("ChatGPT"));
        QVERIFY(store[9].text.endsWith(": sign in with Google, run one on this device, or use another AI's key."));
    }

    void returnPagesOnAndTheLastPageOffersTheSampleOnlyToAnEmptyLibrary()
    {
        for (const bool empty : {true, false}) {
            TourRig rig;
            rig.empty = empty;
            QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
            QVERIFY(!shows(rig.view, "Back") && shows(rig.view, "Next") && shows(rig.view, "Skip Tour"));
            rig.pressReturn();
            QCOMPARE(rig.view.index(), 1);
            QVERIFY(shows(rig.view, "Back"));
            button(rig.view, "Back")->click();
            QCOMPARE(rig.view.index(), 0);
            rig.toLastPage();
            QCOMPARE(rig.view.index(), 12);
            QVERIFY(!shows(rig.view, "Next") && shows(rig.view, "Start Writing"));
            QCOMPARE(shows(rig.view, "Create a Sample Notebook"), empty);
            QVERIFY(rig.view.isVisible());
            rig.pressReturn();
            QVERIFY(!rig.view.isVisible());
            QCOMPARE(rig.seen(), std::optional<bool>(true));
            QCOMPARE(rig.samplesMade, 0);
        }
    }

    void endingTheTourOpensConnectAIOnlyForAFirstTimer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("aiSetupShown");
        QTest::addColumn<int>("samples");
        QTest::newRow("Escape on page 1") << "escape" << false << 0;
        QTest::newRow("Skip Tour after AI setup") << "skip" << true << 0;
        QTest::newRow("the sample's button, pressed twice") << "sample" << false << 1;
    }
    void endingTheTourOpensConnectAIOnlyForAFirstTimer()
    {
        QFETCH(QString, how);
        QFETCH(bool, aiSetupShown);
        QFETCH(int, samples);
        TourRig rig;
        if (aiSetupShown)
            rig.f.lib.prefs->set("aiSetup.shown", true);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
        if (how == "escape") {
            QTest::keyClick(&rig.view, Qt::Key_Escape);
        } else if (how == "skip") {
            button(rig.view, "Skip Tour")->click();
        } else {
            rig.toLastPage();
            QPushButton *sample = button(rig.view, "Create a Sample Notebook");
            sample->click();
            sample->click();
        }
        QVERIFY(!rig.view.isVisible());
        QCOMPARE(rig.seen(), std::optional<bool>(true));
        QCOMPARE(rig.samplesMade, samples);
        rig.f.clock.advance(std::chrono::milliseconds(399));
        QCOMPARE(rig.opened.size(), 0);
        rig.f.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(rig.opened.size(), aiSetupShown ? 0 : 1);
        if (!aiSetupShown)
            QCOMPARE(rig.opened.first().first().toString(), QString("connect-ai"));
    }

    // Through the window: Help ▸ Guided Tour shows the sheet, and its button leaves "Welcome to Velt" open.
    void theSampleButtonMakesTheWelcomeNotebookFromTheMenuCommand()
    {
        ModelFixture<LibraryFixture> f;
        BuiltWindow built{f.model, nullptr};
        built.window.resize(1366, 768);
        built.window.show();
        QVERIFY(f.model.commands().run("help.tour"));
        QCOMPARE(f.model.sheets().shown(), std::optional<QString>("tour"));
        TourView *tour = nullptr;
        QTRY_VERIFY((tour = built.window.findChild<TourView *>()) && tour->isVisible());
        while (shows(*tour, "Next"))
            button(*tour, "Next")->click();
        button(*tour, "Create a Sample Notebook")->click();
        QCOMPARE(f.model.library().snapshot().notebooks.size(), 1);
        QCOMPARE(f.model.library().snapshot().notebooks.first().title, QString("Welcome to Velt"));
        QCOMPARE(f.model.library().snapshot().pagesByID.value(f.model.editor().openPage()->id).title, QString("Start here"));
        QCOMPARE(f.model.sheets().shown(), std::nullopt);
    }
};

QTEST_MAIN(TestTourView)
#include "tst_tourview.moc"
