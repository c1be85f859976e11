/*
 * Checks DatePhrases::find, which picks date and time phrases out of a text and gives each an
 * offset, a length, an instant, a zone and a duration. One table lists which pieces of a text are
 * taken and which are left; a second lists the instant, zone and duration of a single phrase. Both
 * are read against the same fixed moment in New York, with a US locale that only the last test
 * changes for a while. The two remaining tests cover offsets in UTF-16 units and the order of day
 * and month.
 */
#include "Calendar/DatePhrases.h"

#include "Support/PinnedZone.h"

#include <QLocale>
#include <QtTest>


namespace {

const QTimeZone newYork("America/New_York");

// Thursday 12 June 2025, 10:00 in New York.
QDateTime now() { return QDateTime(QDate(2025, 6, 12), QTime(10, 0), newYork); }

// The phrases are cut from the text by the offsets found, so a wrong start or length shows up as a
// wrong string.
QStringList phrasesIn(const QString &text)
{
    QStringList out;
    for (const DatePhrases::Find &f : DatePhrases::find(text, now(), newYork))
        out << text.mid(f.start, f.length);
    return out;
}

using PinnedZone::shown;

} // namespace

class TestDatePhrases : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        PinnedZone::pin("America/New_York");
        // "3/5" reads month first here.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void theFinderTakesExactlyThePhrasesOfItsTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("phrases");
        QTest::newRow("relative days") << "today, Tonight, tomorrow or yesterday"
                                       << QStringList{"today", "Tonight", "tomorrow", "yesterday"};
        // "in a day" and "in 2021" are in the text to be left out: the count has to be a number or
        // a number word, followed by a unit.
        QTest::newRow("in N days or weeks") << "in 3 days, in two weeks, in 1 week, in a day, in 2021"
                                            << QStringList{"in 3 days", "in two weeks", "in 1 week"};
        // "sun" is the one abbreviation not taken when it stands alone, as it is also an everyday
        // word.
        QTest::newRow("weekdays and abbreviations")
            << "Monday, tue, Wed, thurs, Fri, Sat, sun" << QStringList{"Monday", "tue", "Wed", "thurs", "Fri", "Sat"};
        QTest::newRow("next and this") << "next Friday or this tue" << QStringList{"next Friday", "this tue"};
        // A comma joins a year to the date, as in "Sept 30, 2026", but the 5 after "March 5,"
        // starts a phrase of its own. "May" without a day is left out.
        QTest::newRow("month and day, with a year")
            << "March 5, 5 March, Mar. 5th, 5th March 2025, Sept 30, 2026 and May"
            << QStringList{"March 5", "5 March", "Mar. 5th", "5th March 2025", "Sept 30, 2026"};
        // Both "the" and the ending are needed, and the day must exist: "the 5" has no ending and
        // no month has a 32nd.
        QTest::newRow("the ordinal day") << "ship on the 5th, not the 5 or the 32nd" << QStringList{"the 5th"};
        QTest::newRow("numeric and ISO days") << "3/5, 3/5/25, 2025-03-05, 13/13 and 2025-13-01"
                                              << QStringList{"3/5", "3/5/25", "2025-03-05"};
        QTest::newRow("times") << "3pm, 3 PM, 3:30 p.m., 15:00, noon, midnight, 25:00 and 13pm"
                               << QStringList{"3pm", "3 PM", "3:30 p.m.", "15:00", "noon", "midnight"};
        // A bare number is a time only because of the "at" or "@" before it, so that word belongs
        // to the phrase. "3pm" stands by itself and leaves its "at" out.
        QTest::newRow("a bare hour keeps its at") << "Meet at 3 or @ 4; at 3pm" << QStringList{"at 3", "@ 4", "3pm"};
        // "10-11" has neither minutes nor am or pm, so it is not read as a span of time.
        QTest::newRow("ranges") << "2-3pm, 10:00–11:30, 11 - 1pm, 10-11" << QStringList{"2-3pm", "10:00–11:30", "11 - 1pm"};
        // The finder takes EST, PDT and UTC in capitals but leaves AEST outside the phrase; the
        // phrases that DateDetection returns do include AEST.
        QTest::newRow("its own zones") << "3pm EST, 4pm PDT, 09:00 UTC, 5pm AEST, 6pm est"
                                       << QStringList{"3pm EST", "4pm PDT", "09:00 UTC", "5pm", "6pm"};
        QTest::newRow("any unicode space") << QString::fromUtf8("3\u202fPM and Friday\u00a0at\u20093pm")
                                           << QStringList{QString::fromUtf8("3\u202fPM"), QString::fromUtf8("Friday\u00a0at\u20093pm")};
        QTest::newRow("day and time join") << "Friday at 3pm; tomorrow, 10am; March 5 @ 2pm; 3pm on Friday; Mon 9:30"
                                           << QStringList{"Friday at 3pm", "tomorrow, 10am", "March 5 @ 2pm",
                                                          "3pm on Friday", "Mon 9:30"};
        QTest::newRow("leading words are never taken")
            << "Call with Lee on Friday at 3pm, by Monday, for tomorrow, from 2pm"
            << QStringList{"Friday at 3pm", "Monday", "tomorrow", "2pm"};
        // Most of these hold a piece that looks like a date: "Sundays" and "fridge" begin like
        // weekdays, "sat" and "sun" are plain words here, "1:20" follows a letter, and 30 is no
        // hour.
        QTest::newRow("words and numbers that are not dates")
            << "Sundays, I sat in the sun, 1.5 hours, call 555-1234, v1:20, 127.0.0.1:8080, at 30, fridge"
            << QStringList{};
    }

    void theFinderTakesExactlyThePhrasesOfItsTable()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, phrases);
        QCOMPARE(phrasesIn(text), phrases);
    }

    // An empty zone means that the phrase names none, and a duration of 0 that it is not a span. A
    // day without a time is placed at 12:00.
    void eachPhraseNamesAnInstantAZoneAndALength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("instant");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<double>("duration");
        QTest::newRow("tomorrow") << "tomorrow" << "2025-06-13 12:00 America/New York (EDT)" << QByteArray() << 0.0;
        QTest::newRow("in two weeks") << "in 2 weeks" << "2025-06-26 12:00 America/New York (EDT)" << QByteArray() << 0.0;
        QTest::newRow("a weekday ahead") << "Friday at 3" << "2025-06-13 15:00 America/New York (EDT)" << QByteArray()
                                         << 0.0;
        // A bare 9 stays in the morning, although 09:00 is already past at the fixed moment of
        // 10:00, while the bare 3 above becomes 15:00.
        QTest::newRow("a bare morning hour") << "at 9" << "2025-06-12 09:00 America/New York (EDT)" << QByteArray() << 0.0;
        QTest::newRow("tonight's hours are evening") << "tonight at 8" << "2025-06-12 20:00 America/New York (EDT)"
                                                     << QByteArray() << 0.0;
        QTest::newRow("tonight's minutes too") << "tonight 8:30" << "2025-06-12 20:30 America/New York (EDT)"
                                               << QByteArray() << 0.0;
        QTest::newRow("a written day and year") << "5 March 2024, 2pm" << "2024-03-05 14:00 America/New York (EST)"
                                                << QByteArray() << 0.0;
        QTest::newRow("an ordinal in this month") << "the 20th" << "2025-06-20 12:00 America/New York (EDT)"
                                                  << QByteArray() << 0.0;
        // Midnight is the start of the current day, ten hours before the fixed moment, and not the
        // night to come.
        QTest::newRow("midnight") << "midnight" << "2025-06-12 00:00 America/New York (EDT)" << QByteArray() << 0.0;
        QTest::newRow("an afternoon range") << "2-3pm" << "2025-06-12 14:00 America/New York (EDT)" << QByteArray()
                                            << 3600.0;
        // The pm belongs to the end only: 11pm would come after 1pm, so the start stays at 11:00,
        // and 13:00 less 11:00 is 7200 seconds. In "2-3pm" the start takes the pm as well.
        QTest::newRow("a range from the morning") << "11-1pm" << "2025-06-12 11:00 America/New York (EDT)"
                                                  << QByteArray() << 7200.0;
        QTest::newRow("one digit without am or pm is the afternoon")
            << "3:30" << "2025-06-12 15:30 America/New York (EDT)" << QByteArray() << 0.0;
        QTest::newRow("two digits are read as written") << "07:30" << "2025-06-12 07:30 America/New York (EDT)"
                                                        << QByteArray() << 0.0;
        // Both ends move to the afternoon, 18:30 to 21:00, which is two and a half hours or 9000
        // seconds.
        QTest::newRow("an afternoon range without am or pm") << "6:30–9:00" << "2025-06-12 18:30 America/New York (EDT)"
                                                             << QByteArray() << 9000.0;
        // The end is earlier on the clock than the start, so it falls on the next day: three
        // hours, 10800 seconds, and not a negative length.
        QTest::newRow("a range across midnight") << "22:00-01:00" << "2025-06-12 22:00 America/New York (EDT)"
                                                 << QByteArray() << 10800.0;
        QTest::newRow("a range in hours and minutes") << "10:00–11:30" << "2025-06-12 10:00 America/New York (EDT)"
                                                      << QByteArray() << 5400.0;
        // The 15:00 holds in Los Angeles, not in New York, and June makes it PDT although the text
        // says PST.
        QTest::newRow("its own zone") << "Friday 3pm PST" << "2025-06-13 15:00 America/Los Angeles (PDT)"
                                      << QByteArray("America/Los_Angeles") << 0.0;
        QTest::newRow("GMT reads as UTC") << "9am GMT" << "2025-06-12 09:00 UTC (UTC)" << QByteArray("UTC") << 0.0;
    }

    void eachPhraseNamesAnInstantAZoneAndALength()
    {
        QFETCH(QString, text);
        QFETCH(QString, instant);
        QFETCH(QByteArray, zone);
        QFETCH(double, duration);
        const QList<DatePhrases::Find> found = DatePhrases::find(text, now(), newYork);
        QCOMPARE(found.size(), 1);
        // Each text in the table is one phrase from end to end, so the length found has to be that
        // of the whole text.
        QCOMPARE(found[0].length, text.size());
        QCOMPARE(found[0].zone.isValid() ? found[0].zone.id() : QByteArray(), zone);
        // A phrase without a zone is shown in New York time, the zone that was passed to find.
        QCOMPARE(shown(found[0].date, zone.isEmpty() ? newYork : QTimeZone(zone)), instant);
        QCOMPARE(found[0].duration, duration);
    }

    // The UTF-16 offsets are those of the text, characters outside the basic plane counted twice.
    void offsetsCountUtf16Units()
    {
        const QString text = QString::fromUtf8("🎉🎉 lunch tomorrow");
        const QList<DatePhrases::Find> found = DatePhrases::find(text, now(), newYork);
        QCOMPARE(found.size(), 1);
        // Each emoji takes two units: 4 for the pair, 1 for the space, 5 for "lunch" and 1 for the
        // next space make 11.
        QCOMPARE(found[0].start, 11);
        QCOMPARE(found[0].length, 8);
    }

    void theDayAndMonthOrderIsTheLocales()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        const QList<DatePhrases::Find> found = DatePhrases::find(u"3/5"_qs, now(), newYork);
        // The US locale is put back before the checks, since a failed check leaves the function
        // and the British order would stay on for whatever runs next.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(found.size(), 1);
        // Day first, "3/5" is 3 May; with the US locale it would be 5 March.
        QCOMPARE(found[0].date.toTimeZone(newYork).date(), QDate(2025, 5, 3));
    }
};

QTEST_GUILESS_MAIN(TestDatePhrases)
#include "tst_datephrases.moc"
