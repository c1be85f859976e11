/*
 * Checks ICSCalendarStore against real files in a temporary folder: the tests write a calendar
 * file or save a draft, then look at the events the store reads back or at the bytes on disk. init
 * builds a new store for each run and cleanup deletes the folder, so no file carries over to the
 * next. The clock is manual and stands at 09:00 UTC unless a test advances it. The process runs in
 * New York's zone, on which the expected times of all-day and floating events depend.
 */
#include "Calendar/ICSCalendarStore.h"
#include "Platform/Clock.h"
#include "Support/CalendarStoreTesting.h"
#include "Support/FailingCalls.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace std::chrono_literals;

const QDateTime kNine(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);

// A calendar file as other programs write it: folded lines are not needed for these.
QByteArray calendarOf(const QByteArray &events)
{
    // The pieces are joined as they are, so what is passed in must be empty or end with its own
    // line break.
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + events + "END:VCALENDAR\r\n";
    return text;
}

QByteArray eventOf(const QByteArray &uid, const QByteArray &lines)
{
    // The lines must end in CRLF, or END:VEVENT would become part of the last property's value.
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A failed QVERIFY returns from this helper only: the failure is recorded, but the calling
    // test runs on. QFile creates no folders, so the file's folder must exist before this is
    // called.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

EventDraft tenMinutesAtNine()
{
    EventDraft draft;
    draft.title = "Demo";
    draft.start = kNine;
    draft.end = kNine.addSecs(600);
    return draft;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads as no bytes, so a missing file shows up as a failed
    // comparison in the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestICSCalendarStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    ManualClock m_clock{kNine};
    // Declared after the clock it is built on, so it is destroyed before it.
    std::unique_ptr<ICSCalendarStore> m_store;

    QString folder() const { return m_dir.filePath("Velt"); }
    QList<CalendarEvent> eventsAround(const QDateTime &time)
    {
        return settled(m_store->events(time.addSecs(-3600), time.addSecs(3600)));
    }

private slots:
    void init()
    {
        m_store = std::make_unique<ICSCalendarStore>(m_clock, folder());
    }
    void cleanup()
    {
        // The store notices changes to its file, so it goes before the folder is deleted beneath
        // it.
        m_store.reset();
        QDir(folder()).removeRecursively();
    }

    void anAttendeesAddressIsTakenFromMailtoInAnyCase_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::newRow("lower-case scheme, mixed-case address")
            << QByteArray("mailto:Ann.Lee@Example.com") << std::optional<QString>("ann.lee@example.com");
        QTest::newRow("capital scheme of an invitation from a mail program")
            << QByteArray("MAILTO:Bob@Example.COM") << std::optional<QString>("bob@example.com");
        QTest::newRow("mixed-case scheme") << QByteArray("Mailto:cy@example.org") << std::optional<QString>("cy@example.org");
        // An address with another scheme gives no email at all, not the raw text.
        QTest::newRow("a web address") << QByteArray("https://example.com/people/dee") << std::optional<QString>();
        QTest::newRow("a telephone number") << QByteArray("tel:+15551234") << std::optional<QString>();
    }

    void anAttendeesAddressIsTakenFromMailtoInAnyCase()
    {
        QFETCH(QByteArray, address);
        QFETCH(std::optional<QString>, email);
        writeFile(m_store->url(), calendarOf(eventOf("one", "SUMMARY:Sync\r\nDTSTART:20250305T090000Z\r\n"
                                                            "DTEND:20250305T093000Z\r\nATTENDEE;CN=Ann:" + address + "\r\n")));
        const QList<CalendarEvent> events = eventsAround(kNine);
        QCOMPARE(events.size(), 1);
        // The attendee is kept as a person even when the address gives no email.
        QCOMPARE(events[0].people.size(), 1);
        QCOMPARE(events[0].people[0].email, email);
        // An attendee without an email adds nothing to this list, not even an empty entry.
        QCOMPARE(events[0].attendeeEmails, email ? QStringList{*email} : QStringList());
    }

    void eachAttendeeListHoldsOnlyWhatAttendeesHave()
    {
        writeFile(m_store->url(),
                  calendarOf(eventOf("three", "DTSTART:20250305T090000Z\r\nDTEND:20250305T100000Z\r\n"
                                              "LOCATION:Room 4\r\nURL:https://meet.google.com/abc-defg-hij\r\n"
                                              "ATTENDEE;CN=Ann Lee:mailto:ann@example.com\r\n"
                                              "ATTENDEE:mailto:bob@example.com\r\n"
                                              "ATTENDEE;CN=Cy Dee:urn:uuid:0d6b2c4e\r\n")));
        const QList<CalendarEvent> events = eventsAround(kNine);
        QCOMPARE(events.size(), 1);
        const CalendarEvent &event = events[0];
        QCOMPARE(event.id, QString("three"));
        QCOMPARE(event.title, QString(""));
        QCOMPARE(event.start, kNine);
        QCOMPARE(event.end, kNine.addSecs(3600));
        QCOMPARE(event.location, std::optional<QString>("Room 4"));
        QCOMPARE(event.url, std::optional<QUrl>(QUrl("https://meet.google.com/abc-defg-hij")));
        // These two lists can't be paired by index: each leaves out whoever lacks the value. Here
        // the second email is bob's, while the second name belongs to the attendee after him, who
        // has a urn and no email. Only people keeps all three in order.
        QCOMPARE(event.attendeeEmails, QStringList({"ann@example.com", "bob@example.com"}));
        QCOMPARE(event.attendeeNames, QStringList({"Ann Lee", "Cy Dee"}));
        QCOMPARE(event.people.size(), 3);
        // Without a CN the name stays unset; it is not made up from the address.
        QCOMPARE(event.people[1], (CalendarPerson{std::nullopt, QString("bob@example.com"), false}));
    }

    void dayLongAndFloatingTimesAreTheUsersOwn()
    {
        // The tests run in New York's zone: a date begins at its midnight there, 05:00 UTC in March.
        writeFile(m_store->url(), calendarOf(eventOf("day", "SUMMARY:Offsite\r\nDTSTART;VALUE=DATE:20250305\r\n") +
                                             eventOf("float", "SUMMARY:Lunch\r\nDTSTART:20250305T120000\r\n"
                                                              "DURATION:PT1H\r\n") +
                                             eventOf("ends-as-it-starts", "SUMMARY:Holiday\r\n"
                                                                          "DTSTART;VALUE=DATE:20250305\r\n"
                                                                          "DTEND;VALUE=DATE:20250305\r\n")));
        // The window runs from 09:00 on 4 March to 09:00 on 6 March. The indexes below follow the
        // order in the file, not the time: the third event starts at 05:00 UTC, earlier than the
        // second at 17:00.
        const QList<CalendarEvent> events = settled(m_store->events(kNine.addDays(-1), kNine.addDays(1)));
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].start, QDateTime(QDate(2025, 3, 5), QTime(5, 0), Qt::UTC));
        QCOMPARE(events[0].end, QDateTime(QDate(2025, 3, 6), QTime(5, 0), Qt::UTC));
        // Noon without a zone is noon in New York, five hours behind UTC in March, so 17:00 UTC;
        // PT1H then gives the end at 18:00.
        QCOMPARE(events[1].start, QDateTime(QDate(2025, 3, 5), QTime(17, 0), Qt::UTC));
        QCOMPARE(events[1].end, QDateTime(QDate(2025, 3, 5), QTime(18, 0), Qt::UTC));
        // A day whose end is written as the day itself still lasts the day.
        QCOMPARE(events[2].start, events[0].start);
        QCOMPARE(events[2].end, events[0].end);
    }

    void aSavedDraftIsWrittenAsItsKindAndReadBack_data()
    {
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // Berlin is one hour ahead of UTC in early March, so 08:00 UTC is 09:00 there. The timed
        // row lasts 2700 seconds, until 09:45.
        const QDateTime nineInBerlin(QDate(2025, 3, 5), QTime(8, 0), Qt::UTC);
        QTest::newRow("timed, in the draft's zone with its definition")
            << false << QByteArray("BEGIN:VTIMEZONE") << nineInBerlin << nineInBerlin.addSecs(2700);
        QTest::newRow("all day, as dates")
            << true << QByteArray("DTSTART;VALUE=DATE:20250305") << QDateTime(QDate(2025, 3, 5), QTime(5, 0), Qt::UTC)
            << QDateTime(QDate(2025, 3, 6), QTime(5, 0), Qt::UTC);
    }

    void aSavedDraftIsWrittenAsItsKindAndReadBack()
    {
        QFETCH(bool, allDay);
        QFETCH(QByteArray, written);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const EventDraft draft = demoDraft(start, end, allDay);
        QVERIFY(settled(m_store->requestEventAccess()));
        const QString id = settled(m_store->save(draft));
        const QByteArray file = readFile(m_store->url());
        QVERIFY2(file.contains(written), file.constData());
        // Dates belong to no zone, so an all-day event must not name one, while a timed event
        // must.
        QCOMPARE(file.contains("TZID"), !allDay);
        QVERIFY(file.contains("X-WR-CALNAME:Velt Calendar"));
        QVERIFY(!file.contains("Ann Lee"));
        QVERIFY(settled(m_store->eventExists(id)));
        // In a calendar that can be read, an unknown id is a plain no. The test of an unreadable
        // file below expects the opposite answer.
        QVERIFY(!settled(m_store->eventExists("someone-else's")));
        // The window opens a minute before the start and closes a minute after it, so it catches
        // the event by its start whatever its length.
        compareReadBack(settled(m_store->events(start.addSecs(-60), start.addSecs(60))), id, draft);
        QCOMPARE(m_store->defaultCalendarName(), std::optional<QString>("Velt Calendar"));
    }

    void anAllDayDraftCoversTheDaysItNamesAndNoMore_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<int>("days");
        // New York's days begin at 05:00 UTC in December; a chip's all-day date starts at 09:00 and lasts a day.
        const QDateTime fridayNine(QDate(2026, 12, 18), QTime(14, 0), Qt::UTC);
        const QDateTime fridayMidnight(QDate(2026, 12, 18), QTime(5, 0), Qt::UTC);
        // DTEND is the first day not covered. Friday 09:00 plus 86400 seconds is Saturday 09:00,
        // and its date, the 19th, is already the right end. Rounding up to take in Saturday would
        // write the 20th and make two days.
        QTest::newRow("one day, as a chip drafts it")
            << fridayNine << fridayNine.addSecs(86400)
            << QByteArray("DTSTART;VALUE=DATE:20261218\r\nDTEND;VALUE=DATE:20261219") << 1;
        QTest::newRow("one day, midnight to midnight")
            << fridayMidnight << fridayMidnight.addDays(1)
            << QByteArray("DTSTART;VALUE=DATE:20261218\r\nDTEND;VALUE=DATE:20261219") << 1;
        // Start and end share the date of the 18th, which would leave no day between them, so the
        // end has to move on to the 19th.
        QTest::newRow("an end on the same day still gives the day")
            << fridayNine << fridayNine.addSecs(3600)
            << QByteArray("DTSTART;VALUE=DATE:20261218\r\nDTEND;VALUE=DATE:20261219") << 1;
        // The end falls on Monday the 21st, which is not covered: Friday, Saturday and Sunday
        // remain.
        QTest::newRow("Friday to Monday at nine is three days")
            << fridayNine << fridayNine.addSecs(3 * 86400)
            << QByteArray("DTSTART;VALUE=DATE:20261218\r\nDTEND;VALUE=DATE:20261221") << 3;
    }

    void anAllDayDraftCoversTheDaysItNamesAndNoMore()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QByteArray, written);
        QFETCH(int, days);
        QVERIFY(settled(m_store->requestEventAccess()));
        const QString id = settled(m_store->save(demoDraft(start, end, true)));
        const QByteArray file = readFile(m_store->url());
        QVERIFY2(file.contains(written), file.constData());
        const QDateTime firstMidnight(QDate(2026, 12, 18), QTime(5, 0), Qt::UTC);
        // The window reaches well past the event on both sides, so its start and end are checked
        // whole and a second event would be counted.
        const QList<CalendarEvent> events = settled(m_store->events(firstMidnight.addDays(-3), firstMidnight.addDays(7)));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].id, id);
        QCOMPARE(events[0].start, firstMidnight);
        // New York's clocks don't change in this span, so adding whole days in UTC still lands on
        // midnight there: 05:00 on the 18th plus three days is 05:00 on the 21st.
        QCOMPARE(events[0].end, firstMidnight.addDays(days));
    }

    void anUnreadableFileIsSetAsideNeverWrittenOver()
    {
        const QByteArray garbage = "not a calendar at all\n";
        writeFile(m_store->url(), garbage);
        QVERIFY(settled(m_store->events(kNine, kNine.addDays(1))).isEmpty());
        // While the file can't be read the store can't tell that an event is gone, so it answers
        // yes for any id instead of reporting a loss.
        QVERIFY(settled(m_store->eventExists("anything")));
        const QString id = settled(m_store->save(tenMinutesAtNine()));
        // The save moves the old bytes to a name that carries the manual clock's time, 09:00 UTC
        // on 5 March, and writes a new calendar in their place.
        QCOMPARE(readFile(m_store->url() + ".unreadable-20250305T090000Z"), garbage);
        QVERIFY(settled(m_store->eventExists(id)));
    }

    void aFailedWriteLeavesTheFileAsItWas()
    {
        const QByteArray before = calendarOf(eventOf("kept", "DTSTART:20250305T090000Z\r\n"));
        writeFile(m_store->url(), before);
        // Declared before the scope that uses it, so it is still there when the scope ends and is
        // destroyed first.
        FailingCalls calls;
        calls.writeError = ENOSPC;
        FileOps::ScopedCalls scoped(calls);
        QFuture<QString> saving = m_store->save(tenMinutesAtNine());
        QTRY_VERIFY(saving.isFinished());
        try {
            saving.waitForFinished();
            QFAIL("a write onto a full disk went through");
        } catch (const VeltError &error) {
            QVERIFY2(error.sentence().contains("the disk is full"), qPrintable(error.sentence()));
        }
        // The old calendar must survive byte for byte, so a write that fails may not have emptied
        // or shortened it.
        QCOMPARE(readFile(m_store->url()), before);
    }

    void accessIsWhetherTheFileCanBeReplaced()
    {
        QVERIFY(settled(m_store->requestEventAccess()));
        FailingCalls calls;
        calls.accessError = EACCES;
        FileOps::ScopedCalls scoped(calls);
        // The same store said yes a moment ago, so the answer must be worked out at each request
        // and not remembered.
        QVERIFY(!settled(m_store->requestEventAccess()));
    }

    void anOutsideChangeIsToldOnceASecondLater()
    {
        QSignalSpy changed(m_store.get(), &CalendarStore::changed);
        writeFile(m_store->url(), calendarOf({}));
        // The file system's notice arrives through the event loop. Advancing the clock before the
        // store has set its timer would move time past nothing, and the signal would come late.
        QTRY_VERIFY(m_clock.pendingCount() > 0);
        writeFile(m_store->url(), calendarOf(eventOf("new", "DTSTART:20250305T090000Z\r\n")));
        // The delay is exactly one second on the manual clock: 999 ms leave the signal unsent and
        // the last millisecond sends it, once for the two writes.
        m_clock.advance(999ms);
        QCOMPARE(changed.size(), 0);
        m_clock.advance(1ms);
        QCOMPARE(changed.size(), 1);
    }

    // Outside text of any size: each is read in one pass and the walk of a rule stops at the window.
    void outsizedEventsAreReadWithoutHanging_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("occurrences");
        QTest::addColumn<int>("people");
        QByteArray crowd;
        for (int i = 0; i < 5000; ++i)
            crowd += "ATTENDEE;CN=Person " + QByteArray::number(i) + ":mailto:p" + QByteArray::number(i) + "@example.com\r\n";
        const QByteArray nine = "DTSTART:20250305T090000Z\r\n";
        QTest::newRow("5,000 attendees") << nine + crowd << 1 << 5000;
        // 1 << 20 is 1,048,576 bytes, all on one line without folding.
        QTest::newRow("a title of a megabyte") << nine + "SUMMARY:" + QByteArray(1 << 20, 'x') + "\r\n" << 1 << 0;
        // The event is still listed, and the check at the end of the test wants its end no earlier
        // than its start, so the written end of 08:00 can't be passed on.
        QTest::newRow("an end before its start") << nine + "DTEND:20250305T080000Z\r\n" << 1 << 0;
        // The rule has one occurrence a second, so the minute from 09:00:00 gives 60, the last at
        // 09:00:59; the one at 09:01:00 lies on the window's open end.
        QTest::newRow("an endless rule by the second since 1970")
            << QByteArray("DTSTART:19700101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n") << 60 << 0;
        // The window opens 1,741,165,200 seconds after the rule's start, so a count of
        // 2,000,000,000 does reach it. None is expected all the same: the store gives up on a
        // counted rule of this length instead of stepping through it.
        QTest::newRow("a counted rule too long to walk")
            << QByteArray("DTSTART:19700101T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT=2000000000\r\n") << 0 << 0;
    }

    void outsizedEventsAreReadWithoutHanging()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, occurrences);
        QFETCH(int, people);
        writeFile(m_store->url(), calendarOf(eventOf("big", lines)));
        const QList<CalendarEvent> events = settled(m_store->events(kNine, kNine.addSecs(60)));
        QCOMPARE(events.size(), occurrences);
        // The long counted rule lists nothing, so there is no first event to look at.
        if (occurrences > 0) {
            QCOMPARE(events[0].people.size(), people);
            QVERIFY(events[0].end >= events[0].start);
        }
    }
};

int main(int argc, char **argv)
{
    // Set before the application exists and before any local time is worked out, since a zone that
    // has been read once may be kept. This is why the file has its own main instead of a QTest
    // macro.
    qputenv("TZ", "America/New_York");
    QCoreApplication app(argc, argv);
    TestICSCalendarStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icscalendarstore.moc"
