// Closing the main window quits through the one quit path: the window stays, so the editor page can hand
// over its last typing, and goes only once everything is written.
#include "App/QuitSequence.h"
#include "UI/MainWindow.h"
#include "Support/ModelFixture.h"

#include <QtTest>

class TestMainWindowQuit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closingTheWindowWritesTheLastTypingBeforeItGoes()
    {
        ModelFixture<SmallLibrary> f;
        MainWindow window{f.model, nullptr};
        QuitSequence quit;
        quit.setModel(&f.model);
        QObject::connect(&window, &MainWindow::quitRequested, &quit, &QuitSequence::request);
        bool bodyWrittenWhenAllowed = false;
        QObject::connect(&quit, &QuitSequence::mayEnd, &window, [&] {
            bodyWrittenWhenAllowed = bodyOf(f.lib.p1) == QStringLiteral("The last words\n");
            window.closeForQuit();
        });
        window.show();
        f.model.editor().openPageByID("p1");
        f.page.type("The last words\n");

        window.close();
        QTRY_COMPARE(quit.state(), QuitSequence::State::done);
        QVERIFY(bodyWrittenWhenAllowed);
        QVERIFY(!window.isVisible());
    }

    void aSecondCloseWhileSavingDoesNotStartAnotherQuit()
    {
        ModelFixture<SmallLibrary> f;
        MainWindow window{f.model, nullptr};
        QuitSequence quit;
        quit.setModel(&f.model);
        QObject::connect(&window, &MainWindow::quitRequested, &quit, &QuitSequence::request);
        int ends = 0;
        QObject::connect(&quit, &QuitSequence::mayEnd, &window, [&] { ++ends; });
        window.show();
        f.model.editor().openPageByID("p1");
        f.page.ready = false; // the page holds the flush: the quit waits for it
        window.close();
        QVERIFY(window.isVisible());
        window.close();
        f.clock.advance(std::chrono::seconds(2));
        QTRY_COMPARE(quit.state(), QuitSequence::State::done);
        QCOMPARE(ends, 1);
        QVERIFY(window.isVisible()); // nobody let it go in this test
    }
};

QTEST_MAIN(TestMainWindowQuit)
#include "tst_mainwindowquit.moc"
