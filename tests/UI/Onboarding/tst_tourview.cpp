/*
 * Tests the guided tour from its page texts up to the menu command. The text tests call Tour
 * directly, the paging and ending tests drive a TourView held by a TourRig, and the last two run
 * help.tour through a whole window. In the rig the sheet's outside effects are observable: the
 * seen flag lands in the fixture's preferences, window requests land in a signal spy, and delays
 * run on a clock that moves only when a test advances it.
 */
#include "App/Core/SceneRegistry.h"
#include "App/Core/SheetHost.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/AppWindows.h"
#include "UI/MainWindow.h"
#include "UI/Onboarding/TourView.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

namespace {

// Finds the first button with exactly this text, hidden ones included, and gives null when there
// is none. Callers that click the result straight away rely on the button having been created, not
// on its being visible.
QPushButton *button(QWidget &view, const QString &text)
{
    for (QPushButton *b : view.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A missing button and a hidden one both count as not shown. Because isVisible also depends on the
// parents, this turns false for every button once the sheet itself is closed.
bool shows(QWidget &view, const QString &text)
{
    QPushButton *b = button(view, text);
    return b && b->isVisible();
}

// A tour sheet over a model's commands, with its own settings, clock and window registry.
struct TourRig {
    // Member order matters. The finisher is built from the preferences, clock and registry above
    // it, and the view from the palette and finisher, so the view must stay last: it is then built
    // last and destroyed first.
    ModelFixture<SmallLibrary> f;
    SceneRegistry scenes;
    QSignalSpy opened{&scenes, &SceneRegistry::openRequested};
    TourFinisher finisher{*f.lib.prefs, f.clock, scenes};
    // Read through the callback whenever the view asks, so a test can still change it after the
    // rig has been built.
    bool empty = true;
    int samplesMade = 0;
    ThemePalette palette;
    TourView view;

    // The view is given the palette member, not the parameter, because the parameter has already
    // been moved from when the view is initialised.
    explicit TourRig(ThemePalette theme = ThemePalette::graphite())
        : palette(std::move(theme)),
          view({.steps = Tour::steps("/home/ann/Documents/Notes Library", f.model.commands()),
                .palette = palette,
                .finisher = finisher,
                .libraryIsEmpty = [this] { return empty; },
                .createSampleNotebook = [this] { ++samplesMade; }})
    {
        view.show();
        view.activateWindow();
    }
    // Sends Return where a real key press would go, to the focused widget, and falls back to the
    // sheet when nothing has focus.
    void pressReturn() { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Return); }
    void toLastPage()
    {
        // Stops when Next is no longer visible. From index 0 of the thirteen pages that is twelve
        // clicks, ending at index 12.
        while (shows(view, "Next"))
            button(view, "Next")->click();
    }
    // Tests compare this with an optional holding true, so an empty result fails just as false
    // does.
    std::optional<bool> seen() const { return f.lib.prefs->boolean("hasSeenTour"); }
};

} // namespace

class TestTourView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before the first test, so the setting is in force before any sheet
    // draws its symbol.
    void initTestCase() { AISymbols::useFallbackTheme(); }

    void thePlaceIsTheLibrarysLastTwoFolders_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("place");
        QTest::newRow("in Documents") << "/home/ann/Documents/Notes Library" << "Documents/Notes Library";
        // The path is tidied before folders are counted: the doubled slash, the dot and the
        // trailing slash go, leaving /home/ann/Notes/Work, whose last two folders are Notes/Work.
        QTest::newRow("not clean") << "/home/ann//Notes/./Work/" << "Notes/Work";
        // With fewer than two folders the result is whatever there is: the single folder's name
        // here, and the slash itself for the root below.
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
        // Fixes the number and order of the pages. The indexes below depend on it, for example 5
        // for "Instant search" and 9 for "The AI of your choice", and a failed comparison leaves
        // the test before any of them is used.
        QCOMPARE(titles, (QStringList{"Welcome to Velt", "Notebooks, sections and pages", "Subpages",
                                      "A proper editor", "Sort every list your way", "Instant search",
                                      "Search inside everything", "Tags, to-dos, smart folders, templates",
                                      "Bring your notes, take them anywhere", "The AI of your choice", "Proactive AI",
                                      "Ask your notes", "Everything from the keyboard"}));
        // The place named here is the shortened form of the root passed above, its last two
        // folders, not the full path.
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
        // The build argument changes the wording of the same page: the store text offers one
        // sign-in fewer than the text made without that argument.
        const QList<TourStep> store = Tour::steps("/n", f.model.commands(), Tour::Build::store);
        QVERIFY(!store[9].text.contains("ChatGPT"));
        QVERIFY(store[9].text.endsWith(": sign in with Google, run one on this device, or use another AI's key."));
    }

    void returnPagesOnAndTheLastPageOffersTheSampleOnlyToAnEmptyLibrary()
    {
        // A tour is over once it has been finished, so each case needs a rig of its own.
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
            // Return on the last page ends the tour by way of "Start Writing". Even where the
            // sample is on offer, the key must not create it, hence the count of 0 below.
            rig.pressReturn();
            QVERIFY(!rig.view.isVisible());
            QCOMPARE(rig.seen(), std::optional<bool>(true));
            QCOMPARE(rig.samplesMade, 0);
        }
    }

    // The longest pages once ran past the text's room and lost their last lines, and a tinted full-colour icon
    // showed as a block; each page is looked at as shown, at the sheet's size, in both themes.
    void everyPageShowsItsWordsWholeAndItsSymbol_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("dark");
        ModelFixture<SmallLibrary> f;
        const QList<TourStep> steps = Tour::steps("/home/ann/Documents/Notes Library", f.model.commands());
        // Two rows for each page, one per theme, so the thirteen pages give 26 runs, each named by
        // its title and theme.
        for (qsizetype page = 0; page < steps.size(); ++page)
            for (const bool dark : {false, true})
                QTest::addRow("%s, %s", qPrintable(steps[page].title), dark ? "dark" : "light") << int(page) << dark;
    }
    void everyPageShowsItsWordsWholeAndItsSymbol()
    {
        QFETCH(int, page);
        QFETCH(bool, dark);
        TourRig rig(dark ? ThemePalette::darkPalettes().first() : ThemePalette::lightPalettes().first());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
        // Taken on the first page, before any paging, as the size that the later page is held to.
        const QSize shown = rig.view.size();
        for (int i = 0; i < page; ++i)
            button(rig.view, "Next")->click();
        QCOMPARE(rig.view.index(), page);
        // One size for every page: the buttons stay where they were.
        QCOMPARE(rig.view.size(), shown);
        QVERIFY(shown.width() >= 600 && shown.height() >= 460);

        const auto *title = rig.view.findChild<QLabel *>("tourTitle");
        const auto *text = rig.view.findChild<QLabel *>("tourText");
        const auto *icon = rig.view.findChild<QLabel *>("tourIcon");
        QVERIFY(title && text && icon);
        QCOMPARE(text->text(), Tour::steps("/home/ann/Documents/Notes Library", rig.f.model.commands())[page].text);
        const QRect room = rig.view.rect();
        // Moves the widget's rectangle into the sheet's coordinates before testing it, since a
        // widget's own position is relative to its direct parent, which need not be the sheet.
        const auto whole = [&](const QWidget *widget) {
            return room.contains(QRect(widget->mapTo(&rig.view, QPoint()), widget->size()));
        };
        for (const QLabel *label : {title, text}) {
            // heightForWidth gives the height the wrapped text needs at the label's present width.
            // A label lower than that would cut off its last lines while still reporting the full
            // text.
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
            QVERIFY(whole(label));
        }
        // The words end above the buttons.
        const QPushButton *skip = button(rig.view, "Skip Tour");
        // Both points are in the sheet's coordinates: the text label's bottom edge may touch the
        // top edge of the button but not pass it.
        QVERIFY(text->mapTo(&rig.view, QPoint(0, text->height())).y() <= skip->mapTo(&rig.view, QPoint()).y());
        for (const QPushButton *shownButton : rig.view.findChildren<QPushButton *>()) {
            if (!shownButton->isVisible())
                continue;
            QStyleOptionButton option;
            // initFrom copies the widget's rectangle, state and font metrics but not its caption,
            // so the text is set separately before the style is asked for the contents area.
            option.initFrom(shownButton);
            option.text = shownButton->text();
            const QRect label = shownButton->style()->subElementRect(QStyle::SE_PushButtonContents, &option, shownButton);
            // Room for the label within the frame and padding, its descenders too.
            QVERIFY2(label.height() >= shownButton->fontMetrics().height() + 4, qPrintable(shownButton->text()));
            QVERIFY2(label.width() >= shownButton->fontMetrics().horizontalAdvance(shownButton->text()),
                     qPrintable(shownButton->text()));
            QVERIFY2(whole(shownButton), qPrintable(shownButton->text()));
        }

        QVERIFY(!icon->pixmap().isNull());
        // A symbol, not a block of its colour: within the drawing's bounds a good part is left clear.
        const QImage drawn = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // Grows into the smallest rectangle around every pixel that is not fully transparent.
        // Uniting an empty rectangle with a one-pixel one gives that pixel, so no special first
        // step is needed.
        QRect inked;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qAlpha(drawn.pixel(x, y)) > 0)
                    inked |= QRect(x, y, 1, 1);
        int clear = 0;
        // QRect's bottom and right are the last row and column inside it, so both loops include
        // them.
        for (int y = inked.top(); y <= inked.bottom(); ++y)
            for (int x = inked.left(); x <= inked.right(); ++x)
                clear += qAlpha(drawn.pixel(x, y)) == 0;
        // At least a tenth of the bounds must be fully transparent: a drawing 40 by 40 pixels has
        // 1600, so 160 must be clear. A solid block has none and fails.
        QVERIFY(clear * 10 >= inked.width() * inked.height());
    }

    void endingTheTourOpensConnectAIOnlyForAFirstTimer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("aiSetupShown");
        QTest::addColumn<int>("samples");
        QTest::newRow("Escape on page 1") << "escape" << false << 0;
        QTest::newRow("Skip Tour after AI setup") << "skip" << true << 0;
        // The second press must do nothing, so one notebook is expected from two clicks.
        QTest::newRow("the sample's button, pressed twice") << "sample" << false << 1;
    }
    void endingTheTourOpensConnectAIOnlyForAFirstTimer()
    {
        QFETCH(QString, how);
        QFETCH(bool, aiSetupShown);
        QFETCH(int, samples);
        TourRig rig;
        // Set after the sheet is built but before the tour ends, so the flag has to be read when
        // the tour finishes.
        if (aiSetupShown)
            rig.f.lib.prefs->set("aiSetup.shown", true);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
        if (how == "escape") {
            QTest::keyClick(&rig.view, Qt::Key_Escape);
        } else if (how == "skip") {
            button(rig.view, "Skip Tour")->click();
        } else {
            rig.toLastPage();
            // The pointer stays valid for the second click because the rig owns the view, and
            // closing the sheet does not destroy it.
            QPushButton *sample = button(rig.view, "Create a Sample Notebook");
            sample->click();
            sample->click();
        }
        QVERIFY(!rig.view.isVisible());
        QCOMPARE(rig.seen(), std::optional<bool>(true));
        QCOMPARE(rig.samplesMade, samples);
        // The request comes 400 ms after the end of the tour. Stopping at 399 shows that it is not
        // early, and one more millisecond shows that it is not late, with no real waiting.
        rig.f.clock.advance(std::chrono::milliseconds(399));
        QCOMPARE(rig.opened.size(), 0);
        rig.f.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(rig.opened.size(), aiSetupShown ? 0 : 1);
        // Where setup was shown before, the spy is empty and has no first entry to read.
        if (!aiSetupShown)
            QCOMPARE(rig.opened.first().first().toString(), QString("connect-ai"));
    }

    // The sheet opens over the window it belongs to, within the screen, not where the desktop would put it.
    void theTourOpensCentredOverTheWindowWithinTheScreen()
    {
        ModelFixture<LibraryFixture> f;
        BuiltWindow built{f.model, nullptr};
        const QRect room = built.window.screen()->availableGeometry();
        // Leaves 40 pixels free at the left and right and 30 at the top and bottom, so the window
        // sits centred in the usable area.
        built.window.setGeometry(room.left() + 40, room.top() + 30, room.width() - 80, room.height() - 60);
        built.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&built.window));
        QVERIFY(f.model.commands().run("help.tour"));
        TourView *tour = nullptr;
        QTRY_VERIFY((tour = built.window.findChild<TourView *>()) && tour->isVisible());
        QVERIFY(room.contains(tour->frameGeometry()));
        // For a top-level window pos() is the corner of its frame, so the expected place is worked
        // out from frame sizes as well, not from the area inside the frame.
        QCOMPARE(tour->pos(), AppWindows::placed(tour->frameGeometry().size(), built.window.frameGeometry(), room));
    }

    // Through the window: Help ▸ Guided Tour shows the sheet, and its button leaves "Welcome to Velt" open.
    void theSampleButtonMakesTheWelcomeNotebookFromTheMenuCommand()
    {
        // This fixture must begin without notebooks: the sample button is offered only then, and
        // exactly one notebook is expected after the click.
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
        // The editor supplies the open page's ID and the library snapshot its title, so this shows
        // both that the page was stored and that it was opened.
        QCOMPARE(f.model.library().snapshot().pagesByID.value(f.model.editor().openPage()->id).title, QString("Start here"));
        QCOMPARE(f.model.sheets().shown(), std::nullopt);
    }
};

QTEST_MAIN(TestTourView)
#include "tst_tourview.moc"
