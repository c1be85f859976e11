// The import sheet's counted and dated wordings, with the locale and the time zone pinned.
#include "App/Operations/OneNote/OneNoteImportTexts.h"

#include <QtTest>

namespace {
// The locale is an argument of the calls under test, so the German case further down can hand in
// another one without touching the default locale of the process.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QTimeZone kZone("Europe/Berlin");
// A wall-clock time in March 2025. The days used stay before Berlin's change to summer time on the
// 30th, so the hours between two of them are plain subtraction.
QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute), kZone);
}
} // namespace

class TestOneNoteImportTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theImportButtonCountsNotebooks_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("title");
        // Only 1 takes the singular; 0 takes the plural just as 3 does.
        QTest::newRow("none") << 0 << "Import 0 Notebooks";
        QTest::newRow("one") << 1 << "Import 1 Notebook";
        QTest::newRow("three") << 3 << "Import 3 Notebooks";
    }
    void theImportButtonCountsNotebooks()
    {
        QFETCH(int, selected);
        QFETCH(QString, title);
        QCOMPARE(OneNoteImportTexts::importButton(selected), title);
        QCOMPARE(OneNoteImportTexts::pageCount(5, 12), QString("5 of 12 pages"));
    }

    // Within the hour minutes count, within the day hours; beyond that the calendar days of the user's zone.
    void theLastImportIsSaidRelativeToNow_data()
    {
        QTest::addColumn<QDateTime>("finished");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("when");
        QTest::newRow("seconds ago") << at(10, 12) << at(10, 12).addSecs(20) << "now";
        QTest::newRow("minutes ago") << at(10, 12) << at(10, 12, 25) << "25 minutes ago";
        QTest::newRow("hours ago") << at(10, 8) << at(10, 15) << "7 hours ago";
        // 22:00 to 9:00 is only 11 hours, yet the changed calendar day decides and no hours are
        // named.
        QTest::newRow("yesterday") << at(9, 22) << at(10, 9) << "yesterday";
        // 69 hours, short of three full days, but the 7th to the 10th is three calendar days.
        QTest::newRow("three days") << at(7, 12) << at(10, 9) << "3 days ago";
        // 19 days hold two whole weeks; the remaining five days are dropped, not rounded up.
        QTest::newRow("weeks") << at(1, 12) << at(20, 9) << "2 weeks ago";
        // A finish later than now must not give a negative count.
        QTest::newRow("a date ahead") << at(11, 9) << at(10, 9) << "now";
    }
    void theLastImportIsSaidRelativeToNow()
    {
        QFETCH(QDateTime, finished);
        QFETCH(QDateTime, now);
        QFETCH(QString, when);
        QCOMPARE(OneNoteImportTexts::lastImport(finished, now, kEnglish, kZone),
                 "Last import " + when + ". Running again only fetches pages changed since then.");
    }

    void noFinishedRunMeansNoLineAndADateKeepsItsDayMonthAndYear()
    {
        QVERIFY(!OneNoteImportTexts::lastImport(std::nullopt, at(10, 9), kEnglish, kZone));
        // 23:30 UTC is already the next day in Berlin.
        const QDateTime late(QDate(2024, 6, 3), QTime(23, 30), QTimeZone::utc());
        // Berlin is two hours ahead in June, so this is 01:30 on the 4th. The date's wording
        // follows the locale while "Changed" stays English.
        QCOMPARE(OneNoteImportTexts::changed(late, kEnglish, kZone), QString("Changed Jun 4, 2024"));
        QCOMPARE(OneNoteImportTexts::changed(late, QLocale(QLocale::German, QLocale::Germany), kZone),
                 QString("Changed 4. Juni 2024"));
    }
};

QTEST_GUILESS_MAIN(TestOneNoteImportTexts)
#include "tst_onenoteimporttexts.moc"
