/*
 * Drives DesktopMeetingNotifier against notification servers on a session bus of the test's own:
 * first none at all, then a python-dbusmock daemon, at the end dunst. main starts the program a
 * second time under dbus-run-session, and that inner run does the testing. A test posts through
 * the notifier, reads the mock's record of the calls it took and has the mock emit signals;
 * answers, window raises and heard signals land in members that init clears. The server process is
 * shared, and the functions run in the order they are declared, which the first and the last rely
 * on.
 */
#include "Calendar/DesktopMeetingNotifier.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <optional>
#include <vector>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The protocol uses one string as bus name and as interface name, so this is passed for both when
// signals are connected.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The interface that takes the mock's instructions. It sits on the same bus name and object path
// as the notification interface, so callMock differs from a normal call in the interface alone.
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kKey = QStringLiteral("cal/standup|1765800000");
// Starting Python, Xvfb or dunst on a machine busy with builds.
constexpr int kStartBound = 30000;

// Runs this test again on a session bus of its own whose configuration names no service folders, so nothing
// is started on demand (dunst would be): only the servers a test starts itself answer. Home and the XDG
// folders are a temporary folder's, set before the bus starts, since the servers take the bus's environment.
// Answers the inner run's exit status; none inside that run, or when dbus-run-session could not start.
std::optional<int> runOnBareBus(int argc, char **argv)
{
    // The child below sets this variable before it runs the program again, so the inner run leaves
    // here and goes on to the tests instead of starting yet another bus.
    if (!qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS"))
        return std::nullopt;
    // mkdtemp writes the folder's real name over the X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char folderTemplate[] = "/tmp/velt-notifier-XXXXXX";
    const char *made = ::mkdtemp(folderTemplate);
    if (!made)
        return std::nullopt;
    const QString folder = QString::fromLocal8Bit(made);
    const QString config = folder + "/bus.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    // The policy has to allow owning names and sending to them: without such rules the bus would
    // refuse a server its name and the tests their calls.
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n  <type>session</type>\n  <listen>unix:tmpdir=%1</listen>\n  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n")
                   .arg(folder)
                   .toUtf8());
    // Closing flushes the buffered text to disk, which must happen before the bus reads its
    // configuration.
    file.close();
    // The runtime folder is then narrowed to mode 0700, which the XDG specification asks of
    // XDG_RUNTIME_DIR.
    for (const char *sub : {"/config", "/data", "/cache", "/run"})
        QDir().mkpath(folder + sub);
    ::chmod(QFile::encodeName(folder + "/run").constData(), 0700);
    // Lives until the function ends, since the child's argument vector points into its buffer.
    const QByteArray configArgument = "--config-file=" + QFile::encodeName(config);
    // The fork comes before main creates the application and the test, so no open bus connection
    // is shared between the two processes.
    const pid_t child = ::fork();
    if (child == 0) {
        // setenv copies its strings, so the temporaries in these calls may die with their
        // statements. The final 1 replaces a value inherited from the caller.
        const QByteArray base = QFile::encodeName(folder);
        ::setenv("HOME", base.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", QByteArray(base + "/config").constData(), 1);
        ::setenv("XDG_DATA_HOME", QByteArray(base + "/data").constData(), 1);
        ::setenv("XDG_CACHE_HOME", QByteArray(base + "/cache").constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", QByteArray(base + "/run").constData(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("VELT_PRIVATE_BUS", "1", 1);
        // execvp wants pointers to non-const characters but leaves the strings alone, hence the
        // casts. The "--" ends the options of dbus-run-session; what follows is the program to
        // run.
        std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>(configArgument.constData()),
                                 const_cast<char *>("--")};
        // Starts at 0 so that the program's own name comes first: "tst -v2" becomes
        // "dbus-run-session --config-file=... -- tst -v2".
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        // execvp finds the end of the list by this null. It returns only when it failed, and _exit
        // then ends the child without running the parent's exit handlers or flushing its copied
        // buffers.
        args.push_back(nullptr);
        ::execvp("dbus-run-session", args.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed fork gives -1, and waitpid(-1) would mean any child, so the sign is checked first.
    const bool ran = child > 0 && ::waitpid(child, &status, 0) == child;
    // The bus and the tests have ended by now, so their folder can go, whatever the outcome.
    QDir(folder).removeRecursively();
    // 127 is the child's mark for a failed exec and counts as no run. main then goes on in this
    // process, where initTestCase skips the tests.
    if (ran && WIFEXITED(status) && WEXITSTATUS(status) != 127)
        return WEXITSTATUS(status);
    return std::nullopt;
}

// A signal the test sends from the mock server: ActionInvoked with an action key, or NotificationClosed with
// a reason; on the offer's id, or on an id the notifier never posted.
struct ServerSignal {
    QString name;
    // A string for ActionInvoked, a uint for NotificationClosed; the type has to fit the signature
    // that emitFromServer picks by the signal's name.
    QVariant value;
    // When true, the signal goes out on id 2, while the offer under test has id 1.
    bool othersID = false;
};
using ServerSignals = QList<ServerSignal>;
using Answers = QList<MeetingNotifier::Waiting>;

// othersID keeps its default in both helpers, so their signals go to the offer itself.
ServerSignal action(const QString &key) { return {QStringLiteral("ActionInvoked"), key}; }
// The reasons are the notification protocol's: 1 expired, 2 dismissed by the user, 3 closed by a
// call. The parameter is a uint so that the variant holds the type D-Bus expects.
ServerSignal closed(uint reason) { return {QStringLiteral("NotificationClosed"), reason}; }

// A server the test starts ends with the test, even one that crashed: none is left on the machine.
void endWithTheTest(QProcess &process)
{
    // Runs in the child between fork and exec. The death signal outlives the exec, so the kernel
    // sends SIGTERM to the server when its parent goes. It has to be set before start and stays in
    // force for later starts of the same QProcess.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

QString debianPython()
{
    // Debian's own Python, where python3-dbusmock is installed, whatever Python comes first on the path.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStandardPaths::findExecutable(QStringLiteral("python3"));
}
} // namespace

// Lets addColumn and QFETCH carry these lists in a QVariant. The macro specialises a Qt template,
// so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(ServerSignals)
Q_DECLARE_METATYPE(Answers)

class TestDesktopMeetingNotifier : public QObject {
    Q_OBJECT
    QDBusConnection m_bus = QDBusConnection::sessionBus();
    // Holds the mock for most tests and dunst for the last. One process at a time will do, as both
    // claim the same bus name.
    QProcess m_server;
    QProcess m_display;
    // What the test itself heard from the server, counted only after the notifier's own handling of it: both
    // listen on the same connection, and a call queued from here runs after every delivery of that signal.
    QList<uint> m_closedReasons;
    // Counts signals of both kinds on whatever id, so a test can also wait for those the notifier
    // has to ignore.
    int m_heard = 0;
    Answers m_answers;
    int m_raised = 0;
    bool m_active = false;

public Q_SLOTS:
    // The id is dropped: a close of any notification counts, even one the notifier never posted.
    void heardClosed(uint, uint reason)
    {
        QMetaObject::invokeMethod(this, [this, reason] { m_closedReasons << reason; ++m_heard; }, Qt::QueuedConnection);
    }
    // The key is not kept, because what an action meant is judged by the answer that reaches
    // m_answers.
    void heardAction(uint, const QString &)
    {
        QMetaObject::invokeMethod(this, [this] { ++m_heard; }, Qt::QueuedConnection);
    }

private:
    // The window's callbacks read m_active and count in m_raised at the moment they are called, so
    // a test may change m_active after this. They capture the test object, which outlives the
    // notifier each test holds locally.
    std::unique_ptr<DesktopMeetingNotifier> makeNotifier()
    {
        DesktopMeetingNotifier::AppWindow window{[this] { return m_active; }, [this] { ++m_raised; }, {}};
        auto notifier = std::make_unique<DesktopMeetingNotifier>(m_bus, window);
        // An answer is the offer's key with true for Record and false for Not Now. Appending keeps
        // the order and shows a second answer to the same offer.
        notifier->setReceiver(this, [this](const QString &key, bool record) { m_answers.append({key, record}); });
        return notifier;
    }

    // Asks the bus who owns the name, so it holds for the mock and for dunst alike.
    bool serverRuns() const { return m_bus.interface()->isServiceRegistered(kService); }

    QDBusMessage callMock(const QString &method, const QVariantList &arguments = {})
    {
        // The call blocks until the reply, and a failure comes back as an error message, not an
        // exception. Callers therefore compare the reply's type.
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kMock, method);
        message.setArguments(arguments);
        return m_bus.call(message);
    }

    // The mock notification server, started once and then reset: its ids count from 1 again.
    void startMock()
    {
        // Also true after stopServer, so the next startMock brings up a fresh process.
        if (m_server.state() == QProcess::NotRunning) {
            m_server.start(debianPython(), {"-m", "dbusmock", "--template", "notification_daemon"});
            QVERIFY(m_server.waitForStarted());
            // A Python without the module quits at once, and the second condition then ends the
            // wait instead of letting it run for 30 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(serverRuns() || m_server.state() == QProcess::NotRunning, kStartBound);
            if (!serverRuns())
                QSKIP("python3-dbusmock is not installed (scripts/deps)");
        }
        QCOMPARE(callMock("Reset").type(), QDBusMessage::ReplyMessage);
        // Empties the record that callsOf reads, so a test counts its own calls and not those of
        // the test before.
        QCOMPARE(callMock("ClearCalls").type(), QDBusMessage::ReplyMessage);
    }

    void setCapabilities(const QStringList &capabilities)
    {
        // Python source that the mock runs as the method's body: {"actions", "body"} becomes ret =
        // ['actions', 'body']. A capability with a quote in it would break the code.
        const QString code = QStringLiteral("ret = ['%1']").arg(capabilities.join("', '"));
        // The two strings after the method's name are its signatures: nothing in, an array of
        // strings out. The tests call this before makeNotifier, so the notifier finds the answer
        // in place.
        QCOMPARE(callMock("AddMethod", {kService, "GetCapabilities", "", "as", code}).type(), QDBusMessage::ReplyMessage);
    }

    // The arguments of every call of `method` the mock took, in order.
    QList<QVariantList> callsOf(const QString &method)
    {
        // The mock answers with an array of structures, each a time and the list of that call's
        // arguments.
        const QDBusMessage reply = callMock("GetMethodCalls", {method});
        QList<QVariantList> calls;
        // An error gives an empty list, so a test polling for a number of calls keeps trying until
        // its own timeout.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return calls;
        // The const is needed: on a non-const QDBusArgument, beginStructure and endStructure pick
        // the overloads that write instead of those that read.
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            // Read only to get past it, since fields must be taken in the order they were sent.
            quint64 time = 0;
            QVariantList arguments;
            list.beginStructure();
            list >> time >> arguments;
            list.endStructure();
            calls << arguments;
        }
        list.endArray();
        return calls;
    }
    QList<QVariantList> notifyCalls() { return callsOf("Notify"); }
    QList<uint> closeCalls()
    {
        // CloseNotification has the id as its single argument. The order of the calls is kept, so
        // a test can compare with {2, 1}.
        QList<uint> ids;
        for (const QVariantList &arguments : callsOf("CloseNotification"))
            ids << arguments.value(0).toUInt();
        return ids;
    }

    // Posts the standup's offer to the mock, which gives it id 1 after its reset, and waits until the notifier
    // has that id: the test then hears a signal the server sent after its reply.
    void postStandup(DesktopMeetingNotifier &notifier)
    {
        notifier.notify("“Standup” is starting. Record it?", "With Ann", kKey);
        QTRY_COMPARE(notifyCalls().size(), 1);
        // Nothing was posted as 77, so this close changes no offer. The server sends it after its
        // reply to Notify, and a sender's messages arrive in order: once it is heard, the notifier
        // has had the reply with id 1.
        emitFromServer(closed(1), 77);
        // That close counts too, so a test that goes on from here waits for 1 plus the number of
        // signals it sends itself.
        QTRY_COMPARE(m_heard, 1);
    }

    void emitFromServer(const ServerSignal &signal, uint id)
    {
        const bool isAction = signal.name == "ActionInvoked";
        // EmitSignal takes its values as an array of variants, so each is wrapped in a
        // QDBusVariant.
        const QVariantList values{QVariant::fromValue(QDBusVariant(id)), QVariant::fromValue(QDBusVariant(signal.value))};
        // "us" is an id and an action key, "uu" an id and a reason.
        QCOMPARE(callMock("EmitSignal", {kService, signal.name, isAction ? "us" : "uu", values}).type(),
                 QDBusMessage::ReplyMessage);
    }

    void stopServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            QVERIFY(m_server.waitForFinished(kStartBound));
        }
        // The bus drops the name when it notices the closed connection, which may be after the
        // process has ended. Without this wait a following serverRuns could still see the old
        // owner.
        QTRY_VERIFY_WITH_TIMEOUT(!serverRuns(), kStartBound);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips every test of the class.
        if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS"))
            QSKIP("dbus-run-session is missing: no private session bus");
        // Both modifiers must be in place before either process is first started.
        endWithTheTest(m_server);
        endWithTheTest(m_display);
        // The subscription names the service and not a process, so it can be made before any
        // server runs and still holds when one is replaced.
        QVERIFY(m_bus.connect(kService, kPath, kService, "NotificationClosed", this, SLOT(heardClosed(uint, uint))));
        QVERIFY(m_bus.connect(kService, kPath, kService, "ActionInvoked", this, SLOT(heardAction(uint, QString))));
    }

    // Qt Test calls this before each function and each data row. The server keeps running;
    // startMock resets it.
    void init()
    {
        m_closedReasons.clear();
        m_heard = 0;
        m_answers.clear();
        m_raised = 0;
        m_active = false;
    }

    void cleanupTestCase()
    {
        // For a process that never started these calls return at once, so they also do after a
        // skip. The server goes before the display dunst draws on.
        m_server.terminate();
        m_server.waitForFinished(kStartBound);
        m_display.terminate();
        m_display.waitForFinished(kStartBound);
    }

    // First, before any server ran on this bus; nothing here can be started on demand either.
    void withoutANotificationServerOffersAreLeftToTheWindow()
    {
        QVERIFY(!serverRuns());
        QVERIFY(!m_bus.interface()->activatableServiceNames().value().contains(kService));
        auto notifier = makeNotifier();
        QFuture<bool> asked = notifier->authorize();
        QFuture<bool> known = notifier->isAuthorized();
        QTRY_VERIFY(asked.isFinished() && known.isFinished());
        QCOMPARE(asked.result(), false);
        QCOMPARE(known.result(), false);
        // With no server these calls have nothing to show or remove. What counts is that they
        // return and that the future of withdrawAll still finishes.
        notifier->notify("“Standup” is starting. Record it?", "With Ann", kKey);
        notifier->withdraw(kKey);
        QFuture<void> withdrawn = notifier->withdrawAll();
        QTRY_VERIFY(withdrawn.isFinished());
        // Compared whole, so a change to the sentence has to be made here as well.
        QCOMPARE(MeetingNotifier::notificationsOffSentence(),
                 "Notifications are off for Velt, so the nudge shows only in its window. To get it in your call app, "
                 "turn them on in your desktop's notification settings.");
    }

    void theOfferIsPostedWithItsButtonsQuietlyWhileVeltIsActive_data()
    {
        // The first two columns are set up; the rest is expected. The invitation's text is the
        // same in all rows, so the body differs only through "body-markup".
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("authorised");
        QTest::addColumn<QString>("body");
        // The urgency hint is a byte in the protocol, hence uchar: 0 is low, 1 is normal.
        QTest::addColumn<uchar>("urgency");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("a server that reads markup, Velt in the background")
            << QStringList{"actions", "body", "body-markup"} << false << true
            << "With Ann &amp; &lt;b&gt;Bo&lt;/b&gt; &lt;bo@x.org&gt;"
            << uchar(1) << false;
        QTest::newRow("a server of plain text, Velt active")
            << QStringList{"actions", "body"} << true << true << "With Ann & <b>Bo</b> <bo@x.org>" << uchar(0) << true;
        // Without "actions" authorize answers false, yet the test still calls notify and expects
        // the post with its full list of buttons.
        QTest::newRow("a server without buttons")
            << QStringList{"body"} << false << false << "With Ann & <b>Bo</b> <bo@x.org>" << uchar(1) << false;
    }
    void theOfferIsPostedWithItsButtonsQuietlyWhileVeltIsActive()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(bool, active);
        QFETCH(bool, authorised);
        QFETCH(QString, body);
        QFETCH(uchar, urgency);
        QFETCH(bool, quiet);
        startMock();
        setCapabilities(capabilities);
        m_active = active;
        auto notifier = makeNotifier();
        QFuture<bool> asked = notifier->authorize();
        QTRY_VERIFY(asked.isFinished());
        QCOMPARE(asked.result(), authorised);

        // The invitation's own text: the title is never read as markup, the body only by servers that read it.
        const QString title = "“R&D <sync>” is starting. Record it?";
        notifier->notify(title, "With Ann & <b>Bo</b> <bo@x.org>", kKey);
        QTRY_COMPARE(notifyCalls().size(), 1);
        const QVariantList call = notifyCalls().first();
        // In order: program, id to replace, icon, title, body, buttons, hints and time to live.
        QCOMPARE(call.size(), 8);
        QCOMPARE(call[0].toString(), "Velt");
        // 0 replaces nothing, which makes this a new notification.
        QCOMPARE(call[1].toUInt(), 0u);
        QCOMPARE(call[2].toString(), "com.tamberfields.velt");
        QCOMPARE(call[3].toString(), title);
        QCOMPARE(call[4].toString(), body);
        // A flat list of pairs, key then label. "default" is the protocol's key for a click on the
        // notification itself.
        QCOMPARE(call[5].toStringList(), (QStringList{"default", "Record", "velt.meeting.record", "Record",
                                                       "velt.meeting.notNow", "Not Now"}));
        // The hints are a map nested in the mock's reply and arrive undecoded, so they need a cast
        // of their own.
        const QVariantMap hints = qdbus_cast<QVariantMap>(call[6].value<QDBusArgument>());
        QCOMPARE(hints.value("desktop-entry").toString(), "com.tamberfields.velt");
        QCOMPARE(hints.value("urgency").value<uchar>(), urgency);
        QCOMPARE(hints.value("suppress-sound").toBool(), quiet);
        // toBool is false for a missing hint as well as for a false one. This line makes sure the
        // hint is left out when sound is wanted.
        QCOMPARE(hints.contains("suppress-sound"), quiet);
        // -1 leaves the time on screen to the server.
        QCOMPARE(call[7].toInt(), -1);
    }

    void theServersSignalsAnswerTheOfferOnce_data()
    {
        QTest::addColumn<ServerSignals>("sent");
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<int>("raised");
        const Answers record{{kKey, true}};
        const Answers notNow{{kKey, false}};
        QTest::newRow("Record") << ServerSignals{action("velt.meeting.record")} << record << 1;
        QTest::newRow("a click on the offer") << ServerSignals{action("default")} << record << 1;
        QTest::newRow("Not Now") << ServerSignals{action("velt.meeting.notNow")} << notNow << 0;
        QTest::newRow("closed by the user") << ServerSignals{closed(2)} << notNow << 0;
        QTest::newRow("expired") << ServerSignals{closed(1)} << Answers{} << 0;
        QTest::newRow("closed by a call") << ServerSignals{closed(3)} << Answers{} << 0;
        QTest::newRow("an action of no offer") << ServerSignals{action("inline-reply")} << Answers{} << 0;
        // Both signals would answer the offer if the notifier went by their content alone; they
        // carry id 2.
        QTest::newRow("another program's notification")
            << ServerSignals{{"ActionInvoked", "velt.meeting.record", true}, {"NotificationClosed", 2u, true}}
            << Answers{} << 0;
        // In the rows with two signals the first settles the offer, and the second must neither
        // add an answer nor raise the window again.
        QTest::newRow("closed by the user after Record, as dunst does")
            << ServerSignals{action("velt.meeting.record"), closed(2)} << record << 1;
        QTest::newRow("Record after Not Now") << ServerSignals{action("velt.meeting.notNow"), action("default")}
                                              << notNow << 0;
        QTest::newRow("closed by the user after it expired") << ServerSignals{closed(1), closed(2)} << Answers{} << 0;
    }
    void theServersSignalsAnswerTheOfferOnce()
    {
        QFETCH(ServerSignals, sent);
        QFETCH(Answers, answers);
        QFETCH(int, raised);
        startMock();
        setCapabilities({"actions", "body"});
        auto notifier = makeNotifier();
        postStandup(*notifier);
        for (const ServerSignal &signal : sent)
            emitFromServer(signal, signal.othersID ? 2u : 1u);
        // For two signals this waits for 3. An empty m_answers proves something only once the
        // notifier has dealt with every signal.
        QTRY_COMPARE(m_heard, 1 + sent.size());
        QCOMPARE(m_answers, answers);
        QCOMPARE(m_raised, raised);
        QCOMPARE(notifier->waiting(), std::nullopt);
    }

    void anOfferIsReplacedUnderItsKeyAndWithdrawnByIt()
    {
        startMock();
        setCapabilities({"actions", "body"});
        auto notifier = makeNotifier();
        // The three posts go out without waiting for an id. The mock gives 1 to the standup and 2
        // to the review, and the second post has to carry 1 as the id it replaces.
        notifier->notify("“Standup” is starting. Record it?", "With Ann", kKey);
        notifier->notify("“Standup” is starting. Record it?", "With Ann and Bo", kKey);
        notifier->notify("“Review” is starting. Record it?", "With Cy", "cal/review|1765800000");
        // Withdrawn at once: the removal waits for the post's id.
        notifier->withdraw("cal/review|1765800000");
        notifier->withdraw("never shown");
        // Exactly one close: the key that was never shown must not lead to a call.
        QTRY_COMPARE(closeCalls(), QList<uint>{2});
        const QList<QVariantList> calls = notifyCalls();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[1][1].toUInt(), 1u);
        QCOMPARE(calls[1][4].toString(), "With Ann and Bo");
        QCOMPARE(calls[2][1].toUInt(), 0u);

        // Withdrawn by Velt is no answer; nor is an answer on it afterwards.
        QTRY_COMPARE(m_closedReasons.size(), 1);
        // The offer's id is 2 but it has been withdrawn, so even Record on it must give no answer.
        emitFromServer(action("velt.meeting.record"), 2);
        // One for the close that followed the withdrawal, one for this action.
        QTRY_COMPARE(m_heard, 2);
        QVERIFY(m_answers.isEmpty());

        QFuture<void> all = notifier->withdrawAll();
        QTRY_VERIFY(all.isFinished());
        // Only the standup was left, so withdrawAll adds id 1 and does not close 2 a second time.
        QCOMPARE(closeCalls(), (QList<uint>{2, 1}));
    }

    void anAnswerBeforeTheReceiverWaitsForIt()
    {
        startMock();
        setCapabilities({"actions", "body"});
        auto notifier = makeNotifier();
        // Takes away the receiver that makeNotifier set.
        notifier->setReceiver(nullptr, {});
        postStandup(*notifier);
        emitFromServer(action("velt.meeting.record"), 1);
        QTRY_COMPARE(m_heard, 2);
        // The window is raised at once; only the answer waits.
        QCOMPARE(m_raised, 1);
        QCOMPARE(notifier->waiting(), std::optional(MeetingNotifier::Waiting{kKey, true}));
        notifier->setReceiver(this, [this](const QString &key, bool record) { m_answers.append({key, record}); });
        // No retrying comparison here: setReceiver has to hand over the kept answer before it
        // returns.
        QCOMPARE(m_answers, (Answers{{kKey, true}}));
    }

    // A server started again numbers its notifications from 1: its id 1 is not the offer the old one showed.
    void anIDFromAServerStartedAgainIsNoOffer()
    {
        startMock();
        setCapabilities({"actions", "body"});
        auto notifier = makeNotifier();
        postStandup(*notifier);
        // The notifier lives on through the restart, still holding the offer it posted as id 1.
        stopServer();
        startMock();
        emitFromServer(action("velt.meeting.record"), 1);
        QTRY_COMPARE(m_heard, 2);
        QVERIFY(m_answers.isEmpty());
    }

    // Last: the real server of many desktops, which keeps a notification after its action and reports the
    // user's later close as a dismissal.
    void recordOnDunstAnswersRecordOnce()
    {
        // Frees the bus name, which dunst could not claim while the mock owns it.
        stopServer();
        for (const char *tool : {"Xvfb", "dunst", "dunstctl"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/deps)").arg(tool)));
        // The display server picks a free display and writes its number once it is ready.
        m_display.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        QVERIFY(m_display.waitForStarted());
        // canReadLine waits for the whole line, so half a number is never taken. If Xvfb quits,
        // the wait ends and the check for an empty display fails.
        QTRY_VERIFY_WITH_TIMEOUT(m_display.canReadLine() || m_display.state() == QProcess::NotRunning, kStartBound);
        const QByteArray display = m_display.readLine().trimmed();
        QVERIFY2(!display.isEmpty(), "Xvfb gave no display");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", ":" + QString::fromLatin1(display));
        // Applies to the next start, so it has to come before it. The display is known only now.
        m_server.setProcessEnvironment(environment);
        m_server.start("dunst", {});
        QVERIFY(m_server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(serverRuns() || m_server.state() == QProcess::NotRunning, kStartBound);
        QVERIFY2(serverRuns(), m_server.readAllStandardError().constData());
        // Runs dunstctl to its end and trims the line break, so that a count compares equal to
        // "1".
        const auto dunstctl = [](const QStringList &arguments) {
            QProcess control;
            control.start("dunstctl", arguments);
            control.waitForFinished(kStartBound);
            return QString::fromUtf8(control.readAllStandardOutput()).trimmed();
        };

        auto notifier = makeNotifier();
        QFuture<bool> asked = notifier->authorize();
        QTRY_VERIFY(asked.isFinished());
        QCOMPARE(asked.result(), true);
        notifier->notify("“Standup” is starting. Record it?", "With Ann", kKey);
        // The macro evaluates its expression on every try, so each poll runs dunstctl anew and
        // lets the event loop turn in between.
        QTRY_COMPARE_WITH_TIMEOUT(dunstctl({"count", "displayed"}), "1", kStartBound);
        // Position 0 is the topmost notification. Its default action counts as Record.
        dunstctl({"action", "0"});
        QTRY_COMPARE_WITH_TIMEOUT(m_answers, (Answers{{kKey, true}}), kStartBound);
        QCOMPARE(m_raised, 1);
        dunstctl({"close"});
        // Waiting for reason 2 makes sure the notifier has seen the dismissal before the answers
        // are compared again.
        QTRY_COMPARE_WITH_TIMEOUT(m_closedReasons, QList<uint>{2}, kStartBound);
        QCOMPARE(m_answers, (Answers{{kKey, true}}));
    }
};

int main(int argc, char **argv)
{
    // The outer run ends here with the inner run's status, before any Qt application exists.
    if (const std::optional<int> status = runOnBareBus(argc, argv))
        return *status;
    // The test opens its bus connection as a member, so it has to be made after the application.
    QCoreApplication app(argc, argv);
    TestDesktopMeetingNotifier test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopmeetingnotifier.moc"
