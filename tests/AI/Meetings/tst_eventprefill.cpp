// The event a date chip prefills: its title, length and notes, and the people named near the date.
#include "AI/Meetings/CalendarController.h"
#include "Storage/LibraryModel.h"

#include <QtTest>

namespace {

// The moment is 7 March 2025, 15:00 in New York, whatever the text says: "5 March 10:00" in a row
// below is only text to be cut from the title. The duration is in seconds, and leaving it out
// stands for a date with no span.
DetectedDate dateIn(const QString &line, const QString &text, bool allDay = false,
                    std::optional<double> duration = std::nullopt)
{
    const QTimeZone zone("America/New_York");
    return {text, QDateTime(QDate(2025, 3, 7), QTime(15, 0), zone), zone, duration, allDay, line};
}

// The id turns up again in the page link that the notes and the event's URL must carry, and the
// title is what a generic section name gives way to.
PageInfo weeklySync()
{
    PageInfo page;
    page.id = QStringLiteral("E0C3-41A2");
    page.title = QStringLiteral("Weekly sync");
    return page;
}

} // namespace

class TestEventPrefill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theTitleNamesTheSectionAndTheWordsAroundTheDate_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("title");
        const QString call = QStringLiteral("- [ ] Call with Deza Smith and Lee on Friday at 3pm (budget)");
        // Of the whole line only "Call" is left: the task marker, the people after "with", the
        // "on" that leads to the date and the bracket after the date are all dropped.
        QTest::newRow("a task") << call << "Friday at 3pm" << "Acme Renewal" << "Acme Renewal — Call";
        // "Quick Notes", "Inbox" and a blank name say nothing about the meeting, so in these three
        // rows the page's title takes the section's place.
        QTest::newRow("a generic section") << call << "Friday at 3pm" << "Quick Notes" << "Weekly sync — Call";
        QTest::newRow("an inbox") << call << "Friday at 3pm" << "Inbox" << "Weekly sync — Call";
        QTest::newRow("no section") << call << "Friday at 3pm" << "  " << "Weekly sync — Call";
        // Once the date is taken out no words remain, and "follow-up" stands in for them.
        QTest::newRow("the date alone") << "Friday 3pm" << "Friday 3pm" << "Team" << "Team — follow-up";
        // The heading marks go, and so does the "for" that would otherwise dangle where the date
        // was cut out.
        QTest::newRow("a heading") << "### Budget review is scheduled for 5 March 10:00" << "5 March 10:00" << "Team"
                                   << "Team — Budget review is scheduled";
        // Seven words stand before the date; the first six are kept and "seven" is dropped.
        QTest::newRow("six words at most") << "one two three four five six seven Friday 3pm" << "Friday 3pm" << "Team"
                                           << "Team — one two three four five six";
        QTest::newRow("a line break is a space") << "Plan\nthe launch Friday 3pm" << "Friday 3pm" << "Team\nA"
                                                 << "Team A — Plan the launch";
    }

    void theTitleNamesTheSectionAndTheWordsAroundTheDate()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(QString, section);
        QFETCH(QString, title);
        const EventDraft draft = CalendarController::draftFor(dateIn(line, text), weeklySync(), section, line);
        QCOMPARE(draft.title, title);
        QVERIFY(!draft.title.contains(u'\n'));
    }

    void theLengthFollowsTheDate_data()
    {
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<qint64>("seconds");
        // With no duration the length depends on the kind of date: a whole day for an all-day one,
        // half an hour for a time. A span overrides the half hour, as 7200 s does in the last row.
        QTest::newRow("all day") << true << std::optional<double>() << qint64(86400);
        QTest::newRow("a time") << false << std::optional<double>() << qint64(1800);
        QTest::newRow("a span") << false << std::optional<double>(7200) << qint64(7200);
    }

    void theLengthFollowsTheDate()
    {
        QFETCH(bool, allDay);
        QFETCH(std::optional<double>, duration);
        QFETCH(qint64, seconds);
        const DetectedDate date = dateIn(QStringLiteral("Demo Friday 3pm"), QStringLiteral("Friday 3pm"), allDay, duration);
        const EventDraft draft = CalendarController::draftFor(date, weeklySync(), QStringLiteral("Team"), {});
        QCOMPARE(draft.start.secsTo(draft.end), seconds);
        QCOMPARE(draft.allDay, allDay);
        QCOMPARE(draft.timeZone, date.timeZone);
    }

    void theNotesLeadBackToThePage()
    {
        const QString body = QStringLiteral("Demo Friday 3pm with Ann\n");
        const DetectedDate date = dateIn(QStringLiteral("Demo Friday 3pm with Ann"), QStringLiteral("Friday 3pm"));
        const EventDraft draft = CalendarController::draftFor(date, weeklySync(), QStringLiteral("Team"), body);
        // The order is the page's title and section, the link, the text around the date, then the
        // attendee line, with blank lines between the parts. The final line feed of the body is
        // not carried into the notes.
        QCOMPARE(draft.notes, QStringLiteral("From Velt: “Weekly sync” (Team)\nvelt://page/E0C3-41A2\n\n"
                                             "Demo Friday 3pm with Ann\n\nAttendees: Ann"));
        QCOMPARE(draft.url, std::optional<QUrl>(QUrl(QStringLiteral("velt://page/E0C3-41A2"))));
    }

    void thePeopleNearTheDateAreItsAttendees_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("attendees");
        QTest::newRow("names after with")
            << "- [ ] Call with Deza Smith and Lee on Friday at 3pm (budget)" << QStringList{"Deza Smith", "Lee"};
        // Only a lower-case "with" introduces names, so a line that begins with the word yields
        // nobody.
        QTest::newRow("a capital With") << "With Ann on Friday at 3pm" << QStringList{};
        QTest::newRow("a lower-case name") << "Call with ann on Friday at 3pm" << QStringList{};
        QTest::newRow("a letter with a mark") << "Call with Zoë on Friday at 3pm" << QStringList{"Zoë"};
        // The mark is a separate code point, U+0308, after a plain e. The name is still taken
        // whole and comes back in the same decomposed form, not merged into one letter.
        QTest::newRow("a mark written apart") << QString::fromUtf8("Call with Zoe\u0308 on Friday at 3pm")
                                              << QStringList{QString::fromUtf8("Zoe\u0308")};
        QTest::newRow("a capital inside") << "Call with McDonald on Friday at 3pm" << QStringList{};
        // "McDonald" has a capital inside and is not accepted as a name. It also ends the list, so
        // Lee, who would qualify alone, is not reached.
        QTest::newRow("a word not taken whole ends them")
            << "Call with Ann, McDonald and Lee on Friday at 3pm" << QStringList{"Ann"};
        QTest::newRow("a second word not taken whole")
            << "Call with Ann McDonald on Friday at 3pm" << QStringList{"Ann"};
        // Text from two lines runs together as if parted by a space, so the two words make one
        // name and not two people.
        QTest::newRow("a line break is a space") << "Call with Ann\nBob on Friday at 3pm" << QStringList{"Ann Bob"};
        // The address comes after the name in the text but first in the result, in lower case.
        QTest::newRow("addresses first, lower-cased")
            << "Call with Ann on Friday at 3pm, cc Bo@Example.com" << QStringList{"bo@example.com", "Ann"};
        // The line is found six lines below the date and split at both separators; the second,
        // empty one adds nobody.
        QTest::newRow("an attendee line anywhere")
            << "Friday at 3pm\n\n\n\n\n\nAttendees: Ann; Bob, Carl\nAttendees:" << QStringList{"Ann", "Bob", "Carl"};
        QTest::newRow("a bulleted bold attendee line") << "Friday at 3pm\n- **Attendees**: Dee" << QStringList{"Dee"};
        // Fourteen addresses, p0 to p13, are offered; the first ten, p0 to p9, must come back in
        // the order of the text.
        QStringList fourteen;
        QString addresses;
        for (int i = 0; i < 14; ++i) {
            fourteen << QStringLiteral("p%1@example.com").arg(i);
            addresses += QStringLiteral(" p%1@example.com").arg(i);
        }
        QTest::newRow("ten at most") << "Friday at 3pm" + addresses << fourteen.mid(0, 10);
    }

    void thePeopleNearTheDateAreItsAttendees()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, attendees);
        // The first line of the body is passed as the date's line. In the line break row that is
        // just "Call with Ann", so "Bob" has to come from the body.
        QCOMPARE(CalendarController::attendees(body.section(u'\n', 0, 0), body), attendees);
    }
};

QTEST_MAIN(TestEventPrefill)
#include "tst_eventprefill.moc"
