/*
 * Checks that a file is shown by the desktop's file manager over D-Bus, and that its folder is
 * opened instead when that fails. ShowInFolder gets a bus connection and a callback that opens a
 * folder; the tests record the callback's folders and the finished signal. One test puts a fake
 * file manager on a private bus, the next has none there, and the last has no connection at all.
 */
#include "Platform/ShowInFolder.h"
#include "Support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QSignalSpy>
#include <QtTest>


namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// A file manager's ShowItems on the test's private bus.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Collects the URIs of every call that succeeded, so an unwanted second call would show.
    QStringList shown;
    QString startupID;
    bool fail = false;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startup)
    {
        if (fail) {
            // QDBusContext sends this error as the answer to the current call, in place of the
            // slot's normal empty reply.
            sendErrorReply(QDBusError::Failed, "The folder could not be opened");
            return;
        }
        shown << uris;
        startupID = startup;
    }
};
} // namespace

// Runs on a session bus of its own (main starts the test again inside dbus-run-session).
class TestShowInFolder : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The name has a space and an ampersand, so that it isn't a trivial one to turn into a URI.
    // Only the path is used: the tests don't create the file.
    QString file() const { return m_dir.filePath("Notes/Plans & ideas.md"); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so the tests don't run against the user's
        // own session bus.
        if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS"))
            QSKIP("dbus-run-session is missing: no private session bus");
    }

    void theFileManagerShowsTheFileSelected()
    {
        // The fake has a connection of its own, apart from the one ShowInFolder uses, so the
        // request really crosses the bus.
        QDBusConnection managerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-manager");
        FakeFileManager manager;
        QVERIFY(managerBus.registerObject(kPath, &manager, QDBusConnection::ExportAllSlots));
        // The name is claimed after the object is registered, so whoever finds the service also
        // finds the object.
        QVERIFY(managerBus.registerService(kService));
        QList<QUrl> opened;
        ShowInFolder show(QDBusConnection::sessionBus(), [&](const QUrl &folder) { opened << folder; });
        QSignalSpy finished(&show, &ShowInFolder::finished);

        show.show(file());
        // Waiting here runs the event loop, which the fake needs too: it answers on this same
        // thread.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(manager.shown, QStringList{QUrl::fromLocalFile(file()).toString()});
        QVERIFY(opened.isEmpty());

        // A file manager that answers with an error: the folder opens instead.
        manager.fail = true;
        show.show(file());
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.last().first().toBool(), false);
        // One entry only: the first request opened no folder, and the second opened the file's
        // folder, not the file.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath("Notes"))});

        // The name must be free again, because the next test relies on there being no file manager
        // on the bus.
        managerBus.unregisterService(kService);
        managerBus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus("fake-manager");
    }

    void withoutAFileManagerTheFolderOpens()
    {
        QList<QUrl> opened;
        ShowInFolder show(QDBusConnection::sessionBus(), [&](const QUrl &folder) { opened << folder; });
        QSignalSpy finished(&show, &ShowInFolder::finished);
        show.show(file());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath("Notes"))});
    }

    void withoutABusTheFolderOpens()
    {
        QList<QUrl> opened;
        // No connection was ever made under this name, so the object is a disconnected one.
        ShowInFolder show(QDBusConnection(QStringLiteral("never connected")), [&](const QUrl &folder) { opened << folder; });
        show.show(file());
        // Checked straight after show, with no event loop in between: without a bus the folder has
        // to open before show returns.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath("Notes"))});
    }
};

int main(int argc, char **argv)
{
    // Comes before the application object is made, since it may start the test again from its
    // arguments.
    restartOnPrivateBus(argc, argv);
    QCoreApplication app(argc, argv);
    TestShowInFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_showinfolder.moc"
