// Windows open by identifier, never twice: asking again brings the open one to the front.
#include "App/Core/SceneRegistry.h"
#include "UI/AppWindows.h"

#include <QPointer>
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
        QCOMPARE(main.size(), QSize(1400, 880));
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

    void anUnknownWindowIsNotMade()
    {
        AppWindows windows(m_scenes);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No window is registered"));
        QCOMPARE(windows.open("settings"), nullptr);
    }
};

QTEST_MAIN(TestAppWindows)
#include "tst_appwindows.moc"
