/*
 * Runs EDSCalendarStore against a private calendar service whose system calendar is written with
 * Enabled=false, and checks that a save fails with noCalendar and that reading finds nothing.
 * initTestCase puts the source and one event on disk before the store starts, and both tests then
 * share that store. cleanupTestCase drops the store before it ends the services.
 */
#include "Calendar/CalendarError.h"
#include "Calendar/EDSCalendarStore.h"
#include "Platform/Clock.h"
#include "Support/CalendarStoreTesting.h"
#include "Support/PrivateCalendarService.h"

#include <QtTest>

// The desktop's calendar service whose default calendar, the one on this computer, is turned off.

namespace {
using namespace PrivateCalendarService;
const QDateTime kNine(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);
} // namespace

class TestEDSDefaultCalendarOff : public QObject {
    Q_OBJECT

    ManualClock m_clock{kNine};
    std::unique_ptr<EDSCalendarStore> m_store;

private slots:
    void initTestCase()
    {
        if (!isPrivate())
            QSKIP("dbus-run-session is missing");
        withoutBirthdays();
        writeFile("XDG_CONFIG_HOME", "evolution/sources/system-calendar.source",
                  "[Data Source]\nDisplayName=Personal\nEnabled=false\nParent=local-stub\n\n"
                  "[Calendar]\nBackendName=local\n");
        // The event runs from 09:00 to 09:30, so the last test's window would catch it if the
        // calendar were read. Without it an empty answer would prove nothing.
        writeFile("XDG_DATA_HOME", "evolution/calendar/system/calendar.ics",
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
                  "BEGIN:VEVENT\r\nUID:weekly-sync\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Weekly sync\r\n"
                  "DTSTART:20250305T090000Z\r\nDTEND:20250305T093000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        m_store = std::make_unique<EDSCalendarStore>(m_clock);
        QVERIFY(settled(m_store->start()));
    }

    void cleanupTestCase()
    {
        m_store.reset();
        endServices();
    }

    void aSaveSaysThereIsNoDefaultCalendar()
    {
        QFuture<QString> saving = m_store->save(demoDraft(kNine, kNine.addSecs(600), false));
        // The wait keeps the event loop turning until the save has ended; waitForFinished below
        // then only rethrows the stored failure.
        QTRY_VERIFY_WITH_TIMEOUT(saving.isFinished(), 30'000);
        try {
            saving.waitForFinished();
            QFAIL("a save went to a calendar that is off");
        } catch (const CalendarError &error) {
            QCOMPARE(error.errorCase(), CalendarError::Case::noCalendar);
            QVERIFY2(error.details().contains("system-calendar"), qPrintable(error.details()));
        }
    }

    void aCalendarThatIsOffIsNotRead()
    {
        // The window from 08:59 to 09:01 holds the start of the event on disk.
        QVERIFY(settled(m_store->events(kNine.addSecs(-60), kNine.addSecs(60))).isEmpty());
    }
};

int main(int argc, char **argv)
{
    return PrivateCalendarService::run<TestEDSDefaultCalendarOff>(argc, argv);
}

#include "tst_edsdefaultcalendaroff.moc"
