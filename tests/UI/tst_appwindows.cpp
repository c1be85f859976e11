// Windows open by identifier, never twice: asking again brings the open one to the front.
#include "App/Core/SceneRegistry.h"
#include "UI/AppWindows.h"

#include <QDialog>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

class TestAppWindows : public QObject {
    Q_OBJECT
    SceneRegistry m_scenes;

private Q_SLOTS:
    void initTestCase()
    {
        m_scenes.add({"main", "Velt", {1400, 880}, {910, 560}});
        m_scenes.add({"onboarding", "Getting Started", {880, 680}, {}});
    }

    void askingForAnOpenWindowBringsTheSameOneBack()
    {
        AppWindows windows(m_scenes);
        int made = 0;
        windows.registerWindow("onboarding", [&] {
            ++made;
            auto *window = new QWidget;
            window->setAttribute(Qt::WA_DeleteOnClose);
            return window;
        });
        QPointer<QWidget> first = windows.open("onboarding");
        QVERIFY(first);
        QCOMPARE(first->windowTitle(), QString("Getting Started"));
        QCOMPARE(first->size(), QSize(880, 680));
        first->showMinimized();
        QCOMPARE(windows.open("onboarding"), first.data());
        QCOMPARE(made, 1);
        QVERIFY(first->isVisible());
        QVERIFY(!first->isMinimized());

        // A window the user closed is made anew the next time.
        first->close();
        QTRY_VERIFY(!first);
        QPointer<QWidget> second = windows.open("onboarding");
        QVERIFY(second);
        QCOMPARE(made, 2);
        delete second.data();
    }

    void theMainWindowKeepsItsLeastSize()
    {
        AppWindows windows(m_scenes);
        QWidget main;
        windows.adopt("main", &main);
        QCOMPARE(main.windowTitle(), QString("Velt"));
        QCOMPARE(main.minimumSize(), QSize(910, 560));
        QCOMPARE(main.size(), AppWindows::fitted({1400, 880}, {910, 560}, main.screen()->availableGeometry().size()));
    }

    void theMainWindowFitsTheScreenItOpensOn_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("size");
        QTest::newRow("large screen: as asked") << QSize(1920, 1050) << QSize(1400, 880);
        QTest::newRow("laptop: within the screen, frame and all") << QSize(1366, 740) << QSize(1366, 692);
        QTest::newRow("small screen: never below the least size") << QSize(800, 600) << QSize(910, 560);
    }
    void theMainWindowFitsTheScreenItOpensOn()
    {
        QFETCH(QSize, room);
        QFETCH(QSize, size);
        QCOMPARE(AppWindows::fitted({1400, 880}, {910, 560}, room), size);
    }

    void aFeaturesCommandOpensItsWindowThroughTheScenes()
    {
        AppWindows windows(m_scenes);
        windows.registerWindow("onboarding", [] { return new QWidget; });
        m_scenes.open("onboarding");
        std::unique_ptr<QWidget> window(windows.window("onboarding"));
        QVERIFY(window);
        QVERIFY(window->isVisible());
    }

    // A window made anew opens centred over the window it belongs to: its parent's, else the one the user was in.
    void aNewWindowOpensCentredOverItsOwnWindow_data()
    {
        QTest::addColumn<bool>("hasParent");
        QTest::newRow("over its parent") << true;
        QTest::newRow("over the active window") << false;
    }
    void aNewWindowOpensCentredOverItsOwnWindow()
    {
        QFETCH(bool, hasParent);
        AppWindows windows(m_scenes);
        QWidget main;
        main.setGeometry(120, 90, 560, 420);
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        windows.registerWindow("onboarding", [&] {
            auto *window = hasParent ? new QWidget(&main, Qt::Window) : new QWidget;
            window->setMinimumSize(300, 200);
            window->setMaximumSize(300, 200);
            return window;
        });
        std::unique_ptr<QWidget> window(windows.open("onboarding"));
        QVERIFY(window);
        // Within the frame the window manager draws around it.
        QVERIFY((window->frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 4);
        // Brought back later, it stays where the user left it.
        window->move(10, 20);
        window->hide();
        windows.open("onboarding");
        QCOMPARE(window->pos(), QPoint(10, 20));
    }

    // On a laptop's 1366×768 screen every window lies within the screen, title bar and all, centred over the
    // main window wherever the screen leaves room for that.
    void aWindowLiesWithinTheScreenCentredOverTheMainWindow_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QRect>("room");
        QTest::addColumn<QPoint>("place");
        const QRect laptop(0, 0, 1366, 768);
        QTest::newRow("Getting Started over the main window") << QSize(880, 710) << QRect(100, 20, 1000, 700) << laptop
                                                              << QPoint(160, 15);
        QTest::newRow("main window past the right edge: kept on the screen")
            << QSize(880, 710) << QRect(900, 100, 900, 600) << laptop << QPoint(486, 45);
        QTest::newRow("below a top panel") << QSize(600, 508) << QRect(0, -200, 1366, 700) << QRect(0, 32, 1366, 736)
                                           << QPoint(383, 32);
        QTest::newRow("taller than the screen: the title bar stays on it")
            << QSize(880, 800) << laptop << laptop << QPoint(243, 0);
    }
    void aWindowLiesWithinTheScreenCentredOverTheMainWindow()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, over);
        QFETCH(QRect, room);
        QFETCH(QPoint, place);
        QCOMPARE(AppWindows::placed(frame, over, room), place);
    }

    // The first window of a start opens before the main window is active: over the main window all the same,
    // and no larger than the screen has room for.
    void aWindowOpenedWithNothingActiveGoesOverTheMainWindowWithinTheScreen()
    {
        AppWindows windows(m_scenes);
        QWidget main;
        windows.adopt("main", &main);
        main.setGeometry(60, 50, 560, 420);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // As under a window manager that has not handed the new main window the keyboard yet.
        QApplication::setActiveWindow(nullptr);
        QCOMPARE(QApplication::activeWindow(), nullptr);
        windows.registerWindow("onboarding", [] { return new QWidget; });
        std::unique_ptr<QWidget> window(windows.open("onboarding"));
        QVERIFY(window);
        const QRect room = main.screen()->availableGeometry();
        QVERIFY(room.contains(window->frameGeometry()));
        QCOMPARE(window->pos(), AppWindows::placed(window->frameGeometry().size(), main.frameGeometry(), room));
    }

    // A sheet whose size comes from its content gets that size before it is placed, so it is centred as shown.
    void aWindowSizedByItsContentIsCentredAtThatSize()
    {
        QWidget main;
        main.setGeometry(60, 50, 560, 420);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QDialog sheet(&main);
        auto *content = new QWidget(&sheet);
        content->setFixedSize(300, 200);
        auto *column = new QVBoxLayout(&sheet);
        column->addWidget(content);
        AppWindows::placeOver(&sheet, &main);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.size(), sheet.sizeHint());
        QVERIFY((sheet.frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 4);
    }

    void anUnknownWindowIsNotMade()
    {
        AppWindows windows(m_scenes);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No window is registered"));
        QCOMPARE(windows.open("settings"), nullptr);
    }
};

QTEST_MAIN(TestAppWindows)
#include "tst_appwindows.moc"
