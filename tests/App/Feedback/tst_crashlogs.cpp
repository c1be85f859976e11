/*
 * Builds throwaway folders of crash reports with set dates and checks which one CrashLogs picks. A
 * report counts by its file name, then by whether its text places the crashed program in the build
 * folder; the newest one left wins. The tests give the report that should lose the later date, so
 * picking by date alone would fail them.
 */
#include "App/Feedback/CrashLogs.h"
#include "Support/PageFiles.h"

#include <QTemporaryDir>

#include <unistd.h>
#include <QtTest>

namespace {

// File dates are set from this fixed moment, so the order doesn't hang on how fast the files are
// written.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// No test creates this folder: it is only looked for in the reports' text.
const QString kTree = QStringLiteral("/work/velt/build/");

} // namespace

class TestCrashLogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyOurReportsAreCandidatesNewestFirst_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("newest");
        // Each later name is a second newer than the one before.
        QTest::newRow("ips and crash") << QStringList{"Velt-2025-03-01-101010.ips", "Velt.crash"} << "Velt.crash";
        // Velt.ips is the oldest of the four, at noon, while Other.ips is dated three seconds
        // later: the name has to rule the later ones out, case included.
        QTest::newRow("not ours") << QStringList{"Velt.ips", "velt.ips", "Velt.ips.txt", "Other.ips"} << "Velt.ips";
        QTest::newRow("none") << QStringList{"velt.crash", "Velt.txt"} << QString();
    }
    void onlyOurReportsAreCandidatesNewestFirst()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, newest);
        QTemporaryDir dir;
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(PageFiles::putDated(dir.filePath(names.at(i)), "{}\n{\"procPath\":\"/usr/bin/velt\"}", kNoon.addSecs(i)));
        const std::optional<CrashLogs::Found> found = CrashLogs::newest(dir.path(), kTree);
        QCOMPARE(found ? QFileInfo(found->file).fileName() : QString(), newest);
        if (found)
            QCOMPARE(found->date, kNoon.addSecs(names.indexOf(newest)));
    }

    void aDevelopersCrashIsPassedOver_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("developers");
        QTest::newRow("ips body") << QByteArray("{\"app_name\":\"Velt\"}\n{\"procPath\":\"/work/velt/build/src/velt\"}") << true;
        // The build folder stands in another field here; where the body parses as JSON, only
        // procPath counts.
        QTest::newRow("ips body elsewhere") << QByteArray("{}\n{\"procPath\":\"/usr/bin/velt\",\"x\":\"/work/velt/build/\"}") << false;
        // The body is cut off after "signal": and its slashes are escaped, so the path must be
        // found without a JSON parse.
        QTest::newRow("escaped, not JSON") << QByteArray("{}\n{\"procPath\":\"\\/work\\/velt\\/build\\/src\\/velt\",\"signal\":")
                                         << true;
        QTest::newRow("our own report")
            << QByteArray("{\"app_name\":\"Velt\"}\n{\"procPath\":\"/usr/bin/velt\",\"signal\":\"SIGSEGV\"}\n\nThread backtrace:\n")
            << false;
        QTest::newRow("one line") << QByteArray("{\"procPath\":\"/work/velt/build/src/velt\"}\n") << true;
        QTest::newRow("empty") << QByteArray() << false;
        // No procPath and stray bytes around the path: the bare text is enough.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe/work/velt/build/src/velt\x80") << true;
    }
    void aDevelopersCrashIsPassedOver()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, developers);
        QTemporaryDir dir;
        // One second newer than Velt-a, so Velt-b is picked unless it is passed over as a
        // developer's.
        QVERIFY(PageFiles::putDated(dir.filePath("Velt-b.crash"), text, kNoon.addSecs(1)));
        QVERIFY(PageFiles::putDated(dir.filePath("Velt-a.crash"), "{}\n{\"procPath\":\"/usr/bin/velt\"}", kNoon));
        QCOMPARE(CrashLogs::fromBuildFolder(dir.filePath("Velt-b.crash"), kTree), developers);
        QCOMPARE(QFileInfo(CrashLogs::newest(dir.path(), kTree)->file).fileName(),
                 developers ? QStringLiteral("Velt-a.crash") : QStringLiteral("Velt-b.crash"));
    }

    void anUnreadableReportIsSkippedAndAMissingFolderHoldsNone()
    {
        QCOMPARE(CrashLogs::newest(QStringLiteral("/nowhere/at/all"), kTree), std::nullopt);
        // Root ignores file permissions, so the report below would stay readable. The missing
        // folder is checked first and so is tested for root too.
        if (geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        QVERIFY(PageFiles::putDated(dir.filePath("Velt-b.crash"), "{}", kNoon.addSecs(1)));
        QVERIFY(PageFiles::putDated(dir.filePath("Velt-a.crash"), "{}", kNoon));
        QFile::setPermissions(dir.filePath("Velt-b.crash"), QFileDevice::Permissions());
        // Must come before the call that warns; the test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Velt-b.crash can't be read"));
        QCOMPARE(QFileInfo(CrashLogs::newest(dir.path(), kTree)->file).fileName(), QStringLiteral("Velt-a.crash"));
    }
};

QTEST_GUILESS_MAIN(TestCrashLogs)
#include "tst_crashlogs.moc"
