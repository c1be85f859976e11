// The window's toolbar and shortcuts come from the command registry, and follow its enabled state; the
// window follows a change of theme, fits its columns to its width, and shows alerts and the status capsule.
#include "UI/MainWindow.h"
#include "App/Core/ThemePalette.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Core/SheetHost.h"
#include "App/Organize/PageListModel.h"
#include "UI/BottomBar.h"
#include "UI/PageContextMenu.h"
#include "UI/PageHeader.h"
#include "UI/PageListView.h"
#include "UI/SidebarColumn.h"
#include "UI/SidebarTree.h"
#include "UI/SidebarFilterField.h"
#include "UI/SidebarFilterResults.h"
#include "App/Organize/SidebarFilter.h"
#include "App/Core/CommandRegistry.h"
#include "App/Shell/ColumnFit.h"
#include "App/Core/Messages.h"
#include "UI/EditorColumn.h"
#include "UI/FormatBar.h"
#include "UI/SearchResultsView.h"
#include "UI/StatusCapsuleView.h"
#include "UI/ThemedStyle.h"
#include "UI/TextEditCommands.h"
#include "Storage/SafeWrite.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/LayoutAudit.h"
#include "UI/TitleBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QToolBar>
#include <QSignalSpy>
#include <QtTest>

// Drives a real main window over a small library and checks what a user would see of it. Each test
// builds its own model and window, acts through the model, a command or a widget, and then reads
// the widgets or the model back. Only application-wide things such as the style, the palette and
// the clipboard outlast a test, so a test sets those it depends on. Plain checks demand that a
// change is done by the time the call returns; the QTRY forms run the event loop and wait for
// changes that come by posted events, layout or window activation.
class TestMainWindow : public QObject {
    Q_OBJECT

    struct Window : ModelFixture<SmallLibrary> {
        // The fixture is a base class, so the model exists before the window is built on it and
        // outlives it on the way down. The null is the place of the editor's page widget; a test
        // that needs one there builds its own BuiltWindow instead of using this struct.
        BuiltWindow built{model, nullptr};
        MainWindow &window = built.window;
        // The actions come in toolbar order, which lets tests take New Page as the first and New
        // Notebook as the last. There must be a toolbar, as the search result is used unchecked.
        QList<QAction *> actions() const { return window.findChild<QToolBar *>()->actions(); }
    };

private Q_SLOTS:
    // The window as the application shows it: in its own style.
    void initTestCase() { QApplication::setStyle(new ThemedStyle); }

    // Runs the first action as well as reading it, so a button with the right title but no working
    // command behind it fails.
    void theToolbarShowsTheRegisteredCommands()
    {
        Window w;
        QStringList titles;
        for (const QAction *action : w.actions())
            titles << action->text();
        // The whole list is compared, so a changed order, an extra button or a separator (which
        // would add an empty title) fails too.
        QCOMPARE(titles, (QStringList{"New Page", "New Section", "New Notebook"}));
        QCOMPARE(w.actions().first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));

        w.actions().first()->trigger();
        // The open page is read right after the trigger: the command has to create the file and
        // open it before it returns. The path is cleaned so that only the location is compared,
        // not the way it is spelled.
        QCOMPARE(w.model.editor().openPage()->url, QDir::cleanPath(w.lib.s1 + "/Untitled.md"));
    }

    // Switches the command in the registry, never the action itself, so the test passes only if
    // the action listens to the registry in both directions.
    void anActionFollowsItsCommandsEnabledState()
    {
        Window w;
        QAction *newNotebook = w.actions().last();
        w.model.commands().setEnabled(QStringLiteral("notebook.new"), false);
        QVERIFY(!newNotebook->isEnabled());
        w.model.commands().setEnabled(QStringLiteral("notebook.new"), true);
        QVERIFY(newNotebook->isEnabled());
        newNotebook->trigger();
        // The new notebook has to be in the snapshot as soon as the trigger returns; nothing here
        // waits for it.
        QCOMPARE(w.model.library().snapshot().notebooks.size(), 2);
    }

    // A theme chosen while the window shows reaches the window, its sidebar and the page header's widgets,
    // those with style sheets too.
    void aChangeOfThemeRecoloursTheWindow()
    {
        Window w;
        w.window.show();
        // These are functions rather than stored values because a QTRY check evaluates its
        // expression again on every attempt, and must then see the current palette.
        const auto background = [&] { return w.window.palette().color(QPalette::Window); };
        const auto headerText = [&] {
            return w.window.findChild<PageHeader *>()->palette().color(QPalette::WindowText);
        };
        // Going through a light and then a dark theme makes the second round a real change,
        // whatever theme the window began with.
        for (const ThemePalette &theme : {ThemePalette::lightPalettes().first(), ThemePalette::darkPalettes().first()}) {
            QApplication::setPalette(MainWindow::paletteFor(theme));
            // A theme is set in two places, the application's palette and the model's window
            // state. Both have to name the same theme, or the widgets would be given two different
            // sets of colours.
            w.model.window().setPalette(theme);
            // The application palette reaches the widgets through posted events.
            QTRY_COMPARE(background(), QColor::fromRgb(theme.pageList));
            QTRY_COMPARE(headerText(), QColor::fromRgb(theme.text));
            // The title field is checked by its Text role, the one a line edit draws its text
            // with, while the header around it is checked by WindowText.
            QTRY_COMPARE(w.window.findChild<PageHeader *>()->titleField()->palette().color(QPalette::Text),
                         QColor::fromRgb(theme.text));
        }
    }

    // One application palette recolours the whole window: no widget keeps a colour of the palette it left,
    // whichever way the switch goes.
    void noWidgetKeepsAColourOfTheThemeItLeft_data()
    {
        // QFETCH looks a column up by name and type, so these two must agree with the fetches in
        // the test below.
        QTest::addColumn<ThemePalette>("from");
        QTest::addColumn<ThemePalette>("to");
        QTest::newRow("light to dark") << ThemePalette::lightPalettes().first() << ThemePalette::darkPalettes().first();
        QTest::newRow("dark to light") << ThemePalette::darkPalettes().first() << ThemePalette::lightPalettes().first();
    }
    // Compares the palettes of all the widgets below the window with both themes, instead of
    // naming widgets, so a widget added later is covered without a change here.
    void noWidgetKeepsAColourOfTheThemeItLeft()
    {
        QFETCH(ThemePalette, from);
        QFETCH(ThemePalette, to);
        Window w;
        const auto apply = [&](const ThemePalette &theme) {
            QApplication::setPalette(MainWindow::paletteFor(theme));
            w.model.window().setPalette(theme);
        };
        // The first theme is in force before the window shows, so that the widgets really hold its
        // colours when the switch comes.
        apply(from);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The finder's results and the tag editor's field exist only while in use.
        w.model.sidebarFilter().setText(QStringLiteral("s"));
        apply(to);
        const QPalette left = MainWindow::paletteFor(from);
        const QPalette now = MainWindow::paletteFor(to);
        // The roles looked at on each widget. A role left out of this list could keep its old
        // colour unnoticed.
        const QList<QPalette::ColorRole> roles{QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                               QPalette::Button, QPalette::ButtonText, QPalette::AlternateBase,
                                               QPalette::Mid, QPalette::Link, QPalette::Highlight,
                                               QPalette::HighlightedText, QPalette::PlaceholderText};
        // A colour counts as kept only if the two themes differ in that role and the widget still
        // has the old value. Where both themes use the same colour for a role, finding it proves
        // nothing, so the role is passed over. Hidden widgets are searched too, but not the window
        // itself, which findChildren leaves out.
        const auto keptColours = [&] {
            QStringList kept;
            for (const QWidget *widget : w.window.findChildren<QWidget *>())
                for (const QPalette::ColorRole role : roles)
                    if (left.color(role) != now.color(role) && widget->palette().color(role) == left.color(role))
                        kept << QStringLiteral("%1 \"%2\" %3").arg(widget->metaObject()->className(), widget->objectName(),
                                                                 QVariant::fromValue(role).toString());
            return kept;
        };
        // The list is built afresh on each attempt, and once more for the message, which therefore
        // names the widgets that still hold an old colour when the wait runs out.
        QTRY_VERIFY2(keptColours().isEmpty(), qPrintable(keptColours().join(QStringLiteral(", "))));
    }

    // A query in the section finder puts its results in the tree's place; clearing it brings the tree back,
    // and "Find Section…" asks the finder's field for the focus.
    void theSectionFinderTakesTheTreesPlaceWhileItHasAQuery()
    {
        Window w;
        w.window.show();
        // The results view exists from the start and is merely hidden, so the pointer taken here
        // stays good for the whole test.
        auto *results = w.window.findChild<SidebarFilterResults *>();
        QVERIFY(results);
        QVERIFY(w.window.findChild<SidebarColumn *>()->tree().isVisible());
        QVERIFY(!results->isVisible());
        // Tree and results are checked without waiting, so both have to change places within the
        // call that sets the query. The test looks only at which of the two shows, not at what the
        // query matches.
        w.model.sidebarFilter().setText(QStringLiteral("meetng"));
        QVERIFY(!w.window.findChild<SidebarColumn *>()->tree().isVisible());
        QVERIFY(results->isVisible());
        w.model.sidebarFilter().clear();
        QVERIFY(w.window.findChild<SidebarColumn *>()->tree().isVisible());
        QVERIFY(!results->isVisible());
        QSignalSpy asked(&w.model.sidebarFilter(), &SidebarFilter::focusRequestedChanged);
        QVERIFY(w.model.commands().run(QStringLiteral("find.section")));
        QVERIFY(!asked.isEmpty()); // the field takes the request at once and hands it back
        // This asks the window for its own focus widget, which is known even while the window is
        // not the active one; the application's focus widget would be null then.
        QCOMPARE(w.window.focusWidget(), w.window.findChild<SidebarFilterField *>());
    }

    void theColumnsFollowTheWindowsWidthBothWays_data()
    {
        // Goes to the model's switch for the AI column before the window shows, so a row runs from
        // start to end with the column either wanted or not.
        QTest::addColumn<bool>("aiColumn");
        // Widths, and for each whether the sidebar, the page list, the editor and the AI column show.
        QTest::addColumn<QList<int>>("widths");
        // One inner list for each width, in the same order. In the first row, 800 goes with
        // {false, true, true, false}: the sidebar has gone and the page list is still there. Both
        // rows end at the width they began with, to show that the columns come back.
        QTest::addColumn<QList<QList<bool>>>("shown");
        QTest::newRow("without the AI column")
            << false << QList<int>{1400, 1000, 800, 600, 1400}
            << QList<QList<bool>>{{true, true, true, false},
                                  {true, true, true, false},
                                  {false, true, true, false},
                                  {false, false, true, false},
                                  {true, true, true, false}};
        // The editor needs more room beside the AI column, so the others go sooner.
        QTest::newRow("beside the AI column")
            << true << QList<int>{1400, 1200, 1000, 1400}
            << QList<QList<bool>>{{true, true, true, true},
                                  {false, true, true, true},
                                  {false, false, true, true},
                                  {true, true, true, true}};
    }
    // Takes a single window through all the widths of a row, so each step starts from the columns
    // the step before left. A fresh window for each width would not show whether a hidden column
    // returns.
    void theColumnsFollowTheWindowsWidthBothWays()
    {
        QFETCH(bool, aiColumn);
        QFETCH(QList<int>, widths);
        QFETCH(QList<QList<bool>>, shown);
        Window w;
        w.model.window().setShowClaudePanel(aiColumn);
        // An empty widget stands in for the page list; it asks for no width of its own.
        w.window.setPageList(new QWidget);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // A widget is visible only if everything around it is as well, so the window has to be on
        // screen before these four flags mean anything.
        const auto places = [&w] {
            return QList<bool>{w.window.sidebarPlace()->isVisible(), w.window.pageListPlace()->isVisible(),
                               w.window.editorColumn()->isVisible(), w.window.inspectorPlace()->isVisible()};
        };
        // The same index reads both lists, so a row needs as many lists of flags as it has widths.
        for (qsizetype i = 0; i < widths.size(); ++i) {
            w.window.resize(widths[i], 800);
            // The columns may settle only after the resize has been handled, so the four flags are
            // read again until they match.
            QTRY_COMPARE(places(), shown[i]);
        }
    }

    // Leaves the AI column at its default first, so the test also holds that it shows without
    // being asked for. At 1400 wide its going later can only come from the switch and not from a
    // lack of room.
    void aWideWindowShowsEveryColumnAndTheAIColumnGoesWhenHidden()
    {
        Window w;
        w.window.resize(1400, 800);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(w.window.sidebarPlace()->isVisible());
        QVERIFY(w.window.pageListPlace()->isVisible());
        QVERIFY(w.window.editorColumn()->isVisible());
        QVERIFY(w.window.inspectorPlace()->isVisible());
        w.model.window().setShowClaudePanel(false);
        // The column may leave after the call returns. The editor is checked next because hiding
        // its neighbour must not take it along.
        QTRY_VERIFY(!w.window.inspectorPlace()->isVisible());
        QVERIFY(w.window.editorColumn()->isVisible());
    }

    // Puts the focus into the title field on purpose, as the window system might, and then expects
    // opening the first page to move it to the page widget.
    void theFirstPageShownTakesTheKeyboardFromAHeaderFieldTheWindowPicked()
    {
        ModelFixture<SmallLibrary> f;
        // A line edit takes the keyboard focus by default, which a bare QWidget does not, so the
        // window has something it can hand the focus to.
        auto *page = new QLineEdit; // stands in for the editor's web view
        BuiltWindow built(f.model, page);
        MainWindow &window = built.window;
        window.resize(1400, 800);
        window.show();
        // The application reports a focus widget only while one of its windows is active, so the
        // window is activated and waited for before the focus is moved about.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // As the window appears the first field in the tab order may get the keyboard: the page's title.
        window.findChild<PageHeader *>()->titleField()->setFocus();
        f.model.editor().openPageByID(QStringLiteral("p1"));
        QTRY_COMPARE(QApplication::focusWidget(), page);
        // The fixture's page records the scripts sent to it and is not the widget called page
        // above. Focus on the widget alone does not place a caret inside the web content, hence
        // the check for the script.
        QVERIFY(f.page.scripts().contains(QStringLiteral("window.velt.focus()"))); // and the page its caret
    }

    void theTitleNamesTheOpenPageAndTheLibrary()
    {
        Window w;
        w.model.editor().openPageByID(QStringLiteral("p1"));
        // Three parts joined by long dashes, from the narrowest to the widest: the open page, the
        // library and the application.
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Monday — Library — Velt"));
    }

    void toolbarButtonsTellTheirShortcuts()
    {
        Window w;
        // The title comes first and the shortcut follows in brackets, so a user can learn the
        // chord from the button.
        QCOMPARE(w.actions().first()->toolTip(), QStringLiteral("New Page (Ctrl+N)"));
    }

    // Follows one failure through both boxes: the message in plain words, the details behind its
    // button, and the copy on the clipboard.
    void anErrorWithDetailsOffersThemAndCopiesExactlyThem()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // A failed write with the system's code for a full disk. The box has to turn that code
        // into the sentence expected below.
        w.model.messages().report(
            SafeWrite::Failure(SafeWrite::Failure::Kind::write, w.lib.s1 + QStringLiteral("/Monday.md"), ENOSPC, "write"));
        QMessageBox *box = nullptr;
        // The assignment inside the check is repeated on every attempt, so the pointer is set as
        // soon as the box exists. The inner brackets mark it as an assignment that is meant.
        QTRY_VERIFY((box = w.window.findChild<QMessageBox *>()));
        QCOMPARE(box->windowTitle(), QStringLiteral("Something went wrong"));
        QCOMPARE(box->informativeText(), QStringLiteral("The disk is full. Free up some space, then try again."));
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        // The order of a message box's buttons depends on the platform, so the titles are sorted
        // before they are compared.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Details…"), QStringLiteral("OK")}));
        // Taken as a copy before the click, which takes the error away. The value must be there,
        // as it is read without a check.
        const QString details = *w.model.messages().errorDetails();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QStringLiteral("Details…"))
                button->click();
        // Asking for the details already answers the error, so its message is gone before the
        // second box is closed.
        QVERIFY(!w.model.messages().errorMessage());
        QMessageBox *detailsBox = nullptr;
        // The first box may still be a child of the window at this point, so the search goes by
        // title and visibility rather than taking the first message box it finds.
        QTRY_VERIFY((detailsBox = [&w] {
            for (QMessageBox *b : w.window.findChildren<QMessageBox *>())
                if (b->isVisible() && b->windowTitle() == QStringLiteral("Details"))
                    return b;
            // The cast gives the null the same type as the other return; a lambda without a stated
            // return type needs them to agree.
            return static_cast<QMessageBox *>(nullptr);
        }()));
        QCOMPARE(detailsBox->informativeText(), details);
        for (QAbstractButton *button : detailsBox->buttons())
            if (button->text() == QStringLiteral("Copy"))
                button->click();
        QCOMPARE(QApplication::clipboard()->text(), details);
    }

    // Shows three summaries in turn on one window: one with details, one that finds those details
    // still kept, and one after they have been looked at and dropped.
    void anImportSummaryKeepsItsDetailsUntilTheyAreLookedAt()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Skips boxes that are closed but not yet deleted, which matters here because the
        // summaries all share one title.
        const auto shown = [&w](const QString &title) {
            for (QMessageBox *b : w.window.findChildren<QMessageBox *>())
                if (b->isVisible() && b->windowTitle() == title)
                    return b;
            return static_cast<QMessageBox *>(nullptr);
        };
        // If no button has the text, nothing is clicked, and it is the check after the call that
        // fails.
        const auto click = [](QMessageBox *box, const QString &text) {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == text)
                    button->click();
        };
        const QString details = QStringLiteral("“Trip.one”: 2 images could not be read.");
        w.model.messages().showImportSummary(QStringLiteral("12 pages were imported."), details);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = shown(QStringLiteral("Import finished"))));
        QCOMPARE(box->informativeText(), QStringLiteral("12 pages were imported."));
        // "OK" closes the summary and leaves the details for a later look.
        click(box, QStringLiteral("OK"));
        QTRY_VERIFY(!w.model.messages().importSummary());
        // Compared as an optional, so details that are already gone give an ordinary failure
        // instead of a read of an empty value.
        QCOMPARE(w.model.messages().errorDetails(), std::optional<QString>(details));

        // This summary brings no details of its own. Its "Details…" button can only be there
        // because those of the first were kept.
        w.model.messages().showImportSummary(QStringLiteral("3 pages were imported."));
        QTRY_VERIFY((box = shown(QStringLiteral("Import finished"))));
        click(box, QStringLiteral("Details…"));
        QMessageBox *detailsBox = nullptr;
        QTRY_VERIFY((detailsBox = shown(QStringLiteral("Details"))));
        QCOMPARE(detailsBox->informativeText(), details);
        QVERIFY(!w.model.messages().importSummary());
        // Closing the details box is what finally drops them, and the next summary relies on that
        // to have a single button.
        click(detailsBox, QStringLiteral("OK"));
        QTRY_VERIFY(!w.model.messages().errorDetails());

        // Without details the summary offers only "OK".
        w.model.messages().showImportSummary(QStringLiteral("1 page was imported."));
        QTRY_VERIFY((box = shown(QStringLiteral("Import finished"))));
        QCOMPARE(box->buttons().size(), 1);
    }

    // A short summary made the box too narrow for its own title in a title bar ("Impor…nished").
    void theImportSummaryIsWideEnoughForItsTitle()
    {
        Window w;
        // The window fills the free part of the screen less 20 pixels on each side: a free area of
        // 1920 by 1040 gives a window of 1880 by 1000.
        w.window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(20, 20, -20, -20));
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.model.messages().showImportSummary(QStringLiteral("1 page imported."));
        QMessageBox *box = nullptr;
        // Waits until the box is visible and not merely created, since its size is measured next.
        QTRY_VERIFY((box = w.window.findChild<QMessageBox *>()) && box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("Import finished"));
        QTRY_VERIFY2(LayoutAudit::findingsIn(box).isEmpty(), qPrintable(LayoutAudit::findingsIn(box).join(u'\n')));
        // The audit looks at the box as it is laid out, while this line holds the rule itself:
        // never narrower than the title bar needs for that title.
        QVERIFY(box->width() >= TitleBar::widthFor(box->windowTitle()));
    }

    void anErrorWithoutDetailsOffersOnlyOK()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // A plain sentence is reported here instead of a failure, so there is nothing for a
        // details button to show.
        w.model.messages().showError(QStringLiteral("“Plan” can't be found."));
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = w.window.findChild<QMessageBox *>()));
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->buttons().first()->text(), QStringLiteral("OK"));
    }

    // Puts both kinds of status message through the same capsule: one about the user's data, which
    // stays until it is closed, and an ordinary one, which goes by itself.
    void aSentenceAboutThePagesStaysInTheCapsuleUntilDismissed()
    {
        Window w;
        w.window.resize(1000, 700);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        StatusCapsuleView *capsule = w.window.statusCapsule();
        QVERIFY(!capsule->isVisible());
        const QString sentence = QStringLiteral("“Monday” changed in another app while you were typing.");
        w.model.messages().setStatusMessage(sentence, Messages::StatusKind::aboutData);
        QVERIFY(capsule->isVisible());
        QCOMPARE(capsule->text(), sentence);
        QVERIFY(capsule->closeButton()->isVisible());
        // The clock is the fixture's and moves only when told to, so a minute passes here without
        // any waiting.
        w.clock.advance(std::chrono::minutes(1));
        QVERIFY(capsule->isVisible());
        capsule->closeButton()->click();
        QVERIFY(!capsule->isVisible());
        // The close button has to clear the message in the model as well, not just hide the
        // capsule.
        QVERIFY(!w.model.messages().statusMessage());

        // With no kind given the message is an ordinary one: it gets no close button and is gone
        // once four seconds have passed on the clock.
        w.model.messages().setStatusMessage(QStringLiteral("Create a notebook first."));
        QVERIFY(!capsule->closeButton()->isVisible());
        // A short sentence in a wide window stays on one line.
        const QFontMetrics metrics(capsule->font());
        // The limit is the height of two lines plus 16 pixels. With a line spacing of 15 that
        // makes 46, so one line passes as long as its margins stay below 31, and two lines with
        // margins of 16 or more do not.
        QVERIFY(capsule->height() < 2 * metrics.lineSpacing() + 16);
        w.clock.advance(std::chrono::seconds(4));
        QVERIFY(!capsule->isVisible());
    }

    // Looks for buttons of the format bar that reach past its edges when the window is only 800
    // wide.
    void everyFormatControlIsReachableInANarrowWindow()
    {
        Window w;
        w.window.resize(800, 600);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.model.editor().openPageByID(QStringLiteral("p1"));
        FormatBar *bar = w.window.editorColumn()->formatBar();
        QTRY_VERIFY(bar->isVisible());
        QTRY_VERIFY(bar->height() > 0);
        // Laid out once the splitter has settled the column's width: the bar may take a pass more to wrap.
        const auto outside = [bar] {
            const QRect room = bar->rect();
            for (QWidget *control : bar->findChildren<QWidget *>()) {
                // Only buttons count, at whatever depth they sit; the containers and labels around
                // them are passed over. Visibility is asked relative to the bar, so a control
                // hidden on purpose is not taken for a lost one.
                if (!control->isVisibleTo(bar) || !(qobject_cast<FormatButton *>(control) || qobject_cast<QPushButton *>(control) ||
                                                    qobject_cast<QToolButton *>(control)))
                    continue;
                if (control->window() != bar->window())
                    continue; // the link popover
                // A control's own position is relative to its parent, which may be a group within
                // the bar, so it is mapped to the bar's coordinates first. A control that
                // overhangs by one pixel already counts as outside.
                const QRect place(control->mapTo(bar, QPoint(0, 0)), control->size());
                if (!room.contains(place))
                    return control->toolTip();
            }
            return QString();
        };
        QTRY_COMPARE(outside(), QString());
    }

    void theFormatBarHoldsNoTabStop()
    {
        Window w;
        // The window is never shown in this test, so visibility is asked relative to the bar,
        // which works for a hidden window too. Controls in a window of their own, such as a
        // popover, are left out.
        for (QWidget *control : w.window.editorColumn()->formatBar()->findChildren<QWidget *>())
            if (control->isVisibleTo(w.window.editorColumn()->formatBar()) && control->window() == w.window.window())
                QCOMPARE(control->focusPolicy() & Qt::TabFocus, 0);
    }

    // A sheet shows the view its feature registered, or its title and "Close" while it has none; closing it
    // answers its request.
    void aRequestedSheetShowsItsViewOrItsTitle()
    {
        Window w;
        w.window.show();
        const auto shownSheet = [&w] {
            for (QDialog *dialog : w.window.findChildren<QDialog *>())
                if (dialog->isVisible())
                    return dialog;
            return static_cast<QDialog *>(nullptr);
        };
        // No view has been registered under this name, so the window has to make up a plain dialog
        // with the title.
        w.model.sheets().request(QStringLiteral("feedback"));
        QDialog *placeholder = nullptr;
        QTRY_VERIFY((placeholder = shownSheet()));
        QCOMPARE(placeholder->windowTitle(), QStringLiteral("Feedback"));
        placeholder->reject();
        // Rejecting the dialog has to reach the model, or the request would stand and no further
        // sheet could be told from this one.
        QTRY_VERIFY(!w.model.sheets().shown());

        // The view is made by a function that is handed its parent, so it is not built before a
        // sheet is asked for. Its object name tells it from the plain dialog with a title.
        w.built.host.addSheetView(QStringLiteral("shortcuts"), [](QWidget *parent) {
            auto *view = new QDialog(parent);
            view->setObjectName(QStringLiteral("shortcutsView"));
            return view;
        });
        w.model.sheets().request(QStringLiteral("shortcuts"));
        QDialog *view = nullptr;
        QTRY_VERIFY((view = shownSheet()));
        QCOMPARE(view->objectName(), QStringLiteral("shortcutsView"));
    }

    // A sheet that only its own buttons answer (Escape and closing leave it up) still leaves the window when
    // its feature takes the request back, and when the application quits, which it would otherwise refuse;
    // the quit leaves the request standing for the next start.
    void aSheetThatIgnoresClosingLeavesWhenItsRequestGoesOrTheApplicationQuits_data()
    {
        // Also serves as the expected result at the end: the request is still there after a quit
        // and gone after it was taken back.
        QTest::addColumn<bool>("quitting");
        QTest::newRow("request taken back") << false;
        QTest::newRow("quit") << true;
    }
    void aSheetThatIgnoresClosingLeavesWhenItsRequestGoesOrTheApplicationQuits()
    {
        QFETCH(bool, quitting);
        struct AnsweredByItsButtons : QDialog {
            using QDialog::QDialog;
            // A QDialog sends both Escape and its close event through reject(), and refuses to
            // close while it is still visible afterwards. Doing nothing here therefore blocks both
            // ways out.
            void reject() override {}
        };
        Window w;
        w.window.show();
        w.built.host.addSheetView(QStringLiteral("shortcuts"),
                                  [](QWidget *parent) -> QDialog * { return new AnsweredByItsButtons(parent); });
        w.model.sheets().request(QStringLiteral("shortcuts"));
        // The pointer turns null when the dialog is deleted, so the wait below asks for its
        // destruction and would not be content with a hidden sheet.
        QPointer<QDialog> sheet;
        QTRY_VERIFY((sheet = w.window.findChild<AnsweredByItsButtons *>()) && sheet->isVisible());
        if (quitting)
            w.window.closeForQuit();
        else
            w.model.sheets().withdraw(QStringLiteral("shortcuts"));
        QTRY_VERIFY(!sheet);
        QCOMPARE(w.model.sheets().isRequested(QStringLiteral("shortcuts")), quitting);
    }

    // A feature's UI puts its views in the window's places and its items in the page menu through the host,
    // without the window knowing it.
    void aFeaturesViewsReachThePlacesAndThePageMenuThroughTheHost()
    {
        Window w;
        // The views are installed before the window first shows, and all the checks on them come
        // after it.
        auto *panel = new QLabel(QStringLiteral("AI panel"));
        w.built.host.install(ViewHost::Place::inspector, panel);
        w.built.host.install(ViewHost::Place::bottomBarStart, new QLabel(QStringLiteral("Recording")));
        auto *ask = new QLabel(QStringLiteral("Ask Notes"));
        w.built.host.install(ViewHost::Place::searchHeaderEnd, ask);
        // The function for the menu items writes to this list by reference, so the list has to
        // live as long as page menus are being opened.
        QStringList asked;
        w.built.host.addPageMenuItems([&asked](QMenu *menu, const QString &pageID) {
            asked << pageID;
            menu->addAction(QStringLiteral("Summarize This Page"));
        });
        // Wide enough for every column, so the panel cannot be missing for lack of room.
        w.window.resize(1600, 900);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(w.window.inspectorPlace()->isAncestorOf(panel));
        QTRY_VERIFY(panel->isVisible()); // the panel shows by default
        QVERIFY(w.window.bottomBar()->findChild<QLabel *>());
        QVERIFY(w.window.findChild<SearchResultsView *>()->isAncestorOf(ask));
        auto *rows = w.window.findChild<PageRowsView *>();
        QVERIFY(rows);
        // The page rows follow the sidebar's selection, so a section is chosen before the first
        // row is asked for.
        w.model.selection().setSidebarSelection(SidebarItem::section("s1"));
        const QModelIndex first = rows->model()->index(0, 0);
        // The caller owns the menu it gets. It is declared after the window and so is deleted
        // before it.
        std::unique_ptr<PageContextMenu> menu(rows->menuFor(first));
        QVERIFY(menu->action(QStringLiteral("Summarize This Page")));
        // The function must have run exactly once, with the ID of the page in the row the menu was
        // asked for.
        QCOMPARE(asked, QStringList{first.data(PageListModel::PageIDRole).toString()});
    }

    // A command's chord pressed in another of the application's windows runs the command and brings the main
    // window forward to show what it did; a chord the focused widget keeps (undo) stays that window's own.
    void aCommandsChordWorksFromAnotherWindowOfTheApplication()
    {
        // The first half presses a chord that belongs to a command, the second one that belongs to
        // the focused widget, both in the settings window.
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QPointer<QWidget> settings = w.built.host.openWindow(QStringLiteral("settings"));
        QVERIFY(settings);
        settings->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), settings.data());
        // The count is taken before the key press, so the checks do not depend on how many pages
        // the fixture's library holds.
        const int pages = w.model.library().snapshot().pagesByID.size();
        QTest::keyClick(settings, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(w.model.library().snapshot().pagesByID.size(), pages + 1);
        QCOMPARE(w.model.editor().openPage()->url, QDir::cleanPath(w.lib.s1 + "/Untitled.md"));
        QTRY_COMPARE(QApplication::activeWindow(), &w.window);

        // The command has brought the main window forward, so the settings window has to be active
        // again before the second chord is pressed.
        settings->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), settings.data());
        QTest::keyClick(settings, Qt::Key_Z, Qt::ControlModifier);
        // The page made by the first chord is still there and the settings window stays in front:
        // the undo chord neither ran in the library nor moved the user elsewhere.
        QCOMPARE(w.model.library().snapshot().pagesByID.size(), pages + 1);
        QCOMPARE(QApplication::activeWindow(), settings.data());
        // The settings window is deleted while the model and the main window still exist.
        delete settings.data();
    }

    // Cut, Copy, Paste and Select All act on what has the keyboard: a text field of the window, or the
    // editor page, which is asked through the window's request.
    void theEditMenusPasteboardItemsActOnTheFocusedText()
    {
        ModelFixture<SmallLibrary> f;
        auto *page = new QWidget; // stands in for the editor's web view
        // A bare widget refuses the focus by default, and the second half of this test depends on
        // it having the keyboard.
        page->setFocusPolicy(Qt::StrongFocus);
        BuiltWindow built(f.model, page);
        MainWindow &window = built.window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QMenu *edit = nullptr;
        for (QAction *action : window.menuBar()->actions())
            if (QString(action->text()).remove(u'&') == u"Edit")
                edit = action->menu();
        QHash<QString, QAction *> items;
        for (QAction *action : edit->actions())
            items.insert(action->text(), action);
        // The action names the usual chord only so that the menu can show it; the next check makes
        // sure the action does not claim it.
        QCOMPARE(items.value("Copy")->shortcut(), QKeySequence(QKeySequence::Copy));
        // Only shown in the menu: the chord stays the focused widget's own.
        QCOMPARE(items.value("Copy")->shortcutContext(), Qt::WidgetShortcut);

        auto *field = window.findChild<SidebarFilterField *>();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        field->setText(QStringLiteral("meetings"));
        items.value("Select All")->trigger();
        QCOMPARE(field->selectedText(), QStringLiteral("meetings"));
        // Works on the selection that Select All has just made, so the field ends up empty and the
        // whole word is on the clipboard.
        items.value("Cut")->trigger();
        QCOMPARE(field->text(), QString());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("meetings"));
        items.value("Paste")->trigger();
        // Pasting twice shows that the text goes in at the cursor and that the clipboard keeps it:
        // the empty field then holds the word two times over.
        items.value("Paste")->trigger();
        QCOMPARE(field->text(), QStringLiteral("meetingsmeetings"));

        // Watching starts only now, so the two requests counted below are those made while the
        // page has the focus.
        QSignalSpy asked(&window.textEdits(), &TextEditCommands::pageEditRequested);
        page->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), page);
        items.value("Copy")->trigger();
        items.value("Select All")->trigger();
        QCOMPARE(asked.size(), 2);
        // The first index picks the request and the second its argument, so the order of the two
        // requests is checked along with their kinds.
        QCOMPARE(asked.at(0).at(0).value<QKeySequence::StandardKey>(), QKeySequence::Copy);
        QCOMPARE(asked.at(1).at(0).value<QKeySequence::StandardKey>(), QKeySequence::SelectAll);
    }

    // The menu bar is drawn in the theme's colours, even when a platform theme gave it a light palette of its
    // own under a dark theme.
    void theMenuBarIsDrawnInTheThemeWhateverPaletteItHolds_data()
    {
        // A dark and a light theme, since the test gives the menu bar the opposite brightness in
        // each case.
        QTest::addColumn<ThemePalette>("theme");
        QTest::newRow("dark") << ThemePalette::darkPalettes().first();
        QTest::newRow("light") << ThemePalette::lightPalettes().last();
    }
    void theMenuBarIsDrawnInTheThemeWhateverPaletteItHolds()
    {
        QFETCH(ThemePalette, theme);
        Window w;
        QApplication::setPalette(MainWindow::paletteFor(theme));
        w.model.window().setPalette(theme);
        w.window.resize(1000, 600);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QPalette platforms;
        // White under a dark theme and black under a light one, so that a menu bar drawn from its
        // own palette is plainly the wrong colour.
        platforms.setColor(QPalette::Window, theme.isDark ? Qt::white : Qt::black);
        // Set once the window shows, so that it comes after the theme's own colours and replaces
        // them in the bar.
        w.window.menuBar()->setPalette(platforms);
        const QImage bar = w.window.menuBar()->grab().toImage();
        // The pixel lies near the right end at half height, beyond the menu titles in a window
        // this wide, so it shows the background and not a letter.
        QCOMPARE(bar.pixelColor(bar.width() - 4, bar.height() / 2), QColor::fromRgb(theme.pageList));
    }

    // The View menu carries both theme commands, and each changes the palette in force.
    void theViewMenuSwitchesTheTheme()
    {
        Window w;
        QMenu *view = nullptr;
        for (QAction *action : w.window.menuBar()->actions())
            if (action->text().remove(u'&') == QStringLiteral("View"))
                view = action->menu();
        QVERIFY(view);
        // The commands are looked up by title, so the test does not depend on their place in the
        // menu.
        QHash<QString, QAction *> byTitle;
        for (QAction *action : view->actions())
            byTitle.insert(action->text(), action);
        QVERIFY(byTitle.contains(QStringLiteral("Switch Theme")));
        QVERIFY(byTitle.contains(QStringLiteral("Switch Light / Dark")));

        // A copy, so it still describes the old theme after the command has put another in force.
        const ThemePalette before = w.model.appearance().current();
        byTitle.value(QStringLiteral("Switch Light / Dark"))->trigger();
        QVERIFY(w.model.appearance().current().isDark != before.isDark);
        const ThemePalette flipped = w.model.appearance().current();
        byTitle.value(QStringLiteral("Switch Theme"))->trigger();
        // Switch Theme moves to another theme of the same brightness, so the dark flag has to stay
        // while the ID changes. This needs at least two themes of the brightness in force.
        QCOMPARE(w.model.appearance().current().isDark, flipped.isDark);
        QVERIFY(w.model.appearance().current().id != flipped.id);
    }
};

// Creates the application object that widgets need and runs the private slots as tests, each
// together with its _data function where it has one. The include after it brings in the
// meta-object code, which a Q_OBJECT class defined in a source file needs.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
