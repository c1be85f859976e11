#include "AI/Backends/StreamSink.h"

#include <QtTest>

#include <thread>

class TestStreamSink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void piecesFromSeveralThreadsAllArrive()
    {
        StreamSink sink;
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&] {
                for (int i = 0; i < 1000; ++i)
                    sink.append(QStringLiteral("ab"));
            });
        for (auto &t : writers)
            t.join();
        QCOMPARE(sink.text().size(), 8000);
    }

    void aClearedSinkStartsAgainFromNothing()
    {
        StreamSink sink;
        sink.append(QStringLiteral("first reply"));
        sink.clear();
        sink.append(QStringLiteral("second"));
        QCOMPARE(sink.text(), QStringLiteral("second"));
    }

    void aBoundedSinkKeepsTheNewestWholeCharacters()
    {
        StreamSink sink(10);
        for (int i = 0; i < 100; ++i)
            sink.append(QString::number(i % 10));
        const QString text = sink.text();
        QVERIFY(text.size() >= 10 && text.size() <= 20);
        QVERIFY(text.endsWith(QStringLiteral("3456789")));
        // A flood of characters outside the basic plane is never cut between the halves of one.
        StreamSink emoji(5);
        for (int i = 0; i < 50; ++i)
            emoji.append(QStringLiteral("😀"));
        QVERIFY(!emoji.text().front().isLowSurrogate());
    }
};

QTEST_GUILESS_MAIN(TestStreamSink)
#include "tst_streamsink.moc"
