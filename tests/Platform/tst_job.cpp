// A job ends exactly once, whichever way it ends, and no report of its work lands after that; the registry
// knows which job the status line follows and when every job's work is over.
#include "Platform/Clock.h"
#include "Platform/Job.h"
#include "Platform/JobRegistry.h"
#include "Platform/WorkPool.h"

#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

// How a row of the table test brings its job to an end. Four of the six endings expect
// Job::Outcome::cancelled; they differ in who cancels and in whether the work has already begun.
enum class Ending { done, failed, cancelledBeforeStart, cancelledMidway, ownerDestroyed, quit };
// Lets a QVariant carry the enum, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(Ending)

class TestJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void finishedFiresOnceWithHowTheJobEnded_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<Job::Outcome>("outcome");
        QTest::addColumn<bool>("workRuns");
        QTest::addColumn<QStringList>("partials");
        const QStringList reported{QStringLiteral("page 1")};
        QTest::newRow("done") << Ending::done << Job::Outcome::done << true << reported;
        QTest::newRow("failed") << Ending::failed << Job::Outcome::failed << true << reported;
        // The only row where the work must not run at all: the cancel comes while the job still
        // waits for the pool's thread.
        QTest::newRow("cancelled before start") << Ending::cancelledBeforeStart << Job::Outcome::cancelled << false << QStringList();
        // The work does report “page 1” here, but after the cancel, so the report must be dropped
        // and the list stays empty. The next two rows expect the same.
        QTest::newRow("cancelled mid-way") << Ending::cancelledMidway << Job::Outcome::cancelled << true << QStringList();
        QTest::newRow("owner destroyed") << Ending::ownerDestroyed << Job::Outcome::cancelled << true << QStringList();
        QTest::newRow("quit") << Ending::quit << Job::Outcome::cancelled << true << QStringList();
    }

    void finishedFiresOnceWithHowTheJobEnded()
    {
        QFETCH(Ending, ending);
        QFETCH(Job::Outcome, outcome);
        QFETCH(bool, workRuns);
        QFETCH(QStringList, partials);

        ManualClock clock;
        JobRegistry registry(clock);
        QThreadPool pool;
        // With a single thread, one blocking task is enough to keep the job's work queued.
        pool.setMaxThreadCount(1);
        QSemaphore releasePool, workStarted, releaseWork;
        // The pool's one thread is held, so that the job's work waits for it.
        pool.start([&releasePool] { releasePool.acquire(); });

        // The owner is apart from the listener so that it can be destroyed mid-work while the
        // listener still hears how the job ended.
        auto owner = std::make_unique<QObject>();
        QObject listener;
        auto *job = new Job(registry, QStringLiteral("Exporting “Travel”"), owner.get());
        QPointer<Job> alive(job);
        QList<Job::Outcome> outcomes;
        std::optional<VeltError> error;
        // The outcomes go into a list, not a flag, so that a second finished would show as a
        // second entry. The error is read inside the slot because the job deletes itself
        // afterwards.
        connect(job, &Job::finished, &listener, [&, job](Job::Outcome ended) {
            outcomes << ended;
            error = job->error();
        });
        QStringList heard;
        job->onPartial<QString>(&listener, [&heard](const QString &partial) { heard << partial; });
        std::atomic<bool> workRan{false};
        job->run(
            [&, ending](Job::Work &work) {
                // The work says that it has started, then blocks until the test has done its part.
                // Whatever it reports therefore comes after the cancel, the owner's end or the
                // quit.
                workRan = true;
                workStarted.release();
                releaseWork.acquire();
                work.addPartial(QStringLiteral("page 1"));
                work.setProgress({0.5, QStringLiteral("Exporting 1 of 2 pages…")});
                if (work.isCancelled())
                    return;
                if (ending == Ending::failed)
                    throw VeltError(QStringLiteral("“Travel” could not be exported: the disk is full."),
                                    QStringLiteral("write /tmp/x.md: errno 28"));
            },
            pool);

        QFuture<void> allEnded;
        if (ending == Ending::cancelledBeforeStart) {
            job->cancel();
            // Cancelling again must not add a second outcome.
            job->cancel();
        }
        // Released only after the early cancel, so in that row the work cannot have started before
        // it.
        releasePool.release();
        // Work cancelled before its start never releases workStarted, so waiting for it would
        // block for ever.
        if (ending != Ending::cancelledBeforeStart) {
            workStarted.acquire();
            if (ending == Ending::cancelledMidway) {
                job->cancel();
                job->cancel();
            } else if (ending == Ending::ownerDestroyed) {
                owner.reset();
            } else if (ending == Ending::quit) {
                registry.cancelAll();
                // The bound runs on the manual clock, which this test doesn't advance: only the
                // end of the work can finish this future.
                allEnded = registry.whenAllEnded(3s);
                QVERIFY(!allEnded.isFinished()); // the work still runs
            }
            releaseWork.release();
        }
        // The order matters: first the work returns, then the event loop runs until the job is
        // gone, then events still posted are delivered. A report arriving too late would by now be
        // in the lists compared below.
        pool.waitForDone();
        QTRY_VERIFY(!alive); // it deletes itself once it has ended
        QCoreApplication::sendPostedEvents();

        QCOMPARE(outcomes, QList<Job::Outcome>{outcome});
        QCOMPARE(workRan.load(), workRuns);
        QCOMPARE(heard, partials);
        QCOMPARE(error.has_value(), outcome == Job::Outcome::failed);
        if (error) {
            QCOMPARE(error->sentence(), QStringLiteral("“Travel” could not be exported: the disk is full."));
            QCOMPARE(error->details(), QStringLiteral("write /tmp/x.md: errno 28"));
        }
        QCOMPARE(registry.foremost(), nullptr);
        // The future from the quit was pending while the work ran and must finish now that it has
        // returned.
        if (ending == Ending::quit)
            QTRY_VERIFY(allEnded.isFinished());
        // With no work left, a new wait is over as soon as it is asked for.
        QVERIFY(registry.whenAllEnded(3s).isFinished());
    }

    void everyPartialOfAWorkReportingAsFastAsItCanArrivesInOrder()
    {
        // The window's thread takes the reports without waiting for the lock the work leaves them under; they
        // must still all come, in order, before the job ends.
        ManualClock clock;
        JobRegistry registry(clock);
        QThreadPool pool;
        QObject listener;
        auto *job = new Job(registry, QStringLiteral("Importing"), &listener);
        QList<int> heard;
        job->onPartial<int>(&listener, [&heard](int partial) { heard << partial; });
        bool ended = false;
        connect(job, &Job::finished, &listener, [&ended] { ended = true; });
        // Being constexpr, it can be read in the work's lambda without being captured.
        constexpr int kReports = 20000;
        job->run(
            [](Job::Work &work) {
                for (int i = 0; i < kReports; ++i) {
                    // Partials and progress alternate, so both kinds of report compete for the
                    // window's thread.
                    work.addPartial(i);
                    work.setProgress({double(i) / kReports, {}});
                }
            },
            pool);
        // The limit is 30 seconds, well above Qt's default, because 20000 reports may take a
        // while. The partials are counted once finished has come, so one missing at that point
        // fails the test.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QCOMPARE(heard.size(), kReports);
        for (int i = 0; i < kReports; ++i)
            QCOMPARE(heard.at(i), i);
    }

    void anExceptionOtherThanAVeltErrorFailsTheJobWithASentence()
    {
        ManualClock clock;
        JobRegistry registry(clock);
        QObject owner;
        auto *job = new Job(registry, QStringLiteral("Importing “Notes.zip”"), &owner);
        std::optional<VeltError> error;
        connect(job, &Job::finished, &owner, [&error, job] { error = job->error(); });
        // The job's title begins the sentence and what() becomes the details: “bad entry” here.
        job->run([](Job::Work &) { throw std::runtime_error("bad entry"); });
        QTRY_VERIFY(error.has_value());
        QCOMPARE(error->sentence(), QStringLiteral("Importing “Notes.zip” stopped unexpectedly."));
        QCOMPARE(error->details(), QStringLiteral("bad entry"));
    }

    // Work that ignores its cancellation must not hold a quit for ever.
    void aWaitForTheEndGivesUpOnceItsBoundHasPassed()
    {
        ManualClock clock;
        JobRegistry registry(clock);
        QObject owner;
        QSemaphore started, release;
        auto *job = new Job(registry, QStringLiteral("Transcribing"), &owner);
        job->run([&](Job::Work &) {
            started.release();
            release.acquire();
        });
        // Makes sure that the cancel meets work already running, not work still queued.
        started.acquire();
        registry.cancelAll();
        QFuture<void> ended = registry.whenAllEnded(3s);
        // One millisecond short of the 3000 allowed, the wait must still be pending; the next
        // advance reaches the bound exactly.
        clock.advance(2999ms);
        QVERIFY(!ended.isFinished());
        // Must be set up before the advance that causes the warning. The test also fails if the
        // warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("still running after 3000 ms"));
        clock.advance(1ms);
        QVERIFY(ended.isFinished());
        // The work holds references to the semaphores on this stack, so it has to return before
        // the test does.
        release.release();
        workPool().waitForDone();
    }

    void theForemostJobIsTheLatestMadeThatReportsProgress()
    {
        ManualClock clock;
        JobRegistry registry(clock);
        QObject owner;
        int told = 0;
        connect(&registry, &JobRegistry::foremostChanged, &owner, [&told] { ++told; });
        auto *exporting = new Job(registry, QStringLiteral("Exporting “Travel”"), &owner);
        auto *streaming = new Job(registry, QStringLiteral("Summarising"), &owner);
        auto *importing = new Job(registry, QStringLiteral("Importing “Notes.zip”"), &owner);
        QCOMPARE(registry.foremost(), nullptr);
        // Until now three jobs existed and none was foremost: a job counts only once it has
        // reported progress.
        exporting->setProgress({0.25, {}});
        importing->setProgress({std::nullopt, QStringLiteral("Importing 3 of 40 notes…")});
        QCOMPARE(registry.foremost(), importing);
        QCOMPARE(importing->statusText(), QStringLiteral("Importing 3 of 40 notes…"));
        importing->succeed();
        // The stream never reported progress: the export shows again.
        QCOMPARE(registry.foremost(), exporting);
        // Progress without a text shows the title with the fraction as a percentage, 0.25 as 25%.
        // The import's own text was shown as given.
        QCOMPARE(exporting->statusText(), QStringLiteral("Exporting “Travel” (25%)"));
        // Three changes: the export appears, the later import takes over, and the export returns
        // when the import succeeds.
        QCOMPARE(told, 3);
        streaming->cancel();
        // The stream was never foremost, so its end tells nobody anything.
        QCOMPARE(told, 3);
    }
};

// Runs with a QCoreApplication: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
