// Every way of quitting runs one sequence: the editor's last typing, the pending save, the features' quit
// steps, and only then the word that the application may end. It is never cancelled and never hangs on the
// editor or a step.
#include "App/Core/Lifecycle.h"
#include "App/Shell/QuitSequence.h"
#include "Platform/Job.h"
#include "Support/ModelFixture.h"
#include "Platform/WorkPool.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;

class TestQuitSequence : public QObject {
    Q_OBJECT

    struct Small : SmallLibrary {
        Small() : SmallLibrary(QStringLiteral("Monday notes\n")) {}
    };

    struct Quitting : ModelFixture<Small> {
        QuitSequence quit;
        QStringList events;
        Quitting()
        {
            quit.setModel(&model);
            QObject::connect(&model.editor(), &EditorSession::quitting, [this] { events << "written"; });
            model.lifecycle().addQuitStep("hook 1", [this] { events << "hook 1"; });
            model.lifecycle().addQuitStep("hook 2", [this] { events << "hook 2"; });
            QObject::connect(&quit, &QuitSequence::mayEnd, [this] { events << "may end"; });
        }
    };

private Q_SLOTS:
    void aQuitBeforeTheWindowHasAModelEndsAtOnce()
    {
        QuitSequence quit;
        QStringList events;
        QObject::connect(&quit, &QuitSequence::mayEnd, [&] { events << "may end"; });
        quit.request();
        QCOMPARE(events, (QStringList{"may end"}));
        QCOMPARE(quit.state(), QuitSequence::State::done);
    }

    void typingTheEditorStillHeldIsOnDiskBeforeTheHooksRun()
    {
        Quitting q;
        q.model.editor().openPageByID("p1");
        q.page.type("Monday notes and the last words\n");
        q.quit.request();
        QTRY_COMPARE(q.quit.state(), QuitSequence::State::done);
        QCOMPARE(bodyOf(q.lib.p1), QString("Monday notes and the last words\n"));
        QCOMPARE(q.events, (QStringList{"written", "hook 1", "hook 2", "may end"}));
    }

    void anEditorThatNeverAnswersLetsTheQuitEndAfterTwoSecondsWithTheLastReceivedText()
    {
        Quitting q;
        q.model.editor().openPageByID("p1");
        q.page.postChange("Received before the quit\n");
        q.page.ready = false; // from now on the page answers nothing, the flush included
        q.quit.request();
        q.clock.advance(1999ms);
        QCOMPARE(q.quit.state(), QuitSequence::State::saving);
        q.clock.advance(1ms);
        QTRY_COMPARE(q.quit.state(), QuitSequence::State::done);
        QCOMPARE(bodyOf(q.lib.p1), QString("Received before the quit\n"));
        QCOMPARE(q.events.last(), QString("may end"));
    }

    // A signal, the window's close and the session manager can all ask while a quit runs: they join it.
    void laterRequestsJoinTheRunningQuitAndItEndsOnce()
    {
        Quitting q;
        q.model.editor().openPageByID("p1");
        q.page.ready = false;
        q.quit.request();
        q.quit.request();
        q.clock.advance(2s);
        QTRY_COMPARE(q.quit.state(), QuitSequence::State::done);
        q.quit.request();
        QCOMPARE(q.events.count("may end"), 1);
        QCOMPARE(q.events.count("hook 1"), 1);
    }

    // The session manager may end the process as soon as its save request returns.
    void theSessionsSaveRequestReturnsOnlyOnceTheTypingIsOnDisk()
    {
        Quitting q;
        q.model.editor().openPageByID("p1");
        q.page.postChange("Typed before the logout\n");
        q.page.ready = false;
        QTimer::singleShot(0, &q.quit, [&q] { q.clock.advance(2s); }); // the editor's time runs out
        q.quit.requestAndWait(60s);
        QCOMPARE(q.quit.state(), QuitSequence::State::done);
        QCOMPARE(bodyOf(q.lib.p1), QString("Typed before the logout\n"));
    }

    // An export writing its last file finishes that file before the other quit steps (the background
    // writers' drain) run and the application ends; one that ignores its cancellation holds the quit no longer than three seconds.
    void backgroundJobsAreCancelledAndTheirWorkWaitedForBeforeTheOtherSteps_data()
    {
        QTest::addColumn<bool>("workHeedsTheCancellation");
        QTest::newRow("work that stops") << true;
        QTest::newRow("work that goes on") << false;
    }

    void backgroundJobsAreCancelledAndTheirWorkWaitedForBeforeTheOtherSteps()
    {
        QFETCH(bool, workHeedsTheCancellation);
        Quitting q;
        QObject exporter;
        QSemaphore started, release;
        auto *job = new Job(q.model.jobs(), QStringLiteral("Exporting “Travel”"), &exporter);
        QObject::connect(job, &Job::finished, &exporter, [&q](Job::Outcome outcome) {
            q.events << (outcome == Job::Outcome::cancelled ? "job cancelled" : "job ended otherwise");
        });
        job->run([&](Job::Work &) {
            started.release();
            release.acquire();
        });
        started.acquire();
        q.quit.request();
        QCOMPARE(q.events.first(), QStringLiteral("job cancelled"));
        QTRY_VERIFY(q.events.contains("written"));
        QCoreApplication::processEvents();
        QCOMPARE(q.quit.state(), QuitSequence::State::saving);
        if (workHeedsTheCancellation) {
            release.release();
            QTRY_COMPARE(q.quit.state(), QuitSequence::State::done);
        } else {
            q.clock.advance(2999ms);
            QCoreApplication::processEvents();
            QCOMPARE(q.quit.state(), QuitSequence::State::saving);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("still running after 3000 ms"));
            q.clock.advance(1ms);
            QCOMPARE(q.quit.state(), QuitSequence::State::done);
            release.release();
        }
        QCOMPARE(q.events, (QStringList{"job cancelled", "written", "hook 1", "hook 2", "may end"}));
        workPool().waitForDone();
    }

    void aFailingStepDoesNotStopTheOthersOrTheQuit()
    {
        ModelFixture<Small> f;
        QuitSequence quit;
        quit.setModel(&f.model);
        QStringList events;
        // The jobs' end, the search index's drain and the OneNote run's stop are steps of their own; these come
        // after them.
        QCOMPARE(f.model.lifecycle().quitStepNames(),
                 (QStringList{"background jobs", "search index drain", "OneNote import"}));
        f.model.lifecycle().addQuitStep("recorder", [] { throw std::runtime_error("recorder gone"); });
        f.model.lifecycle().addQuitStep("second", [&] { events << "second step"; });
        QObject::connect(&quit, &QuitSequence::mayEnd, [&] { events << "may end"; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("quit step recorder failed.*recorder gone"));
        quit.request();
        QTRY_COMPARE(events, (QStringList{"second step", "may end"}));
    }
};

QTEST_GUILESS_MAIN(TestQuitSequence)
#include "tst_quitsequence.moc"
