// Closing the main window quits through the one quit path: the window stays, so the editor page can hand
// over its last typing, and goes only once everything is written.
#include "App/Shell/QuitSequence.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "UI/MainWindow.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"

#include <QtTest>

class TestMainWindowQuit : public QObject {
    Q_OBJECT

    // The window and the quit wired as the application wires them, with page p1 open.
    struct Closing : ModelFixture<SmallLibrary> {
        BuiltWindow built{model, nullptr};
        MainWindow &window = built.window;
        QuitSequence quit;
        Closing()
        {
            quit.setModel(&model);
            QObject::connect(&window, &MainWindow::quitRequested, &quit, &QuitSequence::request);
            window.show();
            model.editor().openPageByID("p1");
        }
    };

private Q_SLOTS:
    void closingTheWindowWritesTheLastTypingBeforeItGoes()
    {
        Closing f;
        MainWindow &window = f.window;
        QuitSequence &quit = f.quit;
        bool bodyWrittenWhenAllowed = false;
        QObject::connect(&quit, &QuitSequence::mayEnd, &window, [&] {
            bodyWrittenWhenAllowed = bodyOf(f.lib.p1) == QStringLiteral("The last words\n");
            window.closeForQuit();
        });
        f.page.type("The last words\n");

        window.close();
        QTRY_COMPARE(quit.state(), QuitSequence::State::done);
        QVERIFY(bodyWrittenWhenAllowed);
        QVERIFY(!window.isVisible());
    }

    void aSecondCloseWhileSavingDoesNotStartAnotherQuit()
    {
        Closing f;
        MainWindow &window = f.window;
        QuitSequence &quit = f.quit;
        int ends = 0;
        QObject::connect(&quit, &QuitSequence::mayEnd, &window, [&] { ++ends; });
        f.page.ready = false; // the page holds the flush: the quit waits for it
        window.close();
        QVERIFY(window.isVisible());
        window.close();
        f.clock.advance(std::chrono::seconds(2));
        QTRY_COMPARE(quit.state(), QuitSequence::State::done);
        QCOMPARE(ends, 1);
        QVERIFY(window.isVisible()); // nobody let it go in this test
    }

    // Whichever of the application's windows has the keyboard, Ctrl+Q quits, through the same path.
    void ctrlQQuitsFromEveryWindowOfTheApplication_data()
    {
        QTest::addColumn<QString>("windowID"); // empty: the main window
        QTest::newRow("the main window") << QString();
        QTest::newRow("Settings") << SettingsScene::sceneID;
        QTest::newRow("Bring Your Notes") << QStringLiteral("bring-notes");
    }
    void ctrlQQuitsFromEveryWindowOfTheApplication()
    {
        QFETCH(QString, windowID);
        Closing f;
        QObject::connect(&f.quit, &QuitSequence::mayEnd, &f.window, [&f] { f.window.closeForQuit(); });
        QPointer<QWidget> window = windowID.isEmpty() ? &f.window : f.built.host.openWindow(windowID);
        QVERIFY(window);
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window.data());
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(f.quit.state(), QuitSequence::State::done);
        QVERIFY(!f.window.isVisible());
        if (window != &f.window)
            delete window.data();
    }
};

QTEST_MAIN(TestMainWindowQuit)
#include "tst_mainwindowquit.moc"
