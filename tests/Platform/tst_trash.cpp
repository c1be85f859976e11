/*
 * Moves files and folders to the Trash and back on a real disk, and checks both the content and
 * the info file that goes with each trashed item. HOME and XDG_DATA_HOME are pointed into a
 * temporary folder before any test runs, and init() gives each test an empty library and an empty
 * Trash. Refusals arrive as Trash::Failure exceptions, whose kind and user-facing sentence are
 * compared. In the refusal tests the point is that neither the trashed item nor what stands in its
 * way gets lost.
 */
#include "Platform/Trash.h"

#include <QtTest>

namespace {

// Creates missing parent folders first, so callers can name a deep path directly. A failed QVERIFY
// here returns from this helper alone; the calling test runs on, though it is marked as failed.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Gives empty bytes when the file can't be opened, so a missing file and an empty one look the
// same. The tests therefore compare with text that isn't empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestTrash : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Rebuilt by init() for each test and each data row.
    QString m_library;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Keep the user's real Trash out of reach: both the home and the data home live in the temp folder, so
        // the item and the Trash share a disk and the home Trash is the one chosen.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/share").toUtf8());
        // Guards the recursive delete in init(): when this check fails, QtTest runs none of the
        // tests, so a Trash outside the temporary folder isn't touched.
        QVERIFY(Trash::homeTrash().startsWith(m_home.path()));
    }

    void init()
    {
        m_library = m_home.path() + "/Library";
        QDir(m_library).removeRecursively();
        // An empty Trash keeps names predictable: an item left by an earlier test could force a
        // different name on the next one.
        QDir(Trash::homeTrash()).removeRecursively();
        QVERIFY(QDir().mkpath(m_library + "/Work"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("page file") << false;
        QTest::newRow("folder with contents") << true;
    }

    void roundTrip()
    {
        QFETCH(bool, folder);
        const QString original = m_library + (folder ? "/Work/Ideas" : "/Work/Plan.md");
        // For the folder row the probe lies two levels down, at Work/Ideas/Sub/page.md, so the
        // test shows that nested content travels along and not just the folder itself.
        const QString probe = folder ? original + "/Sub/page.md" : original;
        writeFile(probe, "# Plan\n");

        const QString inTrash = Trash::moveToTrash(original);
        QVERIFY2(inTrash.startsWith(Trash::homeTrash() + "/files/"), qPrintable(inTrash));
        QVERIFY(!QFileInfo::exists(original));
        QVERIFY(QFileInfo::exists(inTrash));
        // Looked up while the item is still in the Trash, because the path is needed after
        // putBack() to check that the info file went away too.
        const std::optional<QString> info = Trash::infoFile(inTrash);
        QVERIFY(info);
        QVERIFY(readFile(*info).contains("Path="));

        Trash::putBack(inTrash, original);
        QCOMPARE(readFile(probe), QByteArray("# Plan\n"));
        QVERIFY(!QFileInfo::exists(inTrash));
        QVERIFY(!QFileInfo::exists(*info));
    }

    void sameNameTwiceLandsApartAndComesBackRight()
    {
        writeFile(m_library + "/Work/Plan.md", "first");
        const QString first = Trash::moveToTrash(m_library + "/Work/Plan.md");
        writeFile(m_library + "/Work/Plan.md", "second");
        const QString second = Trash::moveToTrash(m_library + "/Work/Plan.md");
        // Both items are called Plan.md and are in the Trash together, so the second must get
        // another name or it would overwrite the first.
        QVERIFY(first != second);

        Trash::putBack(first, m_library + "/Work/Plan.md");
        QCOMPARE(readFile(m_library + "/Work/Plan.md"), QByteArray("first"));
        // The original place is taken by the first file again, so the second goes to a new name.
        // The target passed in decides where an item lands, not the path it was trashed from.
        Trash::putBack(second, m_library + "/Work/Plan 2.md");
        QCOMPARE(readFile(m_library + "/Work/Plan 2.md"), QByteArray("second"));
        QVERIFY(!Trash::infoFile(second));
    }

    void putBackRefusesAndKeepsBoth_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("obstacle"); // "file", "emptyFolder", "deletedFromTrash", "parentGone"
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        // The kind travels through the data table as an int, which needs no metatype for the enum;
        // the test casts the caught kind the same way.
        const int occupied = int(Trash::Failure::Kind::occupied);
        const QString occupiedText = u"Something else is now where “Plan” was, so it was left in the Trash."_qs;
        QTest::newRow("file in the way of a file") << false << "file" << occupied << occupiedText;
        QTest::newRow("file in the way of a folder") << true << "file" << occupied << occupiedText;
        // rename(2) would silently replace an empty folder with the one coming back.
        QTest::newRow("empty folder in the way of a folder") << true << "emptyFolder" << occupied << occupiedText;
        QTest::newRow("emptied from the Trash") << false << "deletedFromTrash" << int(Trash::Failure::Kind::missing)
                                                << u"“Plan” is no longer in the Trash, so it couldn't be put back."_qs;
        QTest::newRow("its folder is gone") << false << "parentGone" << int(Trash::Failure::Kind::folderGone)
                                            << u"The folder “Plan” was in is gone, so it was left in the Trash."_qs;
    }

    void putBackRefusesAndKeepsBoth()
    {
        QFETCH(bool, folder);
        QFETCH(QString, obstacle);
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        // A folder named Plan.md keeps the display name equal for both rows.
        const QString original = m_library + "/Work/Plan.md";
        // In the folder rows Plan.md is itself a folder holding inside.md; otherwise it is a plain
        // file.
        writeFile(folder ? original + "/inside.md" : original, "trashed");
        const QString inTrash = Trash::moveToTrash(original);
        const std::optional<QString> info = Trash::infoFile(inTrash);
        QVERIFY(info);

        // The obstacle is set up after the item was trashed, as if the user had changed things in
        // the meantime.
        if (obstacle == "file")
            writeFile(original, "newcomer");
        else if (obstacle == "emptyFolder")
            QVERIFY(QDir().mkpath(original));
        else if (obstacle == "deletedFromTrash")
            QVERIFY(QFile::remove(inTrash));
        else if (obstacle == "parentGone")
            QVERIFY(QDir(m_library + "/Work").removeRecursively());

        // Caught by hand because both the kind and the sentence are compared. QFAIL returns from
        // the test, so a putBack() that wrongly succeeds doesn't reach the checks below.
        try {
            Trash::putBack(inTrash, original);
            QFAIL("putBack should have refused");
        } catch (const Trash::Failure &failure) {
            QCOMPARE(int(failure.kind()), kind);
            QCOMPARE(failure.sentence(), sentence);
        }
        if (obstacle == "file")
            QCOMPARE(readFile(original), QByteArray("newcomer"));
        if (obstacle == "emptyFolder")
            QVERIFY(QDir(original).isEmpty());
        // In the deletedFromTrash row the test removed the item itself, so there is nothing left
        // to keep.
        if (obstacle != "deletedFromTrash") {
            QVERIFY(QFileInfo::exists(inTrash));
            QVERIFY(QFileInfo::exists(*info));
        }
    }

    void missingDataHomeStillGoesToTheHomeTrash()
    {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const QString fresh = m_home.path() + "/fresh-share";
        qputenv("XDG_DATA_HOME", fresh.toUtf8());
        const QString savedCwd = QDir::currentPath();
        QVERIFY(QDir().mkpath(m_home.path() + "/cwd"));
        // A working directory of its own makes a stray relative path visible: if the Trash path
        // came out empty, "files" would turn up in here.
        QDir::setCurrent(m_home.path() + "/cwd");

        writeFile(m_library + "/Work/Plan.md", "x");
        QString inTrash;
        // A failure must put the working directory and XDG_DATA_HOME back before QFAIL returns, or
        // the tests that follow would run with the changed ones.
        try {
            inTrash = Trash::moveToTrash(m_library + "/Work/Plan.md");
        } catch (const Trash::Failure &failure) {
            QDir::setCurrent(savedCwd);
            qputenv("XDG_DATA_HOME", saved);
            QFAIL(qPrintable(failure.sentence()));
        }
        QDir::setCurrent(savedCwd);
        qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(inTrash, fresh + "/Trash/files/Plan.md");
        QVERIFY(!QFileInfo::exists(m_home.path() + "/cwd/files"));
    }

    void missingItemIsNotTrashed()
    {
        try {
            Trash::moveToTrash(m_library + "/Work/Nothing.md");
            QFAIL("moveToTrash should have failed");
        } catch (const Trash::Failure &failure) {
            QCOMPARE(failure.kind(), Trash::Failure::Kind::missing);
            QCOMPARE(failure.sentence(), u"“Nothing” no longer exists on disk."_qs);
        }
        // init() removed the Trash, so a files folder here could only come from this failed
        // attempt.
        QVERIFY(!QFileInfo::exists(Trash::homeTrash() + "/files"));
    }

    void infoFileOnlyForTrashedItems()
    {
        // A parent folder called "files" must not be enough to pass for a Trash: this one has no
        // info file to go with the page.
        writeFile(m_library + "/files/page.md", "x");
        QVERIFY(!Trash::infoFile(m_library + "/files/page.md"));
        QVERIFY(!Trash::infoFile(m_library + "/Work"));
    }
};

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
