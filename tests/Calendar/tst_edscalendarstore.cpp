/*
 * Drives EDSCalendarStore against a live calendar service: initTestCase writes the files the
 * service reads and starts the store, and the tests then save drafts, read events back, and stop
 * or kill the service's processes. One store and one hand-driven clock serve the whole run, and
 * saved events are not removed, so a new test needs dates of its own. The service answers in real
 * time, hence the long timeouts, while the store's own delays pass when a test advances the clock.
 */
#include "Calendar/CalendarStoreChoice.h"
#include "Calendar/EDSCalendarStore.h"
#include "Platform/Clock.h"
#include "Support/CalendarStoreTesting.h"
#include "Support/PrivateCalendarService.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

// The desktop's calendar service started by D-Bus activation on the test's own bus, in a home of the test's,
// with a calendar file and a mail identity written before it starts.

namespace {

// Where the clock starts, and also the start of the event in the calendar file: 10:00 in a zone
// that is one hour ahead of UTC on 5 March.
const QDateTime kNine(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);

using namespace PrivateCalendarService;

} // namespace

class TestEDSCalendarStore : public QObject {
    Q_OBJECT

    ManualClock m_clock{kNine};
    // Made from m_clock and declared after it, so it is destroyed first.
    std::unique_ptr<EDSCalendarStore> m_store;

    // The calendar's processes, once a read has made sure they run.
    QSet<pid_t> calendarServices()
    {
        settled(m_store->events(kNine.addSecs(-60), kNine.addSecs(60)));
        return services(false);
    }

private slots:
    void initTestCase()
    {
        if (!isPrivate())
            QSKIP("dbus-run-session is missing");
        withoutBirthdays();
        // The address is in mixed case while the invitation has it in lower case, so finding out
        // who is me must not depend on case.
        writeFile("XDG_CONFIG_HOME", "evolution/sources/velt-identity.source",
                  "[Data Source]\nDisplayName=me@example.com\nEnabled=true\nParent=\n\n"
                  "[Mail Identity]\nAddress=Me@Example.com\nName=Me\n");
        // The attendees differ on purpose of the checks below: one address with capitals and an
        // upper-case MAILTO, one that is the identity's, one without a name.
        writeFile("XDG_DATA_HOME", "evolution/calendar/system/calendar.ics",
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
                  // A zone of the invitation's own, as some mail programs name theirs.
                  "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
                  "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                  "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
                  "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                  "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
                  "BEGIN:VEVENT\r\nUID:weekly-sync\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Weekly sync\r\n"
                  "DTSTART;TZID=W. Europe Standard Time:20250305T100000\r\n"
                  "DTEND;TZID=W. Europe Standard Time:20250305T103000\r\n"
                  "ATTENDEE;CN=Ann Lee:MAILTO:Ann@Example.com\r\n"
                  "ATTENDEE;CN=Me:mailto:me@example.com\r\n"
                  "ATTENDEE:mailto:bob@example.com\r\n"
                  "END:VEVENT\r\nEND:VCALENDAR\r\n");
        // Starting the store brings the service up, so the files have to be there by now.
        m_store = std::make_unique<EDSCalendarStore>(m_clock);
        QVERIFY(settled(m_store->start()));
    }

    void cleanupTestCase()
    {
        // The store goes first, while the service it talks to still runs.
        m_store.reset();
        endServices();
    }

    void theRunChoosesTheDesktopsCalendarWhenItListsOne()
    {
        QObject owner;
        QFuture<CalendarStore *> chosen = CalendarStoreChoice::choose(m_clock, QDir::tempPath(), &owner);
        QTRY_VERIFY_WITH_TIMEOUT(chosen.isFinished(), 30'000);
        // The cast gives null for any other kind of store, so this checks which one was chosen.
        QVERIFY(qobject_cast<EDSCalendarStore *>(chosen.result()));
    }

    void readsAttendeesWithTheirAddressesAndWhoIsMe()
    {
        const QList<CalendarEvent> events = settled(m_store->events(kNine.addSecs(-60), kNine.addSecs(60)));
        QCOMPARE(events.size(), 1);
        const CalendarEvent &event = events[0];
        // The calendar's identifier, a slash, then the event's UID.
        QCOMPARE(event.id, QString("system-calendar/weekly-sync"));
        QCOMPARE(event.title, QString("Weekly sync"));
        QCOMPARE(event.start, kNine);
        QCOMPARE(event.end, kNine.addSecs(1800));
        QCOMPARE(event.attendeeEmails, QStringList({"ann@example.com", "me@example.com", "bob@example.com"}));
        // The third attendee has no name and is left out here, so this list is shorter than that
        // of the addresses and the two cannot be paired by index.
        QCOMPARE(event.attendeeNames, QStringList({"Ann Lee", "Me"}));
        QCOMPARE(event.people[0].isMe, false);
        QCOMPARE(event.people[1].isMe, true);
        QCOMPARE(event.people[2].isMe, false);
        QCOMPARE(m_store->defaultCalendarName(), std::optional<QString>("Personal"));
    }

    void aDraftRoundTripsThroughTheDefaultCalendar_data()
    {
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // 08:00 UTC is 10:00 in Berlin, where summer time has begun by 7 April. The timed row
        // lasts 2700 seconds, 45 minutes.
        const QDateTime tenInBerlin(QDate(2025, 4, 7), QTime(8, 0), Qt::UTC);
        QTest::newRow("timed, in the draft's zone") << false << tenInBerlin << tenInBerlin.addSecs(2700);
        // The test's zone is New York's: its days begin at 04:00 UTC in April.
        QTest::newRow("all day") << true << QDateTime(QDate(2025, 4, 8), QTime(4, 0), Qt::UTC)
                                 << QDateTime(QDate(2025, 4, 9), QTime(4, 0), Qt::UTC);
    }

    void aDraftRoundTripsThroughTheDefaultCalendar()
    {
        QFETCH(bool, allDay);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const EventDraft draft = demoDraft(start, end, allDay);
        const QString id = settled(m_store->save(draft));
        QVERIFY2(id.startsWith("system-calendar/"), qPrintable(id));
        QVERIFY(settled(m_store->eventExists(id)));
        compareReadBack(settled(m_store->events(start.addSecs(-60), start.addSecs(60))), id, draft);
    }

    void anAllDayDraftCoversTheDaysItNamesAndNoMore_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("days");
        QTest::newRow("one day") << QDate(2026, 12, 18) << 1;
        QTest::newRow("three days") << QDate(2027, 1, 8) << 3;
    }

    void anAllDayDraftCoversTheDaysItNamesAndNoMore()
    {
        QFETCH(QDate, day);
        QFETCH(int, days);
        // As a chip drafts it: from 09:00 of the day, a whole number of days long.
        const QDateTime nine(day, QTime(9, 0), Qt::LocalTime);
        // For three days from 8 January the draft runs from 09:00 on the 8th to 09:00 on the 11th,
        // and has to come back as midnight to midnight.
        const QString id = settled(m_store->save(demoDraft(nine, nine.addSecs(days * 86400), true)));
        const QDateTime midnight(day, QTime(0, 0), Qt::LocalTime);
        // Wide enough on both sides to show an event that spilled into a neighbouring day.
        const QList<CalendarEvent> events = settled(m_store->events(midnight.addDays(-3), midnight.addDays(7)));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].id, id);
        QCOMPARE(events[0].start, midnight);
        // The end is exclusive: three days from the 8th end at 00:00 on the 11th.
        QCOMPARE(events[0].end, QDateTime(day.addDays(days), QTime(0, 0), Qt::LocalTime));
    }

    void aChangeIsToldOnceASecondLater()
    {
        // Listens before the save, so that no early signal is missed.
        QSignalSpy changed(m_store.get(), &CalendarStore::changed);
        // The service tells of changes to the day around now.
        const QDateTime soon = kNine.addSecs(3600);
        settled(m_store->save(demoDraft(soon, soon.addSecs(600), false)));
        // A pending entry on the clock shows that the service's notice has arrived and the delay
        // is running. Advancing earlier would move the time before there is anything to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(m_clock.pendingCount() > 0, 30'000);
        // 999 ms must bring nothing; the one after makes the full second.
        m_clock.advance(std::chrono::milliseconds(999));
        QCOMPARE(changed.size(), 0);
        m_clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(changed.size(), 1);
    }

    void anEventOrCalendarNoLongerThereDoesNotExist_data()
    {
        QTest::addColumn<QString>("id");
        // The rows fail at different points: the event is missing, the calendar is missing, or
        // there is no slash to split at.
        QTest::newRow("no such event") << "system-calendar/never-saved";
        QTest::newRow("no such calendar") << "a-calendar-since-removed/weekly-sync";
        QTest::newRow("not an identifier of ours") << "weekly-sync";
    }

    void anEventOrCalendarNoLongerThereDoesNotExist()
    {
        QFETCH(QString, id);
        QCOMPARE(settled(m_store->eventExists(id)), false);
    }

    void aHangingServiceIsGivenUpAfterTenSeconds()
    {
        // Must come before the stop, since it reads from the service itself.
        const QSet<pid_t> calendar = calendarServices();
        QVERIFY(!calendar.isEmpty());
        // A stopped process keeps its connection but answers nothing: it hangs and is not gone.
        signalAll(calendar, SIGSTOP);
        // A failed check returns from the function early, and the guard wakes the service even
        // then, for the tests that follow.
        const auto resume = qScopeGuard([&] { signalAll(calendar, SIGCONT); });
        QFuture<QList<CalendarEvent>> reading = m_store->events(kNine.addSecs(-60), kNine.addSecs(60));
        QFuture<bool> looking = m_store->eventExists("system-calendar/weekly-sync");
        // Both calls are already under way, so one step of the clock brings both to their limit.
        m_clock.advance(EDSCalendarStore::kCallLimit);
        QTRY_VERIFY_WITH_TIMEOUT(reading.isFinished() && looking.isFinished(), 30'000);
        QVERIFY(reading.result().isEmpty());
        // No answer is not a no: the event counts as existing until the service says otherwise.
        QCOMPARE(looking.result(), true);
    }

    void theStoresEndGivesUpItsCallsAtOnce()
    {
        const QSet<pid_t> calendar = calendarServices();
        QVERIFY(!calendar.isEmpty());
        signalAll(calendar, SIGSTOP);
        const auto resume = qScopeGuard([&] { signalAll(calendar, SIGCONT); });
        // A store of the test's own, so that m_store stays usable for the next test.
        auto store = std::make_unique<EDSCalendarStore>(m_clock);
        QFuture<QString> saving = store->save(demoDraft(kNine, kNine.addSecs(60), false));
        // The service is stopped and the clock stands still, so it is the store's end that
        // finishes the save, as cancelled.
        store.reset();
        QTRY_VERIFY_WITH_TIMEOUT(saving.isFinished(), 30'000);
        QVERIFY(saving.isCanceled());
    }

    void aServiceThatDiedIsConnectedAgainAtTheNextCall()
    {
        const QSet<pid_t> calendar = calendarServices();
        QVERIFY(!calendar.isEmpty());
        signalAll(calendar, SIGKILL);
        const auto weeklySyncs = [&] { return settled(m_store->events(kNine.addSecs(-60), kNine.addSecs(60))).size(); };
        // The lambda runs again on each try, so reads that come back empty while the service is
        // starting are repeated. The one event is the weekly sync, read from the calendar file.
        QTRY_COMPARE_WITH_TIMEOUT(weeklySyncs(), 1, 60'000);
    }
};

int main(int argc, char **argv)
{
    return PrivateCalendarService::run<TestEDSCalendarStore>(argc, argv);
}

#include "tst_edscalendarstore.moc"
