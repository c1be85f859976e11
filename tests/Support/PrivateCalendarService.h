#pragma once

// The desktop's calendar service (Evolution Data Server) for a test: started by D-Bus activation on the test's
// own bus, in a home of the test's whose sources and calendar files the test writes before the service starts.
// The services the bus activates take its environment, so the home and the zone are set before the bus starts.

#include "Support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <cstdlib>

namespace PrivateCalendarService {

// Before the bus starts: a fresh home, XDG folders in it and the zone, which the services it activates take.
// Nothing when the process runs on its private bus already; false when no home could be made.
inline bool prepareHome()
{
    if (!qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS"))
        return true;
    QByteArray home = QDir::tempPath().toUtf8() + "/velt-eds-XXXXXX";
    if (!mkdtemp(home.data()))
        return false;
    for (const char *folder : {"config", "data", "cache", "runtime"})
        QDir().mkpath(QString::fromUtf8(home + "/" + folder));
    QFile::setPermissions(QString::fromUtf8(home + "/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("VELT_TEST_HOME", home);
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    qputenv("XDG_RUNTIME_DIR", home + "/runtime");
    qputenv("GSETTINGS_BACKEND", "memory");
    qputenv("TZ", "America/New_York");
    return true;
}

// Once the services are gone.
inline void removeHome()
{
    if (const QString home = qEnvironmentVariable("VELT_TEST_HOME"); home.contains("/velt-eds-"))
        QDir(home).removeRecursively();
}

// Runs `test` on a private bus in a fresh home; removes the home once the services are gone.
template <typename Test>
int run(int argc, char **argv)
{
    if (!prepareHome())
        return 1;
    restartOnPrivateBus(argc, argv, BusServices::system); // Evolution Data Server starts on demand
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    removeHome();
    return result;
}

// False when the test could not get a bus and a home of its own (it then skips).
inline bool isPrivate()
{
    return !qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS") && !qEnvironmentVariableIsEmpty("VELT_TEST_HOME");
}

// A file under the test's XDG config or data folder ("evolution/sources/x.source").
inline void writeFile(const char *xdgFolder, const QString &relative, const QByteArray &data)
{
    const QString path = qEnvironmentVariable(xdgFolder) + '/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

// Only the calendar on this computer: the birthdays' calendar would start the address book's service too.
inline void withoutBirthdays()
{
    writeFile("XDG_CONFIG_HOME", "evolution/sources/birthdays.source",
              "[Data Source]\nDisplayName=Birthdays & Anniversaries\nEnabled=false\nParent=contacts-stub\n\n"
              "[Calendar]\nBackendName=contacts\n");
}

// The processes serving the bus: all but the bus itself and this test; without the registry's, the calendar's.
inline QSet<pid_t> services(bool withRegistry)
{
    QSet<pid_t> found;
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return found;
    const uint registry = bus->servicePid("org.gnome.evolution.dataserver.Sources5").value();
    for (const QString &name : bus->registeredServiceNames().value()) {
        const uint pid = name == "org.freedesktop.DBus" ? 0 : bus->servicePid(name).value();
        if (pid != 0 && pid != uint(QCoreApplication::applicationPid()) && (withRegistry || pid != registry))
            found.insert(pid_t(pid));
    }
    return found;
}

inline void signalAll(const QSet<pid_t> &pids, int signal)
{
    for (pid_t pid : pids)
        ::kill(pid, signal);
}

// Ends the services the bus started and waits until they are gone, at most `timeoutMs`: they write their caches
// as they end. Whether they went.
inline bool stopServices(int timeoutMs)
{
    const QSet<pid_t> all = services(true);
    signalAll(all, SIGTERM);
    return QTest::qWaitFor(
        [&] { return std::all_of(all.cbegin(), all.cend(), [](pid_t pid) { return ::kill(pid, 0) != 0; }); },
        timeoutMs);
}

// The services the bus started go with the test, not with the bus.
inline void endServices()
{
    QVERIFY(stopServices(30'000));
}

} // namespace PrivateCalendarService
