/*
 * Feeds whole command lines to LaunchOptions::parse and checks both kinds of answer: options to
 * start with, or an exit code and a text to end on. Parsing gets the home and working folders as
 * arguments, so the rows can expect fixed paths such as /home/u/Work Notes on any machine. The two
 * tests run once per row of their _data partners. The rows that end the launch also need a real
 * file, since a library path is checked against the disk; it lives in a temporary folder that
 * initTestCase verifies before any row is built.
 */
#include "App/Shell/LaunchOptions.h"

#include <QtTest>

class TestLaunchOptions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void optionsThatStartVelt_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("sample");
        QTest::addColumn<bool>("skipTour");
        QTest::addColumn<QStringList>("links");
        // An empty library column stands for no --library at all; the test turns an unset option
        // into an empty string before comparing.
        QTest::newRow("none") << QStringList{"velt"} << QString() << false << false << QStringList{};
        QTest::newRow("tilde") << QStringList{"velt", "--library", "~/Work Notes"} << "/home/u/Work Notes" << false
                               << false << QStringList{};
        QTest::newRow("bare tilde") << QStringList{"velt", "--library", "~"} << "/home/u" << false << false
                                    << QStringList{};
        // Taken from /work/here, ../Notes/ climbs to /work and gives /work/Notes, with the closing
        // slash dropped.
        QTest::newRow("relative to where Velt started") << QStringList{"velt", "--library", "../Notes/"} << "/work/Notes"
                                                        << false << false << QStringList{};
        QTest::newRow("the first library wins") << QStringList{"velt", "--library", "/a", "--library", "/b"} << "/a"
                                                << false << false << QStringList{};
        QTest::newRow("flags and links anywhere")
            << QStringList{"velt", "velt://page/1", "--skip-tour", "--sample", "velt://page/2"} << QString() << true
            << true << QStringList{"velt://page/1", "velt://page/2"};
    }
    void optionsThatStartVelt()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, library);
        QFETCH(bool, sample);
        QFETCH(bool, skipTour);
        QFETCH(QStringList, links);
        const auto o = LaunchOptions::parse(args, "/home/u", "/work/here");
        QCOMPARE(o.exit, std::nullopt);
        QCOMPARE(o.library.value_or(QString()), library);
        QCOMPARE(o.sample, sample);
        QCOMPARE(o.skipTour, skipTour);
        QCOMPARE(o.links, links);
    }

    void aCommandLineThatEndsTheLaunch_data()
    {
        // The file outlives f, which only creates it, and stays in m_dir until the test object
        // goes, so it is still there when the rows are parsed.
        const QString file = m_dir.path() + "/notes.txt";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));

        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Code 0 goes with text that was asked for, code 2 with a command line that was refused.
        // --help ends the launch even after a valid option.
        QTest::newRow("help") << QStringList{"velt", "--sample", "--help"} << 0 << LaunchOptions::usage();
        QTest::newRow("version") << QStringList{"velt", "--version"} << 0 << "Velt 0.1.0\n";
        QTest::newRow("unknown option")
            << QStringList{"velt", "--sampel"} << 2
            << "Velt doesn't know the option “--sampel”; velt --help lists the options it takes.\n";
        QTest::newRow("library joined by =")
            << QStringList{"velt", "--library=/a"} << 2
            << "Velt doesn't know the option “--library=/a”; velt --help lists the options it takes.\n";
        QTest::newRow("library without a folder")
            << QStringList{"velt", "--library"} << 2
            << "Velt needs a folder after --library, for example: velt --library ~/Notes\n";
        // The word after --library is refused when it is itself an option; otherwise --sample
        // would be swallowed as a folder name.
        QTest::newRow("library followed by an option")
            << QStringList{"velt", "--library", "--sample"} << 2
            << "Velt needs a folder after --library, for example: velt --library ~/Notes\n";
        QTest::newRow("library is a file")
            << QStringList{"velt", "--library", file} << 2
            << "Velt can't open “" + file + "” as its library, because “" + file + "” is a file, not a folder.\n";
        // Nothing can exist below a plain file, so the message names the parent in the way,
        // notes.txt, as the reason and not the path that was given.
        QTest::newRow("library inside a file")
            << QStringList{"velt", "--library", file + "/Notes"} << 2
            << "Velt can't open “" + file + "/Notes” as its library, because “" + file + "” is a file, not a folder.\n";
        QTest::newRow("a stray word") << QStringList{"velt", "notes"} << 2
                                      << "Velt doesn't know what to do with “notes”; it takes options and velt: links "
                                         "(velt --help lists them).\n";
    }
    void aCommandLineThatEndsTheLaunch()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, text);
        const auto o = LaunchOptions::parse(args, "/home/u", "/work");
        // Without an exit the lines below would read an empty optional.
        QVERIFY(o.exit);
        QCOMPARE(o.exit->code, code);
        QCOMPARE(o.exit->text, text);
    }
};

QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "tst_launchoptions.moc"
