// The quit steps the features add run one after another, each waited for within its bound; one that fails
// or never ends is named in the log and the steps after it still run. The shown and start steps run in the
// order added, past a step that throws.
#include "App/Core/Lifecycle.h"
#include "Platform/Clock.h"

#include <QPromise>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;

class TestLifecycle : public QObject {
    Q_OBJECT

    struct Steps {
        // Members are built in this order and destroyed in reverse, so the clock is there before
        // the lifecycle that takes it and outlives it.
        ManualClock clock;
        Lifecycle lifecycle{clock};
        QStringList ran;
        QFuture<void> done;
        // The step keeps a pointer to this Steps, so the object must not be copied or moved once a
        // step is recorded. The name is copied, as the step runs after this call has returned.
        void record(const QString &name)
        {
            lifecycle.addQuitStep(name, [this, name] { ran << name; });
        }
    };

private Q_SLOTS:
    void quitStepsRunInOrderEachAfterTheFutureBeforeIt()
    {
        Steps s;
        QPromise<void> flushed;
        s.record("first");
        s.lifecycle.addQuitStep(
            "drain",
            [&] {
                s.ran << "drain started";
                flushed.start();
                return flushed.future();
            },
            5s);
        s.record("last");
        s.done = s.lifecycle.runQuitSteps();
        // Checked without the event loop having run: runQuitSteps() starts the first steps before
        // it returns, then holds "last" back until the drain's future ends.
        QCOMPARE(s.ran, (QStringList{"first", "drain started"}));
        QVERIFY(!s.done.isFinished());
        flushed.finish();
        // The end of a future may be noticed through the event loop, so this waits for it instead
        // of checking at once.
        QTRY_VERIFY(s.done.isFinished());
        QCOMPARE(s.ran, (QStringList{"first", "drain started", "last"}));
    }

    void aStepThatOutlastsItsBoundIsNamedAndTheRestRun()
    {
        Steps s;
        QPromise<void> never; // a helper that never answers
        s.lifecycle.addQuitStep(
            "stop the recorder",
            [&] {
                never.start();
                return never.future();
            },
            3s);
        s.record("after");
        s.done = s.lifecycle.runQuitSteps();
        // One millisecond short of the 3 s bound, so "after" must still be waiting.
        s.clock.advance(2999ms);
        QVERIFY(s.ran.isEmpty());
        // Has to come before the warning is logged; the test also fails if the message never
        // arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("quit step stop the recorder did not finish within 3000 ms"));
        s.clock.advance(1ms);
        // No event loop runs in between, so giving up on the step and running "after" both happen
        // inside advance().
        QCOMPARE(s.ran, QStringList{"after"});
        QVERIFY(s.done.isFinished());
        // Its late end changes nothing.
        never.finish();
        QCoreApplication::processEvents();
        QCOMPARE(s.ran, QStringList{"after"});
    }

    void aStepThatThrowsOrFailsItsFutureIsNamedAndTheRestRun_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("throws") << true;
        QTest::newRow("fails its future") << false;
    }
    void aStepThatThrowsOrFailsItsFutureIsNamedAndTheRestRun()
    {
        QFETCH(bool, throws);
        Steps s;
        QPromise<void> failing;
        s.record("before");
        s.lifecycle.addQuitStep(
            "helpers",
            [&]() -> QFuture<void> {
                // The step fails either during the call or later through its future, and both ways
                // must log the same line with the exception's text.
                if (throws)
                    throw std::runtime_error("helper gone");
                failing.start();
                return failing.future();
            },
            3s);
        s.record("after");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("quit step helpers failed; the quit goes on: helper gone"));
        s.done = s.lifecycle.runQuitSteps();
        if (!throws) {
            // Set before finish(), since a finished promise no longer takes an exception.
            failing.setException(std::make_exception_ptr(std::runtime_error("helper gone")));
            failing.finish();
        }
        QTRY_VERIFY(s.done.isFinished());
        QCOMPARE(s.ran, (QStringList{"before", "after"}));
    }

    void shownAndStartStepsRunInOrderPastOneThatThrows()
    {
        ManualClock clock;
        Lifecycle lifecycle(clock);
        QStringList ran;
        lifecycle.addShownStep("migration messages", [&] { ran << "messages"; });
        lifecycle.addStartStep("sample", [] { throw std::runtime_error("no room"); });
        lifecycle.addStartStep("rebuild", [&] { ran << "rebuild"; });
        lifecycle.runShownSteps();
        // Running the shown steps leaves the start steps alone: neither "rebuild" nor the warning
        // from "sample" has come yet.
        QCOMPARE(ran, QStringList{"messages"});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("start step sample failed"));
        lifecycle.runStartSteps();
        QCOMPARE(ran, (QStringList{"messages", "rebuild"}));
    }
};

QTEST_GUILESS_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
