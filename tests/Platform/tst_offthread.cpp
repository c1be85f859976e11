// Work on a pool hands its result back to its owner's thread only while the owner lives, however close to the
// owner's end the work finishes.
#include "Platform/Error.h"
#include "Platform/OffThread.h"
#include "Platform/WorkPool.h"

#include <QSemaphore>
#include <QtTest>

#include <atomic>

class TestOffThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theResultReachesTheOwnersThreadAndTheFutureCarriesWhatDoneMadeOfIt()
    {
        QObject owner;
        QThread *workThread = nullptr;
        QThread *doneThread = nullptr;
        QFuture<qsizetype> future = OffThread::run(
            &owner,
            [&] {
                workThread = QThread::currentThread();
                return QStringList{"a", "b", "c"};
            },
            [&](QStringList list) {
                doneThread = QThread::currentThread();
                return list.size();
            });
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(future.result(), 3);
        QVERIFY(workThread != QThread::currentThread());
        QCOMPARE(doneThread, QThread::currentThread());
    }

    void aFailureSkipsDoneAndFailsTheFutureWithTheErrorAsThrown()
    {
        QObject owner;
        bool doneRan = false;
        QString sentence;
        auto promise = std::make_shared<QPromise<int>>(); // finished on a pool thread below
        QFuture<void> failedWork = OffThread::run(
            &owner, []() -> int { throw VeltError(QStringLiteral("The export failed."), QStringLiteral("disk")); },
            [&](int) { doneRan = true; });
        failedWork.onFailed([&](const VeltError &error) { sentence = error.sentence(); });
        QFuture<void> failedFuture = OffThread::then(&owner, promise->future(), [&](int) { doneRan = true; });
        workPool().start([promise] {
            promise->start();
            promise->setException(std::make_exception_ptr(VeltError(QStringLiteral("The index is gone."))));
            promise->finish();
        });
        QTRY_VERIFY(failedWork.isFinished() && failedFuture.isFinished());
        QCOMPARE(sentence, QStringLiteral("The export failed."));
        QVERIFY_THROWS_EXCEPTION(VeltError, failedFuture.waitForFinished());
        QVERIFY(!doneRan);
    }

    // Before the guard, the pool thread checked the owner and posted to it after the owner had been freed.
    // The owner goes on its own thread right as the work returns, again and again, to meet that moment.
    void anOwnerDestroyedAsTheWorkEndsHearsNothing_data()
    {
        QTest::addColumn<bool>("throughAFuture");
        QTest::newRow("run") << false;
        QTest::newRow("then") << true;
    }

    void anOwnerDestroyedAsTheWorkEndsHearsNothing()
    {
        QFETCH(bool, throughAFuture);
        std::atomic<int> heard{0};
        QList<QFuture<void>> futures;
        QSemaphore go;
        QSemaphore returning;
        for (int i = 0; i < 2000; ++i) {
            auto *owner = new QObject;
            auto work = [&go, &returning] {
                go.acquire();
                returning.release();
                return QStringList{QStringLiteral("result")};
            };
            auto done = [&heard](const QStringList &) { ++heard; };
            if (throughAFuture) {
                auto promise = std::make_shared<QPromise<QStringList>>();
                promise->start();
                futures << OffThread::then(owner, promise->future(), done);
                workPool().start([promise, work]() mutable {
                    promise->addResult(work());
                    promise->finish();
                });
            } else {
                futures << OffThread::run(owner, work, done);
            }
            go.release();
            returning.acquire();
            delete owner;
        }
        workPool().waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(heard.load(), 0);
        for (const QFuture<void> &future : std::as_const(futures))
            QVERIFY(future.isCanceled());
    }

    // Qt's raster engine splits a tall fill over its shared pool and waits for it: long work of ours filling
    // every thread we have must leave that pool free, or each paint of the window waits for the work.
    void workFillingEveryThreadLeavesQtsSharedPoolFree()
    {
        QObject owner;
        QSemaphore started, release;
        const int threads = workPool().maxThreadCount();
        for (int i = 0; i < threads; ++i)
            OffThread::run(
                &owner,
                [&] {
                    started.release();
                    release.acquire();
                    return 0;
                },
                [](int) {});
        started.acquire(threads);
        QSemaphore painted;
        QThreadPool::globalInstance()->start([&painted] { painted.release(); });
        const bool free = painted.tryAcquire(1, 10000);
        release.release(threads);
        workPool().waitForDone();
        QVERIFY(free);
    }
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "tst_offthread.moc"
