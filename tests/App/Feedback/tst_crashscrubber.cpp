#include "App/Feedback/CrashScrubber.h"
#include "App/Feedback/NoteTextMatcher.h"
#include "Support/PageFiles.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kPage = "---\ntitle: Quarterly plan\n---\n\n# Quarterly plan\n\n"
                         "  \tCall Sam about the merger terms  \r\n"
                         "Eleven char\n"
                         "- Ask about the merger terms first\n";

} // namespace

class TestCrashScrubber : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_page;

    CrashScrubber scrubber() const
    {
        CrashScrubber s;
        s.home = QStringLiteral("/home/annlee");
        s.names = {QStringLiteral("Ann Lee"), QStringLiteral("annlee")};
        // Regular-expression characters in the library's path are matched as themselves.
        s.root = QStringLiteral("/srv/notes (work)+[x]");
        s.titles = {QStringLiteral("Quarterly plan")};
        s.pages = {m_page, m_dir.filePath("missing.md")};
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_page = m_dir.filePath("Work/Plan.md");
        QVERIFY(PageFiles::put(m_page, kPage));
    }

    // One row per step, in the order the steps run; each row's text is touched by its own step alone.
    void eachStepRemovesWhatItIsFor_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("scrubbed");
        QTest::newRow("1 escaped slashes") << R"({"procPath":"\/opt\/velt\/bin\/velt"})"
                                            << R"({"procPath":"/opt/velt/bin/velt"})";
        QTest::newRow("2 library folder, escaped, before the home folder")
            << R"("path":"\/srv\/notes (work)+[x]\/Work\/Plan.md","line":3)"
            << R"("path":"[notes folder]/[removed]","line":3)";
        QTest::newRow("3 home folder") << "open /home/annlee/Downloads/a.txt failed"
                                       << "open ~/Downloads/a.txt failed";
        QTest::newRow("3 home folder, not a longer name that starts like it")
            << "open /home/annleevan/x.txt" << "open /home/USER/x.txt";
        QTest::newRow("4 other users' folders") << "at /Users/bob/Downloads/x" << "at /Users/USER/Downloads/x";
        QTest::newRow("4 other people's homes here") << R"(at /home/bob/.cache/x and "/home/carol")"
                                                    << R"(at /home/USER/.cache/x and "/home/USER")";
        QTest::newRow("5 documents") << "\"/mnt/Documents/taxes/2024.pdf\" and ~/Documents/x\n"
                                     << "\"/mnt/Documents/[removed]\" and ~/Documents/[removed]\n";
        QTest::newRow("6 full and login names, any case") << "by ANN LEE (AnnLee)" << "by USER (USER)";
        QTest::newRow("7 identifiers") << R"({"sessionID":12345, "crashReporterKey" : "AB-12", "userID": 501})"
                                       << R"({"sessionID" : "[removed]", "crashReporterKey" : "[removed]", "userID" : "[removed]"})";
        QTest::newRow("8 asi") << R"("asi" : {"libc":["abort() called"]}, "x":1)" << R"("asi" : {"[removed]"}, "x":1)";
        QTest::newRow("9 application information, an empty line ends it")
            << "Application Specific Information:\none\ntwo\nthree\n\nThread 0\n"
            << "Application Specific Information:\n[removed]\n\nThread 0\n";
        QTest::newRow("9 application information at the end of the text")
            << "frames\nApplication Specific Information:\nThe index at x is damaged"
            << "frames\nApplication Specific Information:\n[removed]\n";
        QTest::newRow("9 application information in CR LF lines")
            << "Application Specific Information:\r\none\r\ntwo\r\n\r\nThread 0"
            << "Application Specific Information:\n[removed]\n\r\nThread 0";
        QTest::newRow("10 e-mail addresses") << "mail ann.lee+x@example.org now" << "mail [email removed] now";
        QTest::newRow("11 keys") << "key sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123 end" << "key [key removed] end";
        QTest::newRow("12 titles and lines of notes, longest first")
            << "a Quarterly plan; b Call Sam about the merger terms; c Eleven char; d - Ask about the merger terms first"
            << "a [note text removed]; b [note text removed]; c Eleven char; d [note text removed]";
    }
    void eachStepRemovesWhatItIsFor()
    {
        QFETCH(QString, log);
        QFETCH(QString, scrubbed);
        QCOMPARE(scrubber().run(log), scrubbed);
    }

    void shortNamesAndTitlesStayAndTheLibraryIsReadFromItsSnapshot()
    {
        CrashScrubber s;
        s.names = {QStringLiteral("Al"), QStringLiteral("al")};
        LibrarySnapshot library;
        PageInfo page;
        page.id = QStringLiteral("P1");
        page.title = QStringLiteral("Plan");
        page.url = m_page;
        library.pagesByID.insert(page.id, page);
        SectionInfo section;
        section.id = QStringLiteral("S1");
        section.title = QStringLiteral("Ops");
        library.sectionsByID.insert(section.id, section);
        s.library = std::make_shared<const LibrarySnapshot>(library);
        QCOMPARE(s.run(QStringLiteral("Al wrote Plan in Ops: Call Sam about the merger terms")),
                 QStringLiteral("Al wrote [note text removed] in Ops: [note text removed]"));
    }

    // Bad input is read as text and scrubbed, never a crash.
    void anyTextIsScrubbed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80 /home/annlee/x \xc3");
        QTest::newRow("broken JSON") << QByteArray("{\"procPath\":\"\\/home\\/bob\\/v\",\"sessionID\":");
        QTest::newRow("50 MB") << QByteArray(50 * 1024 * 1024, 'a').append("\n/home/bob/x\n");
    }
    void anyTextIsScrubbed()
    {
        QFETCH(QByteArray, bytes);
        const QString scrubbed = scrubber().run(QString::fromUtf8(bytes));
        QVERIFY(!scrubbed.contains("annlee"));
        QVERIFY(!scrubbed.contains("bob"));
    }

    void overlappingTextsGiveWayToTheLongest()
    {
        const NoteTextMatcher matcher({QStringLiteral("merger terms"), QStringLiteral("about the merger terms first"),
                                       QStringLiteral("aaaa")});
        QCOMPARE(matcher.replaceAll(QStringLiteral("ask about the merger terms first, merger terms, aaaaaaaaa"),
                                    QStringLiteral("#")),
                 QStringLiteral("ask #, #, ##a"));
    }
};

QTEST_GUILESS_MAIN(TestCrashScrubber)
#include "tst_crashscrubber.moc"
