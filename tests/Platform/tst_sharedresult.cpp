/*
 * Checks one result shared by many callers, each holding a future of its own. A future taken early
 * finishes when fulfil or fail is called, one taken later is finished from the start, and one
 * still waiting when the SharedResult is destroyed is cancelled.
 */
#include "Platform/SharedResult.h"

#include <QTest>

#include <stdexcept>

class TestSharedResult : public QObject {
    Q_OBJECT
private slots:
    void everyCallerWaitingForOneResultIsAnswered()
    {
        SharedResult<int> result;
        int answered = 0;
        // Each caller continues its own future, as two features asking for one store at start do.
        QFuture<void> first = result.future().then(QtFuture::Launch::Sync, [&](int v) { answered += v; });
        // The factor ten tells the callers apart: 2 and 20 make 22, and a caller left out or
        // answered twice would give another sum.
        QFuture<void> second = result.future().then(QtFuture::Launch::Sync, [&](int v) { answered += 10 * v; });
        QVERIFY(!result.isSettled());
        // The continuations are launched as Sync, so they run within this call and no event loop
        // is needed.
        result.fulfil(2);
        QVERIFY(first.isFinished() && second.isFinished());
        QCOMPARE(answered, 22);
        // Asked for once known: answered at once.
        QFuture<int> later = result.future();
        QVERIFY(later.isFinished());
        QCOMPARE(later.result(), 2);
    }

    void aFailureReachesEveryCallerWaitingAndLater()
    {
        SharedResult<int> result;
        QFuture<int> waiting = result.future();
        result.fail(std::make_exception_ptr(std::runtime_error("no calendar")));
        QVERIFY(waiting.isFinished());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waiting.result());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, result.future().result());
    }

    void callersStillWaitingWhenItGoesAreCancelled()
    {
        QFuture<int> waiting;
        {
            // The result goes out of scope unsettled, while the future outlives it.
            SharedResult<int> result;
            waiting = result.future();
        }
        QVERIFY(waiting.isCanceled());
    }
};

QTEST_GUILESS_MAIN(TestSharedResult)
#include "tst_sharedresult.moc"
