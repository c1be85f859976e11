/*
 * Checks, row by row, how LaunchOptions::parse turns a command line into a library folder, two
 * switches and a list of arguments it did not recognise. The home folder is passed in, so the
 * expansion of the tilde does not depend on the machine.
 */
#include "App/LaunchOptions.h"

#include <QtTest>

class TestLaunchOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("sample");
        QTest::addColumn<bool>("skipTour");
        QTest::addColumn<QStringList>("unknown");
        // The program's own name comes first and is not reported as unknown.
        QTest::newRow("none") << QStringList{"velt"} << QString() << false << false << QStringList{};
        QTest::newRow("tilde") << QStringList{"velt", "--library", "~/Notes"} << "/home/u/Notes" << false << false
                               << QStringList{};
        QTest::newRow("bare tilde") << QStringList{"velt", "--library", "~"} << "/home/u" << false << false
                                    << QStringList{};
        QTest::newRow("flags") << QStringList{"velt", "--sample", "--skip-tour", "-x"} << QString() << true << true
                               << QStringList{"-x"};
        // An option that lacks its value leaves the library unset and is itself listed as unknown.
        QTest::newRow("library without folder") << QStringList{"velt", "--library"} << QString() << false << false
                                                << QStringList{"--library"};
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, library);
        QFETCH(bool, sample);
        QFETCH(bool, skipTour);
        QFETCH(QStringList, unknown);
        const auto o = LaunchOptions::parse(args, "/home/u");
        // An unset library is turned into an empty string to match the table's column.
        QCOMPARE(o.library.value_or(QString()), library);
        QCOMPARE(o.sample, sample);
        QCOMPARE(o.skipTour, skipTour);
        QCOMPARE(o.unknown, unknown);
    }
};

QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "tst_launchoptions.moc"
