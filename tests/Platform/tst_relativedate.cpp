#include "Platform/RelativeDate.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QTimeZone utc = QTimeZone::utc();
const QDateTime now(QDate(2024, 6, 3), QTime(12, 0), utc);
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

} // namespace

class TestRelativeDate : public QObject {
    Q_OBJECT
private slots:
    void eachCallSpeaksItsOwnLocaleWhenLocalesAlternate()
    {
        const QDateTime fiveMinutes = now.addSecs(-300);
        const QDateTime yesterday = now.addDays(-1);
        QCOMPARE(RelativeDate::since(fiveMinutes, now, english, utc), "5 minutes ago");
        QCOMPARE(RelativeDate::since(fiveMinutes, now, german, utc), "vor 5 Minuten");
        QCOMPARE(RelativeDate::since(yesterday, now, german, utc), "gestern");
        QCOMPARE(RelativeDate::since(yesterday, now, english, utc), "yesterday");
    }

    void threadsAskingInDifferentLocalesAtOnceEachGetTheirOwnWords()
    {
        std::atomic<int> wrong = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&wrong, t] {
                const bool inGerman = t % 2 == 1;
                const QString expected = inGerman ? QStringLiteral("vor 3 Tagen") : QStringLiteral("3 days ago");
                for (int i = 0; i < 200; ++i)
                    if (RelativeDate::since(now.addDays(-3), now, inGerman ? german : english, utc) != expected)
                        ++wrong;
            });
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRelativeDate)
#include "tst_relativedate.moc"
