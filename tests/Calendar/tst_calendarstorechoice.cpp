/*
 * Checks that CalendarStoreChoice falls back to an ICS file in the support folder when the session
 * bus offers no calendar service. The program runs in two passes: main writes a bus configuration,
 * puts its path in VELT_BARE_BUS and replaces itself with dbus-run-session, which starts the same
 * program on that bus. The second pass finds the variable set, runs the test and deletes the
 * configuration. If dbus-run-session cannot be executed, the variable is removed again and the
 * test skips.
 */
#include "Calendar/CalendarStoreChoice.h"
#include "Calendar/ICSCalendarStore.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>
#include <vector>

// A bus that knows none of the system's services stands for a desktop without a calendar service.

class TestCalendarStoreChoice : public QObject {
    Q_OBJECT
private slots:
    void withoutTheDesktopsServiceTheRunUsesItsOwnFile()
    {
        if (qEnvironmentVariableIsEmpty("VELT_BARE_BUS"))
            QSKIP("dbus-run-session is missing");
        QTemporaryDir support;
        ManualClock clock;
        // Declared after the folder and the clock, so it is destroyed before them and takes the
        // store, its child, with it.
        QObject owner;
        QFuture<CalendarStore *> chosen = CalendarStoreChoice::choose(clock, support.path(), &owner);
        QTRY_VERIFY_WITH_TIMEOUT(chosen.isFinished(), 30'000);
        auto *file = qobject_cast<ICSCalendarStore *>(chosen.result());
        QVERIFY(file);
        QCOMPARE(file->parent(), &owner);
        QCOMPARE(file->url(), QDir(support.path()).filePath("calendar.ics"));
        QCOMPARE(file->defaultCalendarName(), std::optional<QString>("Velt Calendar"));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("VELT_BARE_BUS")) {
        // The test starts itself again on a session bus of its own that can activate nothing.
        char config[] = "/tmp/velt-bare-bus-XXXXXX";
        const int fd = ::mkstemp(config);
        if (fd >= 0) {
            const QByteArray text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                    "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
            [[maybe_unused]] const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
            ::close(fd);
            // Set before the exec, so that the new process inherits it and does not start itself
            // once more.
            qputenv("VELT_BARE_BUS", config);
            qputenv("GSETTINGS_BACKEND", "memory");
            const QByteArray option = QByteArray("--config-file=") + config;
            // The vector holds bare pointers into option and argv, so both have to stay alive
            // until the exec.
            std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>(option.constData()),
                                     const_cast<char *>("--")};
            for (int i = 0; i < argc; ++i)
                args.push_back(argv[i]);
            // execvp needs the closing null pointer and returns only when it fails.
            args.push_back(nullptr);
            ::execvp("dbus-run-session", args.data());
            ::unlink(config);
            qunsetenv("VELT_BARE_BUS");
        }
    }
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        TestCalendarStoreChoice test;
        result = QTest::qExec(&test, argc, argv);
    }
    // Only a path of the form made above is deleted, not whatever file a variable set by hand may
    // name.
    if (const QByteArray config = qgetenv("VELT_BARE_BUS"); config.startsWith("/tmp/velt-bare-bus-"))
        ::unlink(config.constData());
    return result;
}

#include "tst_calendarstorechoice.moc"
