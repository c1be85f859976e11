// How long ago, as a person says it: in the user's locale, in English under the bare C locale that minimal
// systems run under, and on any thread.
#include "Platform/RelativeDate.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QTimeZone utc = QTimeZone::utc();
// A fixed noon in a fixed zone keeps the answers independent of the machine's clock and time zone,
// and leaves five minutes ago on the same day. It is built from utc, which must stay defined above
// it.
const QDateTime now(QDate(2024, 6, 3), QTime(12, 0), utc);
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

} // namespace

class TestRelativeDate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachCallSpeaksItsOwnLocaleWhenLocalesAlternate()
    {
        const QDateTime fiveMinutes = now.addSecs(-300);
        const QDateTime yesterday = now.addDays(-1);
        // The locales go English, German, German, English, so words kept from the call before
        // would show up as the wrong language.
        QCOMPARE(RelativeDate::since(fiveMinutes, now, english, utc), "5 minutes ago");
        QCOMPARE(RelativeDate::since(fiveMinutes, now, german, utc), "vor 5 Minuten");
        QCOMPARE(RelativeDate::since(yesterday, now, german, utc), "gestern");
        QCOMPARE(RelativeDate::since(yesterday, now, english, utc), "yesterday");
    }

    void threadsAskingInDifferentLocalesAtOnceEachGetTheirOwnWords()
    {
        // The threads only count mismatches, and the test's own thread compares the total after
        // the join: a QCOMPARE inside the lambda would merely return from the lambda.
        std::atomic<int> wrong = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&wrong, t] {
                // Threads 1 and 3 ask in German, 0 and 2 in English, 200 times each.
                const bool inGerman = t % 2 == 1;
                const QString expected = inGerman ? QStringLiteral("vor 3 Tagen") : QStringLiteral("3 days ago");
                for (int i = 0; i < 200; ++i)
                    if (RelativeDate::since(now.addDays(-3), now, inGerman ? german : english, utc) != expected)
                        ++wrong;
            });
        // A std::thread destroyed while still joinable ends the program, and the count is final
        // only after the last join.
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }

    void oneOfAUnitIsSingularInEnglishAndUnderTheCLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("said");
        // The same five rows for each locale: the C locale must give the same English words. The
        // locale's name in each tag tells the rows apart.
        for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
            const QString name = locale.name();
            QTest::newRow(qPrintable(name + QStringLiteral(" now"))) << locale << qint64(20) << QStringLiteral("now");
            QTest::newRow(qPrintable(name + QStringLiteral(" one minute"))) << locale << qint64(60) << QStringLiteral("1 minute ago");
            // 150 seconds are two and a half minutes, and the half is dropped, not rounded up.
            QTest::newRow(qPrintable(name + QStringLiteral(" two minutes"))) << locale << qint64(150) << QStringLiteral("2 minutes ago");
            QTest::newRow(qPrintable(name + QStringLiteral(" one hour"))) << locale << qint64(3600) << QStringLiteral("1 hour ago");
            // 26 hours before noon on 3 June is 10:00 on 2 June, the day before.
            QTest::newRow(qPrintable(name + QStringLiteral(" yesterday"))) << locale << qint64(26 * 3600) << QStringLiteral("yesterday");
        }
    }
    void oneOfAUnitIsSingularInEnglishAndUnderTheCLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, said);
        QCOMPARE(RelativeDate::since(now.addSecs(-secondsAgo), now, locale, utc), said);
    }
};

QTEST_GUILESS_MAIN(TestRelativeDate)
#include "tst_relativedate.moc"
