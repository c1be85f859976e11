// The Settings window as the user meets it: Ctrl+, opens one window, Escape and Ctrl+W close it, the tabs
// change from the keyboard, every control is reached by Tab and applies its change at once, and a pane a
// feature adds takes its place among the tabs.
#include "AI/Settings/AISettingsTexts.h"
#include "App/Core/AppSettings.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Core/FriendlyError.h"
#include "App/Search/SearchSettings.h"
#include "AI/Setup/AISetupState.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "UI/AI/ProviderSetupView.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/Settings/AppearancePane.h"
#include "UI/Settings/GeneralPane.h"
#include "UI/Settings/SettingsWindow.h"
#include "UI/SettingsPanes.h"
#include "UI/ThemedStyle.h"
#include "Support/FailingCalls.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

QStringList titles(const SettingsWindow &window)
{
    QStringList titles;
    for (int index = 0; index < window.tabs()->count(); ++index)
        titles << window.tabs()->tabText(index);
    return titles;
}

// The main window as the application builds it, shown and active, so that its chords work.
struct Window : ModelFixture<SmallLibrary> {
    BuiltWindow built{model, nullptr};
    Window()
    {
        built.window.resize(1000, 700);
        built.window.show();
    }
    SettingsWindow *settings() const
    {
        return qobject_cast<SettingsWindow *>(built.windows.window(SettingsScene::sceneID));
    }
    // The platform's window may be active before the application has heard of it.
    static bool isActive(QWidget *window)
    {
        return QTest::qWaitFor([window] { return window->isActiveWindow(); });
    }
    // Opens Settings from the main window's chord (the main window comes forward first, as a click on it would
    // bring it) and waits until Settings has the keyboard.
    SettingsWindow *open()
    {
        built.window.activateWindow();
        if (!isActive(&built.window))
            return nullptr;
        QTest::keyClick(&built.window, Qt::Key_Comma, Qt::ControlModifier);
        SettingsWindow *window = settings();
        return window && isActive(window) ? window : nullptr;
    }
    QStringList tabs() const { return titles(*settings()); }
};

template <class T>
T *named(QWidget *pane, const QString &text)
{
    for (T *widget : pane->findChildren<T *>()) {
        if constexpr (std::is_base_of_v<QAbstractButton, T>) {
            if (widget->text() == text)
                return widget;
        }
        if (widget->accessibleName() == text)
            return widget;
    }
    return nullptr;
}

// Panes A, B, C and D, each maker noting that it ran; `empty` names the ones whose maker makes nothing and
// `withheld` the ones whose feature says it has none to offer.
struct CountedPanes {
    SettingsPanes panes;
    QStringList made;
    CountedPanes(const QStringList &empty = {}, const QStringList &withheld = {})
    {
        int order = 0;
        for (const QString title : {"A", "B", "C", "D"}) {
            panes.add({order += 10, title, {},
                       [this, title, empty]() -> QWidget * {
                           made << title;
                           return empty.contains(title) ? nullptr : new QLabel(title);
                       },
                       [title, withheld] { return !withheld.contains(title); }});
        }
    }
};

// What has the keyboard, as a person hears it: the button's words or the control's accessible name.
QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return {};
    if (auto *button = qobject_cast<QAbstractButton *>(focus))
        return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
    return focus->accessibleName();
}

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QApplication::setStyle(new ThemedStyle); }

    void ctrlCommaOpensOneWindowThatEscapeAndCtrlWClose()
    {
        Window w;
        QPointer<SettingsWindow> first = w.open();
        QVERIFY(first);
        QCOMPARE(w.tabs(), (QStringList{"General", "Appearance", "AI", "Search", "Import"}));
        QCOMPARE(first->windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(first->tabs()->width(), SettingsWindow::contentWidth);

        // Pressed again from the main window, it brings the same window back.
        QCOMPARE(w.open(), first.data());

        QTest::keyClick(first->tabs()->tabBar(), Qt::Key_Escape);
        QTRY_VERIFY(!first);
        QPointer<SettingsWindow> second = w.open();
        QVERIFY(second);
        QTest::keyClick(second->tabs()->tabBar(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!second);
    }

    void theTabsChangeFromTheKeyboard()
    {
        Window w;
        SettingsWindow *window = w.open();
        QVERIFY(window);
        QTabWidget *tabs = window->tabs();
        QWidget *inside = named<QPushButton>(window->pane("General"), SettingsTexts::showTour);
        inside->setFocus();
        QTest::keyClick(inside, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::keyClick(tabs->tabBar(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 2);
        QTest::keyClick(tabs->tabBar(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 3);
        QTest::keyClick(tabs->tabBar(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 4);
        QTest::keyClick(tabs->tabBar(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        QTest::keyClick(tabs->tabBar(), Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 4);
    }

    void tabReachesEveryControlInReadingOrder_data()
    {
        using namespace SettingsTexts;
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("General") << 0
                                 << QStringList{openFolderName, changeName,    editorTextSize,
                                                showTour,       offerMeetings, alwaysSendCrashes};
        // The mode is one stop, at the chosen segment, as radio buttons are.
        QTest::newRow("Appearance") << 1 << QStringList{mode + " " + modeSystem, darkTheme, lightTheme};
        QTest::newRow("Search") << 3 << QStringList{semanticSearch, ocr, rebuildIndex, rereadAttachments};
    }
    void tabReachesEveryControlInReadingOrder()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, order);
        Window w;
        SettingsWindow *window = w.open();
        QVERIFY(window);
        window->tabs()->setCurrentIndex(tab);
        // The pane comes in the next event, before any key the user could press.
        QTRY_VERIFY(qobject_cast<QScrollArea *>(window->tabs()->currentWidget())->widget());
        window->tabs()->tabBar()->setFocus();
        QStringList reached;
        for (qsizetype press = 0; press < order.size(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << focusName();
        }
        QCOMPARE(reached, order);
    }

    void theKeyboardAloneChangesTheSettingsAtOnce()
    {
        Window w;
        SettingsWindow *window = w.open();
        QVERIFY(window);
        Prefs &prefs = *w.lib.prefs;

        auto *size = named<QSlider>(window->pane("General"), SettingsTexts::editorTextSize);
        size->setFocus();
        QTest::keyClick(size, Qt::Key_Right);
        QCOMPARE(prefs.number(QStringLiteral("editorFontScale")), 1.05);

        window->tabs()->setCurrentIndex(1);
        QWidget *appearance = window->pane("Appearance");
        auto *system = named<QAbstractButton>(appearance, SettingsTexts::modeSystem);
        QVERIFY(system->isChecked());
        system->setFocus();
        QTest::keyClick(system, Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QVERIFY(named<QAbstractButton>(appearance, SettingsTexts::modeDark)->isChecked());
        QCOMPARE(prefs.string(QStringLiteral("theme.mode")), QStringLiteral("dark"));

        window->tabs()->setCurrentIndex(3);
        auto *ocr = named<QCheckBox>(window->pane("Search"), SettingsTexts::ocr);
        ocr->setFocus();
        QTest::keyClick(ocr, Qt::Key_Space);
        QCOMPARE(SearchSettings::ocr.stored(prefs), false);
        QVERIFY(window->isVisible());
    }

    void thePalettePickersShowWhatIsStoredAndWriteWhatIsChosen()
    {
        Window w;
        w.model.appearance().setDarkThemeID(QStringLiteral("neon")); // a palette this version does not know
        SettingsWindow *window = w.open();
        QVERIFY(window);
        window->tabs()->setCurrentIndex(1);
        QWidget *pane = window->pane("Appearance");
        auto *dark = named<ThemePicker>(pane, SettingsTexts::darkTheme);
        auto *light = named<ThemePicker>(pane, SettingsTexts::lightTheme);
        QCOMPARE(dark->currentIndex(), -1);
        QCOMPARE(light->currentText(), QStringLiteral("Graphite"));
        QCOMPARE(w.model.appearance().current().name, QStringLiteral("Graphite"));

        light->setFocus();
        QTest::keyClick(light, Qt::Key_Down);
        QCOMPARE(w.lib.prefs->string(QStringLiteral("theme.light")), QStringLiteral("paper"));
        QCOMPARE(dark->currentIndex(), -1);
        QCOMPARE(w.lib.prefs->string(QStringLiteral("theme.dark")), QStringLiteral("neon"));

        // A change made elsewhere shows at once.
        w.model.appearance().setMode(ThemeMode::light);
        QVERIFY(named<QAbstractButton>(pane, SettingsTexts::modeLight)->isChecked());
        w.model.appearance().setDarkThemeID(QStringLiteral("espresso"));
        QCOMPARE(dark->currentText(), QStringLiteral("Espresso & Amber"));
    }

    void aRefusedLibraryFolderIsSaidUnderItsRow()
    {
        Window w;
        SettingsWindow *window = w.open();
        QVERIFY(window);
        auto *general = qobject_cast<GeneralPane *>(window->pane("General"));
        auto *problem = general->findChild<QLabel *>(QStringLiteral("libraryProblem"));
        const QString shared = w.lib.dir.filePath(QStringLiteral("Shared"));
        QVERIFY(QDir().mkpath(shared));
        std::optional<QString> answer;
        general->setFolderChooser([&](QWidget *) { return answer; });
        QPushButton *change = named<QPushButton>(general, SettingsTexts::changeName);

        change->click(); // cancelled
        QVERIFY(problem->isHidden());
        QVERIFY(!w.model.messages().statusMessage());

        answer = shared;
        {
            FailingCalls calls;
            calls.accessError = EROFS;
            FileOps::ScopedCalls scoped(calls);
            change->click();
        }
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), FriendlyError::forErrorNumber(EROFS, shared));
        QVERIFY(AppSettings::storedLibraryRoot.read(*w.lib.prefs) != shared);

        change->click();
        QVERIFY(problem->isHidden());
        QCOMPARE(AppSettings::storedLibraryRoot.read(*w.lib.prefs), shared);
    }

    void aFeaturesPaneTakesItsPlaceAmongTheTabs()
    {
        Window w;
        w.built.host.addSettingsPane(50, QStringLiteral("Import"), [] { return new QLabel(QStringLiteral("import")); });
        w.built.host.addSettingsPane(30, QStringLiteral("AI"), [] { return new QLabel(QStringLiteral("first")); });
        w.built.host.addSettingsPane(30, QStringLiteral("AI"), [] { return new QLabel(QStringLiteral("second")); });
        SettingsWindow *window = w.open();
        QVERIFY(window);
        QCOMPARE(w.tabs(), (QStringList{"General", "Appearance", "AI", "Search", "Import"}));
        QCOMPARE(qobject_cast<QLabel *>(window->pane("AI"))->text(), QStringLiteral("second"));
    }

    // The connect card's "Connect Another AI…" opens the window that walks the user through it, at the choice
    // of options, and leaves Settings closed.
    void theConnectCardsButtonOpensTheConnectWindowNotSettings()
    {
        Window w;
        auto *panel = w.built.window.findChild<ClaudePanel *>();
        QVERIFY(panel);
        panel->setupView()->connectButton()->click();
        QPointer<QWidget> connect = w.built.windows.window(QStringLiteral("connect-ai"));
        QVERIFY(connect);
        QVERIFY(connect->isVisible());
        QVERIFY(!w.settings());
        QVERIFY(!AISetupState::openToChoices);
        connect->close();
        QTRY_VERIFY(!connect);
    }

    void theShownPaneIsMadeFirstAndTheOthersOneEventEachAfterIt()
    {
        CountedPanes counted;
        SettingsWindow window(counted.panes);
        QVERIFY(counted.made.isEmpty());
        QCOMPARE(titles(window), (QStringList{"A", "B", "C", "D"}));
        window.show();
        // Each pass over the posted events makes one pane more.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counted.made, QStringList{"A"});
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counted.made, (QStringList{"A", "B"}));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counted.made, (QStringList{"A", "B", "C"}));
        QTRY_COMPARE(counted.made, (QStringList{"A", "B", "C", "D"}));
        QCoreApplication::processEvents();
        QCOMPARE(counted.made.size(), 4);
        for (const QString title : {"A", "B", "C", "D"})
            QCOMPARE(qobject_cast<QLabel *>(window.pane(title))->text(), title);
    }

    void aTabChosenBeforeItsPaneCameMakesItThen()
    {
        CountedPanes counted;
        SettingsWindow window(counted.panes);
        window.show();
        // Opened and turned to another tab at once, as the AI's connect card does: the first tab's pane waits.
        QVERIFY(window.showTab("C"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counted.made, QStringList{"C"});
        QCOMPARE(window.tabs()->currentWidget()->findChild<QLabel *>()->text(), "C");
        // Chosen later, among the others still to come, a tab's pane is the next made.
        window.tabs()->setCurrentIndex(3);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counted.made, (QStringList{"C", "D"}));
        QCOMPARE(qobject_cast<QLabel *>(window.pane("B"))->text(), "B");
        QTRY_COMPARE(counted.made, (QStringList{"C", "D", "B", "A"}));
        QCOMPARE(window.tabs()->currentIndex(), 3);
    }

    void aPaneWithNothingToShowHasNoTab_data()
    {
        QTest::addColumn<QStringList>("empty");
        QTest::addColumn<QStringList>("withheld");
        QTest::addColumn<QStringList>("tabs");
        QTest::newRow("none offered by its feature") << QStringList{} << QStringList{"A", "C"} << QStringList{"B", "D"};
        QTest::newRow("the first made nothing") << QStringList{"A"} << QStringList{} << QStringList{"B", "C", "D"};
        QTest::newRow("the first two made nothing") << QStringList{"A", "B"} << QStringList{} << QStringList{"C", "D"};
        QTest::newRow("a later one made nothing") << QStringList{"C"} << QStringList{} << QStringList{"A", "B", "D"};
        QTest::newRow("all made nothing") << QStringList{"A", "B", "C", "D"} << QStringList{} << QStringList{};
    }
    void aPaneWithNothingToShowHasNoTab()
    {
        QFETCH(QStringList, empty);
        QFETCH(QStringList, withheld);
        QFETCH(QStringList, tabs);
        CountedPanes counted(empty, withheld);
        SettingsWindow window(counted.panes);
        window.show();
        QTRY_COMPARE(titles(window), tabs);
        // The tab shown once the panes came is one with its pane.
        if (!tabs.isEmpty())
            QCOMPARE(window.tabs()->tabText(window.tabs()->currentIndex()), tabs.first());
        QTRY_COMPARE(counted.made.size(), 4 - withheld.size());
        for (const QString &title : withheld)
            QVERIFY(!counted.made.contains(title));
        for (const QString &title : tabs)
            QCOMPARE(qobject_cast<QLabel *>(window.pane(title))->text(), title);
    }

    // Whichever tab shows, the window keeps one size within the screen, and a pane taller than it scrolls.
    void everyTabKeepsOneSizeWithinTheScreenAndScrollsBeyondIt()
    {
        Window w;
        SettingsWindow *window = w.open();
        QVERIFY(window);
        const int room = window->screen()->availableGeometry().height();
        const QSize size = window->size();
        QCOMPARE(size.width(), SettingsWindow::contentWidth + 2 * SettingsWindow::margin);
        QVERIFY(size.height() <= room);
        for (int index = 0; index < window->tabs()->count(); ++index) {
            window->tabs()->setCurrentIndex(index);
            auto *scroll = qobject_cast<QScrollArea *>(window->tabs()->currentWidget());
            QTRY_VERIFY(scroll->widget());
            QCoreApplication::processEvents();
            QCOMPARE(window->size(), size);
            // Everything of the pane can be reached: in the window, or by scrolling.
            QTRY_VERIFY(scroll->viewport()->height() + scroll->verticalScrollBar()->maximum() >=
                        scroll->widget()->minimumSizeHint().height());
        }
    }

    // It opens over the main window, centred on it as far as the screen allows, not wherever the desktop puts a
    // window with no place.
    void itOpensOverTheMainWindow()
    {
        Window w;
        w.built.window.move(0, 50);
        SettingsWindow *window = w.open();
        QVERIFY(window);
        const QRect main = w.built.window.frameGeometry();
        const QRect settings = window->frameGeometry();
        QVERIFY(main.contains(settings.center()));
        // Within the frame the window manager draws around it.
        QVERIFY(qAbs(settings.center().y() - main.center().y()) <= 2);
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
