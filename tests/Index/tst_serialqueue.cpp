/*
 * Tests SerialQueue's order and threading: async() items run one at a time in the order queued,
 * and sync() waits its turn, hands back a result or an exception, and runs at once when called
 * from inside an item. Promises act as gates that keep the queue busy while more work is lined up
 * behind it.
 */
#include "Index/SerialQueue.h"

#include <QTest>

#include <future>

class TestSerialQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemsRunOneAfterAnotherInTheOrderQueued()
    {
        SerialQueue queue(QStringLiteral("test"));
        std::promise<void> gate;
        std::vector<int> order;
        queue.async([future = gate.get_future().share()] { future.wait(); });
        for (int i = 0; i < 50; ++i)
            queue.async([&order, i] { order.push_back(i); });
        // The queue is busy, so this one waits its turn behind all fifty.
        std::thread releaser([&] { gate.set_value(); });
        // sync() blocks this thread until the gate opens, which is why another thread opens it.
        // The size is read on the queue, after the fifty appends.
        const size_t seen = queue.sync([&] { return order.size(); });
        releaser.join();
        QCOMPARE(seen, size_t(50));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(order[size_t(i)], i);
    }

    void aSynchronousCallFromInsideAnItemRunsAtOnce()
    {
        SerialQueue queue(QStringLiteral("test"));
        std::promise<int> result;
        // Waiting for a turn here would deadlock, as the item would wait for itself. The 7 also
        // shows that isCurrent() still holds in the nested call.
        queue.async([&] { result.set_value(queue.sync([&] { return queue.isCurrent() ? 7 : 0; })); });
        QCOMPARE(result.get_future().get(), 7);
        QVERIFY(!queue.isCurrent());
    }

    void anIdleQueueRunsASynchronousCallOnTheCallersThreadOneAtATime()
    {
        SerialQueue queue(QStringLiteral("test"));
        Qt::HANDLE ranOn = nullptr;
        bool current = false;
        std::promise<void> queuedRan;
        queue.sync([&] {
            ranOn = QThread::currentThreadId();
            current = queue.isCurrent();
            // Queued meanwhile: it must wait until this item is done.
            queue.async([&] { queuedRan.set_value(); });
            QVERIFY(queuedRan.get_future().wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout);
        });
        QCOMPARE(ranOn, QThread::currentThreadId());
        QVERIFY(current);
        // The queued item uses queuedRan, which is destroyed before the queue, so it has to run
        // before this function returns.
        queue.drain();
    }

    void anItemsExceptionReachesTheSynchronousCaller()
    {
        SerialQueue queue(QStringLiteral("test"));
        std::promise<void> gate;
        queue.async([future = gate.get_future().share()] { future.wait(); });
        std::thread releaser([&] { gate.set_value(); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, queue.sync([]() -> int { throw std::runtime_error("no"); }));
        releaser.join();
        // Nobody waits for this item, so its exception has no caller to reach and must not stop
        // the queue.
        queue.async([] { throw std::runtime_error("escaped"); });
        QCOMPARE(queue.sync([] { return 3; }), 3); // the queue goes on
    }

    void itemsStillQueuedRunBeforeTheQueueEnds()
    {
        // Lives outside the block so that it outlasts the queue, whose destructor runs whatever is
        // still waiting.
        int ran = 0;
        {
            SerialQueue queue(QStringLiteral("test"));
            for (int i = 0; i < 20; ++i)
                queue.async([&ran] { ++ran; });
        }
        QCOMPARE(ran, 20);
    }
};

QTEST_GUILESS_MAIN(TestSerialQueue)
#include "tst_serialqueue.moc"
