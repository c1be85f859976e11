/*
 * Feeds TransferText's time, caption and percentage functions with ordinary and extreme numbers
 * from tables. The functions keep no state between calls, so each test method only fetches a row
 * and compares. The same odd values appear for all three because their answers differ: an unusable
 * time is worded by one function and left out by another.
 */
#include "AI/Setup/TransferText.h"

#include <QtTest>
#include <limits>

using Transfer = AISetupController::Transfer;

class TestTransferText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theTimeLeftRoundsToWholeMinutesAndHours_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("words");
        QTest::newRow("59 s") << 59.0 << "less than a minute left";
        QTest::newRow("89 s") << 89.0 << "about 1 min left";
        // 90 / 60 = 1.5 rounds up to 2, while 89 / 60 = 1.48 in the row above rounds down to 1.
        QTest::newRow("90 s rounds the half up") << 90.0 << "about 2 min left";
        // Rounding comes before the split into hours: 3570 / 60 = 59.5 becomes 60 minutes, shown
        // as 1 h 0 min and not as 60 min.
        QTest::newRow("3570 s is an hour") << 3570.0 << "about 1 h 0 min left";
        QTest::newRow("7260 s") << 7260.0 << "about 2 h 1 min left";
        QTest::newRow("0 s") << 0.0 << "less than a minute left";
        QTest::newRow("-1 s") << -1.0 << "less than a minute left";
        // NaN compares false with every number and has no defined conversion to an integer, so it
        // needs handling before any rounding.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "less than a minute left";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "more than a day left";
    }
    void theTimeLeftRoundsToWholeMinutesAndHours()
    {
        QFETCH(double, seconds);
        QFETCH(QString, words);
        QCOMPARE(TransferText::timeLeft(seconds), words);
    }

    void theCaptionLeavesOutWhatTheDownloadCannotVouchFor_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<Transfer>("transfer");
        QTest::addColumn<QString>("caption");
        // Sizes use decimal gigabytes, so 4,000,000,000 bytes is 4.0 GB; 125 s is 2.08 minutes and
        // rounds to 2.
        QTest::newRow("sizes and minutes")
            << Transfer{0.25, 1'000'000'000, 4'000'000'000, 125.0, "Downloading"}
            << "Downloading · 1.0 GB of 4.0 GB · about 2 min left";
        QTest::newRow("a total of 10 GB or more is whole")
            << Transfer{0.1, 1'000'000'000, 12'000'000'000, std::nullopt, "Downloading"}
            << "Downloading · 1.0 GB of 12 GB";
        QTest::newRow("no total") << Transfer{0, 0, 0, 30.0, "Starting"} << "Starting · less than a minute left";
        // Some bytes have arrived, but with a total of 0 the whole size part is dropped.
        QTest::newRow("no time") << Transfer{0.5, 5, 0, std::nullopt, "Pulling"} << "Pulling";
        // Zero, negative, NaN and infinite times are left out here, although timeLeft() has words
        // for each of them.
        QTest::newRow("zero time") << Transfer{0.5, 0, 0, 0.0, "Pulling"} << "Pulling";
        QTest::newRow("negative time") << Transfer{0.5, 0, 0, -4.0, "Pulling"} << "Pulling";
        QTest::newRow("NaN time") << Transfer{0.5, 0, 0, nan, "Pulling"} << "Pulling";
        QTest::newRow("infinite time") << Transfer{0.5, 0, 0, inf, "Pulling"} << "Pulling";
        // 300 seconds is a usable time, but a fraction of 1 or more drops it.
        QTest::newRow("already whole") << Transfer{1.0, 0, 0, 300.0, "Pulling"} << "Pulling";
        QTest::newRow("more than whole") << Transfer{1.5, 0, 0, 300.0, "Pulling"} << "Pulling";
    }
    void theCaptionLeavesOutWhatTheDownloadCannotVouchFor()
    {
        QFETCH(Transfer, transfer);
        QFETCH(QString, caption);
        QCOMPARE(TransferText::caption(transfer), caption);
    }

    void theBarStaysWithinItsRange_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("percent");
        // The percentage is cut, not rounded: 99.9 becomes 99, so 100 is not shown before the
        // transfer is whole.
        QTest::newRow("almost done is not done") << 0.999 << 99;
        QTest::newRow("half") << 0.5 << 50;
        QTest::newRow("whole") << 1.0 << 100;
        QTest::newRow("beyond whole") << 7.0 << 100;
        QTest::newRow("negative") << -0.3 << 0;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
        // Infinity gives 0 while 7.0 gives 100, so clamping to the upper bound is not enough;
        // values that are not finite need their own check.
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0;
    }
    void theBarStaysWithinItsRange()
    {
        QFETCH(double, fraction);
        QFETCH(int, percent);
        QCOMPARE(TransferText::percent(fraction), percent);
    }
};

QTEST_GUILESS_MAIN(TestTransferText)
#include "tst_transfertext.moc"
