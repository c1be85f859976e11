// The conversation's scroll bar: pixel for pixel the stock bar, painted without waiting on Qt's thread pool.
#include "UI/AskNotes/BandedScrollBar.h"

#include <QApplication>
#include <QAtomicInt>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

// Both tests paint through grab(), which renders a widget into a pixmap without showing it, so
// what they check comes from the bar's own paint code.
class TestBandedScrollBar : public QObject {
    Q_OBJECT
private slots:
    void looksLikeTheStockBar_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("tall, at the end") << int(Qt::Vertical) << QSize(14, 720) << 5000 << 5000;
        QTest::newRow("tall, mid-way") << int(Qt::Vertical) << QSize(14, 700) << 3000 << 1234;
        // One row more than a band, so a fill cut every bandRows rows ends in a piece one row
        // high, where a wrong offset or a seam would show.
        QTest::newRow("a band and a row") << int(Qt::Vertical) << QSize(14, BandedScrollBar::bandRows + 1) << 10 << 0;
        QTest::newRow("shorter than a band") << int(Qt::Vertical) << QSize(14, 40) << 100 << 50;
        QTest::newRow("lying down") << int(Qt::Horizontal) << QSize(500, 14) << 100 << 70;
    }
    void looksLikeTheStockBar()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(int, maximum);
        QFETCH(int, value);
        BandedScrollBar banded{Qt::Orientation(orientation)};
        QScrollBar stock{Qt::Orientation(orientation)};
        // The cast gives both entries the type QScrollBar *, which the braced list needs, and one
        // loop body then puts the two bars in the same state.
        for (QScrollBar *bar : {static_cast<QScrollBar *>(&banded), &stock}) {
            bar->setRange(0, maximum);
            bar->setPageStep(600);
            bar->setValue(value);
            bar->resize(size);
        }
        QCOMPARE(banded.grab().toImage(), stock.grab().toImage());
    }

    // Every pool thread held while the bar paints: had it handed a fill to the pool, it would wait for a holder
    // to give up, and none has yet when it returns.
    void paintsWithoutThePool()
    {
        QThreadPool &pool = *QThreadPool::globalInstance();
        QSemaphore release;
        QAtomicInt started, gaveUp;
        const int holders = pool.maxThreadCount();
        for (int i = 0; i < holders; ++i)
            pool.start([&] {
                started.ref();
                // The 20 second limit keeps a paint that does wait on the pool from hanging the
                // test: it goes on once a holder gives up, and gaveUp is then above zero.
                if (!release.tryAcquire(1, 20000))
                    gaveUp.ref();
            });
        // Painting any earlier could find a free thread, and a bar that used the pool would pass.
        QVERIFY(QTest::qWaitFor([&] { return started.loadRelaxed() == holders; }, 5000));
        BandedScrollBar bar(Qt::Vertical);
        bar.setRange(0, 5000);
        bar.setPageStep(600);
        bar.setValue(2500);
        bar.resize(14, 720);
        const QImage painted = bar.grab().toImage();
        const int gaveUpWhilePainting = gaveUp.loadRelaxed();
        release.release(holders);
        // The tasks refer to locals of this function, so they must end before the checks below,
        // which return on failure.
        pool.waitForDone();
        QVERIFY(!painted.isNull());
        QCOMPARE(gaveUpWhilePainting, 0);
    }
};

QTEST_MAIN(TestBandedScrollBar)
#include "tst_bandedscrollbar.moc"
