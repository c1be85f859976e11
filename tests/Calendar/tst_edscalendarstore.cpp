#include "Calendar/CalendarStoreChoice.h"
#include "Calendar/EDSCalendarStore.h"
#include "Platform/Clock.h"
#include "Support/CalendarStoreTesting.h"
#include "Support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <cstdlib>

// The desktop's calendar service started by D-Bus activation on the test's own bus, in a home of the test's,
// with a calendar file and a mail identity written before it starts.

namespace {

const QDateTime kNine(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

} // namespace

class TestEDSCalendarStore : public QObject {
    Q_OBJECT

    ManualClock m_clock{kNine};
    std::unique_ptr<EDSCalendarStore> m_store;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS") || qEnvironmentVariableIsEmpty("VELT_TEST_HOME"))
            QSKIP("dbus-run-session is missing");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        writeFile(config + "/evolution/sources/velt-identity.source",
                  "[Data Source]\nDisplayName=me@example.com\nEnabled=true\nParent=\n\n"
                  "[Mail Identity]\nAddress=Me@Example.com\nName=Me\n");
        writeFile(data + "/evolution/calendar/system/calendar.ics",
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
                  "BEGIN:VEVENT\r\nUID:weekly-sync\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Weekly sync\r\n"
                  "DTSTART:20250305T090000Z\r\nDTEND:20250305T093000Z\r\n"
                  "ATTENDEE;CN=Ann Lee:MAILTO:Ann@Example.com\r\n"
                  "ATTENDEE;CN=Me:mailto:me@example.com\r\n"
                  "ATTENDEE:mailto:bob@example.com\r\n"
                  "END:VEVENT\r\nEND:VCALENDAR\r\n");
        m_store = std::make_unique<EDSCalendarStore>(m_clock);
        QVERIFY(settled(m_store->start()));
    }

    void cleanupTestCase()
    {
        m_store.reset();
        // The services the bus started go with the test, not with the bus.
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (!bus)
            return;
        const QStringList names = bus->registeredServiceNames().value();
        QSet<pid_t> services;
        for (const QString &name : names) {
            const uint pid = name == "org.freedesktop.DBus" ? 0 : bus->servicePid(name).value();
            if (pid != 0 && pid != uint(QCoreApplication::applicationPid()))
                services.insert(pid_t(pid));
        }
        for (pid_t pid : services)
            ::kill(pid, SIGTERM);
        // They write their caches as they end: the home is removed once they are gone.
        const auto allGone = [&] {
            return std::all_of(services.cbegin(), services.cend(), [](pid_t pid) { return ::kill(pid, 0) != 0; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allGone(), 30'000);
    }

    void theRunChoosesTheDesktopsCalendarWhenItListsOne()
    {
        QObject owner;
        QFuture<CalendarStore *> chosen = CalendarStoreChoice::choose(m_clock, QDir::tempPath(), &owner);
        QTRY_VERIFY_WITH_TIMEOUT(chosen.isFinished(), 30'000);
        QVERIFY(qobject_cast<EDSCalendarStore *>(chosen.result()));
    }

    void readsAttendeesWithTheirAddressesAndWhoIsMe()
    {
        const QList<CalendarEvent> events = settled(m_store->events(kNine.addSecs(-60), kNine.addSecs(60)));
        QCOMPARE(events.size(), 1);
        const CalendarEvent &event = events[0];
        QCOMPARE(event.id, QString("system-calendar/weekly-sync"));
        QCOMPARE(event.title, QString("Weekly sync"));
        QCOMPARE(event.start, kNine);
        QCOMPARE(event.end, kNine.addSecs(1800));
        QCOMPARE(event.attendeeEmails, QStringList({"ann@example.com", "me@example.com", "bob@example.com"}));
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

    void anEventOrCalendarNoLongerThereDoesNotExist_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("no such event") << "system-calendar/never-saved";
        QTest::newRow("no such calendar") << "a-calendar-since-removed/weekly-sync";
        QTest::newRow("not an identifier of ours") << "weekly-sync";
    }

    void anEventOrCalendarNoLongerThereDoesNotExist()
    {
        QFETCH(QString, id);
        QCOMPARE(settled(m_store->eventExists(id)), false);
    }
};

int main(int argc, char **argv)
{
    // The services the bus activates take its environment: the test's home and zone are set before it starts.
    if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS")) {
        QByteArray home = QDir::tempPath().toUtf8() + "/velt-eds-XXXXXX";
        if (!mkdtemp(home.data()))
            return 1;
        for (const char *folder : {"config", "data", "cache", "runtime"})
            QDir().mkpath(QString::fromUtf8(home + "/" + folder));
        QFile::setPermissions(QString::fromUtf8(home + "/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                       | QFileDevice::ExeOwner);
        qputenv("VELT_TEST_HOME", home);
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/config");
        qputenv("XDG_DATA_HOME", home + "/data");
        qputenv("XDG_CACHE_HOME", home + "/cache");
        qputenv("XDG_RUNTIME_DIR", home + "/runtime");
        qputenv("GSETTINGS_BACKEND", "memory");
        qputenv("TZ", "America/New_York");
    }
    restartOnPrivateBus(argc, argv);
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        TestEDSCalendarStore test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (const QString home = qEnvironmentVariable("VELT_TEST_HOME"); home.contains("/velt-eds-"))
        QDir(home).removeRecursively();
    return result;
}

#include "tst_edscalendarstore.moc"
