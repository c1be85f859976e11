/*
 * Checks how DateDetection turns the phrases of a text into dates, with New York as the system's
 * zone and US English as the locale. Most tests pass a text to detect with two moments, the
 * reference the phrases are placed against and a separate now, and compare phrase, start, zone,
 * line or length. One calls resolve directly, to see how words alone pick the day. The rest cover
 * repeated phrases, the length limit, use from several threads, and the key made from a phrase.
 */
#include "Calendar/DateDetection.h"

#include "Support/PinnedZone.h"

#include <QLocale>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

const QTimeZone newYork("America/New_York");

// Without an hour the result is noon, and it is New York time whatever the system's zone is.
QDateTime at(int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), newYork);
}

using PinnedZone::shown;

} // namespace

class TestDateDetection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The system's zone is where phrases without a zone are read.
        PinnedZone::pin("America/New_York");
        // Numeric dates in the tests, such as 3/28, are only valid when the month is read first.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A failure here keeps the other tests from running, so none of them reports wrong times
        // because the zone was not pinned.
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("America/New_York"));
    }

    // The start column is written in the zone of the detected date. A phrase that names only a day
    // is expected at 09:00 with allDay set; one with a time, tonight included, has allDay false.
    void phrasesArePlacedAgainstTheReferenceDay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("reference");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("allDay");
        // The same now goes into each row while the reference changes, so the expected days show
        // that phrases count from the reference: "3pm" read on 10 March stays on 10 March although
        // now is in June.
        const QDateTime june12 = at(2025, 6, 12, 10);
        // Monday 10 March 2025; Thursday the 13th, Friday the 14th.
        QTest::newRow("a bare time on the reference day")
            << "Meet at 3pm" << at(2025, 3, 10) << june12 << "3pm" << "2025-03-10 15:00 America/New York (EDT)" << false;
        // The reference is itself a Friday, the 14th, so the answer is 14 + 7 = 21 March and not
        // the same day.
        QTest::newRow("next weekday on that weekday is a week on")
            << "Offsite next Friday" << at(2025, 3, 14) << june12 << "next Friday"
            << "2025-03-21 09:00 America/New York (EDT)" << true;
        QTest::newRow("a weekday the day after") << "Call Friday" << at(2025, 3, 13) << june12 << "Friday"
                                                 << "2025-03-14 09:00 America/New York (EDT)" << true;
        // The 5th lies before the 10th, so the month moves on to April; the next row shows that an
        // equal day does not move.
        QTest::newRow("a passed ordinal is next month")
            << "Ship on the 5th" << at(2025, 3, 10) << june12 << "the 5th" << "2025-04-05 09:00 America/New York (EDT)"
            << true;
        QTest::newRow("the ordinal of the reference day stays")
            << "Ship on the 5th" << at(2025, 3, 5) << june12 << "the 5th" << "2025-03-05 09:00 America/New York (EST)"
            << true;
        QTest::newRow("a passed ordinal in December is January")
            << "Ship on the 5th" << at(2025, 12, 20) << june12 << "the 5th"
            << "2026-01-05 09:00 America/New York (EST)" << true;
        // 5 March lies 15 days before the reference, more than a week, so the year moves on to
        // 2026. The two rows after it, at five and at seven days, keep 2025.
        QTest::newRow("a month day over a week before is next year")
            << "Review on March 5" << at(2025, 3, 20) << june12 << "March 5"
            << "2026-03-05 09:00 America/New York (EST)" << true;
        QTest::newRow("a month day days before stays")
            << "Review on March 5" << at(2025, 3, 10) << june12 << "March 5"
            << "2025-03-05 09:00 America/New York (EST)" << true;
        // This is the edge of the rule: 12 March less 5 March is seven days, which still counts as
        // recent. The reference is at midnight here, not at noon.
        QTest::newRow("a month day exactly a week before stays")
            << "Review on March 5" << at(2025, 3, 12, 0) << june12 << "March 5"
            << "2025-03-05 09:00 America/New York (EST)" << true;
        QTest::newRow("a relative day counts from the reference")
            << "tomorrow at 10am" << at(2025, 6, 1) << june12 << "tomorrow at 10am"
            << "2025-06-02 10:00 America/New York (EDT)" << false;
        QTest::newRow("weeks ahead") << "in 2 weeks" << at(2025, 6, 1) << june12 << "in 2 weeks"
                                     << "2025-06-15 09:00 America/New York (EDT)" << true;
        QTest::newRow("a written year is kept") << "2024-03-05" << at(2025, 6, 1) << june12 << "2024-03-05"
                                                << "2024-03-05 09:00 America/New York (EST)" << true;
        QTest::newRow("a day and time with a year")
            << "Launch: March 5, 2027 at 9:30am" << at(2025, 6, 1) << june12 << "March 5, 2027 at 9:30am"
            << "2027-03-05 09:30 America/New York (EST)" << false;
        QTest::newRow("tonight is a time") << "drinks tonight" << at(2025, 6, 1) << june12 << "tonight"
                                           << "2025-06-01 20:00 America/New York (EDT)" << false;
        QTest::newRow("a bare hour") << "sync at 3 with Ana" << at(2025, 6, 1) << june12 << "at 3"
                                     << "2025-06-01 15:00 America/New York (EDT)" << false;
        // The abbreviation picks the zone, not a fixed offset: on 14 March Los Angeles is on
        // daylight time, so the start is 15:00 PDT although the text says PST.
        QTest::newRow("its own zone") << "Demo Friday 3pm PST." << at(2025, 3, 10) << june12 << "Friday 3pm PST"
                                      << "2025-03-14 15:00 America/Los Angeles (PDT)" << false;
        // The day is counted in the phrase's own zone. Noon on 10 March in New York is 16:00 UTC
        // and 03:00 on 11 March in Sydney, so "3pm" falls on the 11th.
        QTest::newRow("a zone from the table") << "Call 3pm AEST" << at(2025, 3, 10) << june12 << "3pm AEST"
                                               << "2025-03-11 15:00 Australia/Sydney (AEDT)" << false;
        QTest::newRow("two spaces before the abbreviation are kept")
            << "Call 3pm  AEST" << at(2025, 3, 10) << june12 << "3pm  AEST"
            << "2025-03-11 15:00 Australia/Sydney (AEDT)" << false;
        // In this row and the next the abbreviation is not taken, so the phrase ends at "3pm" and
        // the time is read in New York.
        QTest::newRow("an abbreviation must be in capitals")
            << "Call 3pm Aest" << at(2025, 3, 10) << june12 << "3pm" << "2025-03-10 15:00 America/New York (EDT)"
            << false;
        QTest::newRow("an abbreviation on the next line is not taken")
            << "Call 3pm\nAEST" << at(2025, 3, 10) << june12 << "3pm" << "2025-03-10 15:00 America/New York (EDT)"
            << false;
        QTest::newRow("a name before the day") << "Coffee with Lee on Friday at 3pm" << at(2025, 3, 10) << june12
                                               << "Friday at 3pm" << "2025-03-14 15:00 America/New York (EDT)" << false;
    }

    void phrasesArePlacedAgainstTheReferenceDay()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, reference);
        QFETCH(QDateTime, now);
        QFETCH(QString, phrase);
        QFETCH(QString, start);
        QFETCH(bool, allDay);
        const QList<DetectedDate> found = DateDetection::detect(text, reference, now, newYork);
        // A failed comparison leaves the test function, so found[0] is not reached when the list
        // is empty.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].text, phrase);
        QCOMPARE(shown(found[0].start, found[0].timeZone), start);
        QCOMPARE(found[0].allDay, allDay);
    }

    // The white space before a taken abbreviation, a tab too, stays in the phrase.
    void aTakenAbbreviationIsAppendedAsWritten()
    {
        const QList<DetectedDate> found = DateDetection::detect(u"Call 3pm \tBST"_qs, at(2025, 6, 1), at(2025, 6, 12), newYork);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].text, u"3pm \tBST"_qs);
        QCOMPARE(found[0].timeZone.id(), QByteArray("Europe/London"));
        // Noon in New York is 17:00 in London, still 1 June, so the day does not shift as it does
        // for Sydney. Equal QDateTime values only mean the same instant, which is why the zone is
        // compared on its own above.
        QCOMPARE(found[0].start, QDateTime(QDate(2025, 6, 1), QTime(15, 0), QTimeZone("Europe/London")));
    }

    void theWordsDecideMonthAndWeekday_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QDate>("day");
        // The finder's date is 7 July 2025 (a Monday); the reference Tuesday 10 June 2025.
        QTest::newRow("may with a number is a month") << "may 5 7/7" << QDate(2025, 7, 7);
        QTest::newRow("may alone is no month") << "you may come friday" << QDate(2025, 6, 13);
        // If July were seen as the month here, the finder's 7 July would stand; the expected 13
        // June shows that it is not.
        QTest::newRow("may alone hides another month") << "may july friday" << QDate(2025, 6, 13);
        QTest::newRow("a word that begins like a weekday names it") << "friends" << QDate(2025, 6, 13);
        // Order in the week decides, not order in the text or nearness: Saturday would be 14 June,
        // but Monday comes earlier in the week and gives the 16th.
        QTest::newRow("the earlier weekday of the week wins") << "saturday or monday" << QDate(2025, 6, 16);
        QTest::newRow("nothing to place by is the reference day") << "at 3pm" << QDate(2025, 6, 10);
    }

    void theWordsDecideMonthAndWeekday()
    {
        QFETCH(QString, words);
        QFETCH(QDate, day);
        // The finder's date is the same in each row, 7 July at 15:00, so a different day can only
        // come from the words. The time of day has to survive the move to that day.
        const std::optional<QDateTime> start = DateDetection::resolve(at(2025, 7, 7, 15), words, std::nullopt, newYork,
                                                                      false, at(2025, 6, 10), at(2025, 6, 12));
        QVERIFY(start);
        QCOMPARE(start->toTimeZone(newYork).date(), day);
        QCOMPARE(start->toTimeZone(newYork).time(), QTime(15, 0));
    }

    void aRepeatedPhraseIsFoundOnceWithItsFirstLine()
    {
        // The lines end in CR LF, U+2028 and U+0085, and none of these may show up in a reported
        // line. The two Fridays differ only in case and count as one phrase, which keeps the line
        // it was first found on.
        const QString text = u"# Plan\r\nShip it Friday.\r\n\r\nAgain: friday!\u2028Lunch 12:30\u0085next"_qs;
        const QList<DetectedDate> found = DateDetection::detect(text, at(2025, 6, 10), at(2025, 6, 12), newYork);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].text, u"Friday"_qs);
        QCOMPARE(found[0].line, u"Ship it Friday."_qs);
        QCOMPARE(found[1].text, u"12:30"_qs);
        QCOMPARE(found[1].line, u"Lunch 12:30"_qs);
    }

    void onlyASpanHasALength()
    {
        const QList<DetectedDate> found =
            DateDetection::detect(u"Review 2-3pm, then 4pm"_qs, at(2025, 6, 10), at(2025, 6, 12), newYork);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].duration, std::optional<double>(3600));
        // A single time has no length at all, which is not the same as a length of zero.
        QCOMPARE(found[1].duration, std::nullopt);
    }

    void aTextWithoutDatesGivesNone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("prose") << u"Notes on the design review; nothing scheduled."_qs;
    }

    void aTextWithoutDatesGivesNone()
    {
        QFETCH(QString, text);
        QCOMPARE(DateDetection::detect(text, at(2025, 6, 10), at(2025, 6, 12), newYork), QList<DetectedDate>{});
    }

    // A page of megabytes is read only as far as the limit.
    void detectionReadsOnlyTheFirstHundredThousandCharacters()
    {
        QString text = u"Kickoff tomorrow. "_qs;
        // The filler stops three characters short of the limit, so the first textLimit characters
        // end in " Fr". The cut word must not be taken for a weekday.
        text += QString(DateDetection::textLimit - text.size() - 3, u'x') + u" Friday";
        // A complete date far behind the limit, which would add a second entry if it were read.
        text += QString(3 * 1024 * 1024, u' ') + u"March 5 at 3pm";
        const QList<DetectedDate> found = DateDetection::detect(text, at(2025, 6, 10), at(2025, 6, 12), newYork);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].text, u"tomorrow"_qs);
    }

    // The chips of the open page are found on a worker thread while another page's may be found on the main one.
    void detectionGivesTheSameDatesOnEveryThread()
    {
        QString text;
        // The numbers stay valid throughout: days 1 to 28, hours 1 to 12, minutes 11 to 38. For i
        // = 28 the line has March 28 at 5pm, the 28th, 3/28 @ 10:38 PST and in 28 days.
        for (int i = 1; i <= 28; ++i)
            text += u"Item %1: March %1 at %2pm, the %1th, 3/%1 @ 10:%3 PST, in %1 days.\n"_qs.arg(i).arg(i % 12 + 1).arg(
                i + 10);
        const QDateTime reference = at(2025, 6, 10), now = at(2025, 6, 12);
        const QList<DetectedDate> here = DateDetection::detect(text, reference, now, newYork);
        // Each line gives four phrases that occur on no other line, so none is dropped as a repeat
        // and 28 * 4 = 112 remain.
        QCOMPARE(here.size(), 28 * 4);
        std::vector<QList<DetectedDate>> there(4);
        std::vector<std::thread> threads;
        // Each thread writes to a list of its own, and the vector has its final size before the
        // first thread starts, so the references stay valid and no lock is needed.
        for (QList<DetectedDate> &found : there)
            threads.emplace_back([&] {
                for (int round = 0; round < 20; ++round)
                    found = DateDetection::detect(text, reference, now, newYork);
            });
        // All threads are joined before the first comparison, because the lists may not be read
        // while they are written, and a failed QCOMPARE would return and destroy threads that are
        // still joinable, which ends the program.
        for (std::thread &thread : threads)
            thread.join();
        for (const QList<DetectedDate> &found : there)
            QCOMPARE(found, here);
    }

    void theKeyIsTheLowerCasedLettersAndNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("punctuation and case") << "Lunch, March 5 at 3PM" << "lunch-march-5-at-3pm";
        // Separators at either end vanish and a run of them becomes one hyphen; the colon and the
        // en dash count as separators too.
        QTest::newRow("ends and runs of separators") << "  --10:00–11:30!! " << "10-00-11-30";
        QTest::newRow("letters beyond ASCII") << "Zoë’s 5th" << "zoë-s-5th";
        QTest::newRow("narrow space before PM") << "3\u202fPM" << "3-pm";
    }

    void theKeyIsTheLowerCasedLettersAndNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(DetectedDate::key(text), key);
        // The id of a date depends on its text alone, as the other fields are left at their
        // defaults here.
        QCOMPARE((DetectedDate{text, {}, {}, {}, false, {}}).id(), key);
    }
};

QTEST_GUILESS_MAIN(TestDateDetection)
#include "tst_datedetection.moc"
