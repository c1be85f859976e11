#include "Import/CSV.h"
#include "Import/NotionReader.h"
#include "Support/GuidedRun.h"
#include "Support/LibraryFiles.h"
#include "Support/ZipFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace LibraryFiles;
using Rows = QList<QStringList>;

namespace {

const QString kId = QStringLiteral("0123456789abcdef0123456789abcdef");

// An export folder and a work folder; pages are written by their path below the export.
struct Export {
    QTemporaryDir dir;
    QString root = QDir::cleanPath(dir.filePath("export"));
    QString work = QDir::cleanPath(dir.filePath("work"));
    QStringList issues;

    Export() { QDir().mkpath(root); }
    QString page(const QString &path, const QByteArray &text)
    {
        put(root + u'/' + path, text);
        return root + u'/' + path;
    }
    QList<StagedNote> read() { return NotionReader::read({root}, work, issues); }
};

QStringList keysOf(const QList<StagedNote> &notes)
{
    QStringList keys;
    for (const StagedNote &note : notes)
        keys << note.key;
    return keys;
}

const StagedNote *withKey(const QList<StagedNote> &notes, const QString &key)
{
    for (const StagedNote &note : notes)
        if (note.key == key)
            return &note;
    return nullptr;
}

QDateTime local(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

} // namespace

class TestNotionReader : public QObject {
    Q_OBJECT
private slots:
    void theExportsIdentifierComesOffTitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("identifier") << "Trip plan " + kId << "Trip plan";
        QTest::newRow("upper-case digits are part of the name") << "Trip plan " + kId.toUpper() << "Trip plan " + kId.toUpper();
        QTest::newRow("without its blank it is part of the name") << "Trip plan" + kId << "Trip plan" + kId;
        QTest::newRow("31 digits") << "Trip plan " + kId.left(31) << "Trip plan " + kId.left(31);
        QTest::newRow("blanks left around") << "  Trip plan  " + kId << "Trip plan";
        QTest::newRow("only the identifier") << " " + kId << "";
    }
    void theExportsIdentifierComesOffTitles()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(NotionReader::clean(name), title);
    }

    void csvFieldsAndRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("quoted commas and doubled quotes, CR LF")
            << "a,\"b, c\",\"say \"\"hi\"\"\"\r\nd,e,f\r\n" << Rows{{"a", "b, c", "say \"hi\""}, {"d", "e", "f"}};
        QTest::newRow("a line break inside quotes stays in the field")
            << "\"one\ntwo\",x\n" << Rows{{"one\ntwo", "x"}};
        QTest::newRow("CR LF inside quotes too") << "\"one\r\ntwo\"\r\n" << Rows{{"one\r\ntwo"}};
        QTest::newRow("last row without a line break") << "a,b\nc,d" << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("blank lines give no rows") << "\n\na\n\r\n\nb\n\n" << Rows{{"a"}, {"b"}};
        QTest::newRow("empty fields are kept") << ",\n,,x\n" << Rows{{"", ""}, {"", "", "x"}};
        QTest::newRow("byte-order mark dropped") << "\uFEFFName,Tags\r\n" << Rows{{"Name", "Tags"}};
        QTest::newRow("a quote in the middle of a field opens quotes")
            << "ab\"c,d\"e\nf" << Rows{{"abc,de"}, {"f"}};
        QTest::newRow("a lone carriage return is dropped outside quotes") << "a\rb,c\n" << Rows{{"ab", "c"}};
        QTest::newRow("a quote left open runs to the end") << "a,\"b\nc" << Rows{{"a", "b\nc"}};
        QTest::newRow("a quote at the very end closes") << "\"a\"" << Rows{{"a"}};
        QTest::newRow("a comma or quote with an accent on it is text")
            << "a,\u0301b,\"\u0301c\n" << Rows{{"a,\u0301b", "\"\u0301c"}};
        QTest::newRow("nothing") << "" << Rows{};
    }
    void csvFieldsAndRows()
    {
        QFETCH(QString, text);
        QFETCH(Rows, rows);
        QCOMPARE(CSV::parse(text), rows);
    }

    void propertyLinesSetDatesAndTags_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("created");  // invalid: the file's own date
        QTest::addColumn<QDateTime>("modified"); // invalid: the file's own date
        QTest::addColumn<QStringList>("tags");
        const QDateTime file;
        QTest::newRow("date and time, tags after a blank line")
            << QByteArray("\nCreated: March 5, 2024 9:15 AM\nTags: travel, 2024\n\nText")
            << local(2024, 3, 5, 9, 15) << file << QStringList{"travel", "2024"};
        QTest::newRow("a date without time, names in any case")
            << QByteArray("CREATED TIME: March 5, 2024\nLast Edited Time: June 1, 2024 11:30 PM\n")
            << local(2024, 3, 5) << local(2024, 6, 1, 23, 30) << QStringList{};
        QTest::newRow("ISO date, blanks around the value")
            << QByteArray("Updated: \t2024-03-05 \n") << file << local(2024, 3, 5) << QStringList{};
        QTest::newRow("a date nothing parses leaves the file's date")
            << QByteArray("Created: yesterday\nUpdated: 5 March 2024\n") << file << file << QStringList{};
        QTest::newRow("a later tags line replaces, empty pieces dropped")
            << QByteArray("Tags: a, b\nTags: c,, ,d\n") << file << file << QStringList{"c", "d"};
        QTest::newRow("nothing after the first line without a colon")
            << QByteArray("Intro line\nCreated: March 5, 2024\nTags: late\n") << file << file << QStringList{};
        QTest::newRow("a colon without a blank is no property line")
            << QByteArray("Note:x\nTags: late\n") << file << file << QStringList{};
        QByteArray twentyOne;
        for (int i = 0; i < 20; ++i)
            twentyOne += "Field " + QByteArray::number(i) + ": v\n";
        QTest::newRow("the 20th line is read") << twentyOne.left(twentyOne.lastIndexOf("Field 19")) + "Tags: in\n"
                                               << file << file << QStringList{"in"};
        QTest::newRow("the 21st line is not") << twentyOne + "Tags: out\n" << file << file << QStringList{};
        QTest::newRow("Windows line ends")
            << QByteArray("Created: March 5, 2024 9:15 AM\r\nTags: a, b\r\n") << local(2024, 3, 5, 9, 15) << file
            << QStringList{"a", "b"};
    }
    void propertyLinesSetDatesAndTags()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, created);
        QFETCH(QDateTime, modified);
        QFETCH(QStringList, tags);
        Export e;
        const QString file = e.page("Trip " + kId + ".md", text);
        const QList<StagedNote> notes = e.read();
        QCOMPARE(notes.size(), 1);
        const NoteImporter::Dates own = NoteImporter::fileDates(file);
        QCOMPARE(notes[0].created, created.isValid() ? std::optional(created) : own.created);
        QCOMPARE(notes[0].modified, modified.isValid() ? std::optional(modified) : own.modified);
        QCOMPARE(notes[0].tags, tags);
        QVERIFY(e.issues.isEmpty());
    }

    void aPageKeepsItsTextAndPropertiesAndIsTitledByItsHeading()
    {
        Export e;
        e.page("Trip plan " + kId + ".md", "# Trip to *Rome*\n\nCreated: March 5, 2024\n\nPack light.\n");
        e.page("Notes " + kId + ".md", "No heading here.\n");
        const QList<StagedNote> notes = e.read();
        QCOMPARE(notes.size(), 2);
        const StagedNote *trip = withKey(notes, "Trip plan " + kId);
        QVERIFY(trip);
        QCOMPARE(trip->title, QStringLiteral("Trip to *Rome*"));
        QCOMPARE(trip->body, QStringLiteral("Created: March 5, 2024\n\nPack light."));
        QCOMPARE(trip->folder, QString());
        QCOMPARE(trip->parentKey, std::nullopt);
        QCOMPARE(withKey(notes, "Notes " + kId)->title, QStringLiteral("Notes"));
    }

    void aDatabaseBecomesOneTable_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("table");
        QTest::newRow("the Part's example") << QByteArray("a,b\n1,2\n") << "| a | b |\n| --- | --- |\n| 1 | 2 |\n";
        QTest::newRow("short rows padded, long rows cut")
            << QByteArray("a,b,c\n1\n1,2,3,4\n") << "| a | b | c |\n| --- | --- | --- |\n| 1 |  |  |\n| 1 | 2 | 3 |\n";
        QTest::newRow("bars and markup escaped, line breaks kept in the cell")
            << QByteArray("Name,Notes\r\n\"a|b\",\"*one*\r\ntwo\"\r\n")
            << "| Name | Notes |\n| --- | --- |\n| a\\|b | \\*one\\*<br>two |\n";
        QTest::newRow("header only") << QByteArray("\xEF\xBB\xBFName\r\n") << "| Name |\n| --- |\n";
    }
    void aDatabaseBecomesOneTable()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, table);
        Export e;
        e.page("Tasks " + kId + ".csv", csv);
        const QList<StagedNote> notes = e.read();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].title, QStringLiteral("Tasks"));
        QCOMPARE(notes[0].body, table);
        QCOMPARE(notes[0].key, "Tasks " + kId);
        QVERIFY(notes[0].tags.isEmpty());
    }

    void rowPagesSitUnderTheirDatabaseAndTheAllTwinGivesNothing()
    {
        Export e;
        e.page("Tasks " + kId + ".csv", "Name\nWash\nCook\n");
        e.page("Tasks " + kId + "_all.csv", "Name,Hidden\nWash,x\nCook,y\n");
        e.page("Tasks " + kId + "/Wash 11111111111111111111111111111111.md", "# Wash\n");
        e.page("Tasks " + kId + "/Cook 22222222222222222222222222222222.md", "# Cook\n");
        e.page("Empty " + kId + ".csv", "\r\n\r\n");
        const QList<StagedNote> notes = e.read();
        QCOMPARE(keysOf(notes), (QStringList{"Tasks " + kId, "Cook 22222222222222222222222222222222",
                                             "Wash 11111111111111111111111111111111"}));
        QCOMPARE(notes[1].parentKey, std::optional<QString>("Tasks " + kId));
        QCOMPARE(notes[2].parentKey, std::optional<QString>("Tasks " + kId));
        QVERIFY(e.issues.isEmpty());
    }

    void parentsComeBeforeTheirSubPages()
    {
        // Listing order puts every sub-page folder's pages before the page files of the folder above.
        Export e;
        e.page("A/B/C.md", "# C\n");
        e.page("A/B.md", "# B\n");
        e.page("Misc/Loose.md", "# Loose\n"); // its folder belongs to no page
        e.page("A.md", "# A\n");
        e.page("Z.md", "# Z\n");
        e.page("Z/Y.md", "# Y\n");
        const QList<StagedNote> notes = e.read();
        const QStringList keys = keysOf(notes);
        QCOMPARE(keys.size(), 6);
        QVERIFY(keys.indexOf("A") < keys.indexOf("B"));
        QVERIFY(keys.indexOf("B") < keys.indexOf("C"));
        QVERIFY(keys.indexOf("Z") < keys.indexOf("Y"));
        // C is two levels down: every page of the levels above it comes first.
        QCOMPARE(keys.last(), QStringLiteral("C"));
        QCOMPARE(withKey(notes, "C")->parentKey, std::optional<QString>("B"));
        QCOMPARE(withKey(notes, "B")->parentKey, std::optional<QString>("A"));
        QCOMPARE(withKey(notes, "Loose")->parentKey, std::nullopt);
        QCOMPARE(withKey(notes, "A")->parentKey, std::nullopt);
    }

    void aVeryDeepChainStillComesOutWhole()
    {
        Export e;
        QString path;
        for (int level = 0; level < 24; ++level) {
            e.page(path + "L" + QString::number(level) + ".md", "x");
            path += "L" + QString::number(level) + "/";
        }
        const QStringList keys = keysOf(e.read());
        QCOMPARE(keys.size(), 24);
        for (int level = 0; level < 20; ++level)
            QCOMPARE(keys[level], "L" + QString::number(level));
    }

    void relativeLinksBringTheirFilesAlong()
    {
        Export e;
        const QString sub = "Sub page 33333333333333333333333333333333";
        e.page("Home " + kId + ".md",
               ("# Home\n\n[Sub](Home%20" + kId + "/" + sub + ".md)\n[Tasks](Home%20" + kId +
                "/Tasks%2044444444444444444444444444444444.csv)\n![Photo](Home%20" + kId +
                "/photo%201.png)\n[Gone](Home%20" + kId + "/gone.pdf)\n`[code](x.png)`\n")
                   .toUtf8());
        e.page("Home " + kId + "/" + sub + ".md", "# Sub\n");
        e.page("Home " + kId + "/photo 1.png", "PNG");
        const QList<StagedNote> notes = e.read();
        const StagedNote *home = withKey(notes, "Home " + kId);
        QVERIFY(home);
        QCOMPARE(home->body, "[Sub](" + QString(sub).replace(" ", "%20") +
                                 ".md)\n[Tasks](Tasks%2044444444444444444444444444444444.md)\n"
                                 "![Photo](velt-attach://photo%201.png)\n[Gone](Home%20" + kId +
                                 "/gone.pdf)\n`[code](x.png)`");
        QCOMPARE(home->attachments.size(), 1);
        QCOMPARE(home->attachments[0].name, QStringLiteral("photo 1.png"));
        QCOMPARE(contentOf(home->attachments[0].dataFile), QByteArray("PNG"));
        QCOMPARE(e.issues, QStringList{"Home: \u201CHome " + kId + "/gone.pdf\u201D wasn't in the export"});
    }

    void unreadableFilesCostALineNotThePage()
    {
        Export e;
        QDir().mkpath(e.root);
        // Pipes are never opened for reading: the read would wait forever.
        QVERIFY(::mkfifo(QFile::encodeName(e.root + "/Stuck " + kId + ".md").constData(), 0644) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(e.root + "/Table.csv").constData(), 0644) == 0);
        e.page("Old.md", "# Caf\xE9\n");
        const QList<StagedNote> notes = e.read();
        QCOMPARE(keysOf(notes), (QStringList{"Old", "Stuck " + kId}));
        QCOMPARE(notes[0].title, QStringLiteral("Café"));
        QCOMPARE(notes[1].title, QStringLiteral("Stuck"));
        QCOMPARE(notes[1].body, QString());
        QCOMPARE(e.issues, (QStringList{"\u201COld.md\u201D wasn't UTF-8 text, so it was read as Windows Latin 1. "
                                        "Check its accented letters.",
                                        "\u201CTable.csv\u201D couldn't be read"}));
    }

    void aZipWithAPartZipInsideIsUnpackedAndOnlyTheFirstInputRead()
    {
        QTemporaryDir dir;
        const QByteArray inner = ZipFiles::makeZip({{"Page " + kId.toUtf8() + ".md", "# Page\n"},
                                                    {"Page " + kId.toUtf8() + "/Child.md", "# Child\n"}});
        put(dir.filePath("Export.zip"), ZipFiles::makeZip({{"Export-1-Part-1.zip", inner}}));
        put(dir.filePath("Other.zip"), ZipFiles::makeZip({{"Other.md", "# Other\n"}}));
        QStringList issues;
        const QList<StagedNote> notes =
            NotionReader::read({dir.filePath("Export.zip"), dir.filePath("Other.zip")}, dir.filePath("work"), issues);
        QCOMPARE(keysOf(notes), (QStringList{"Page " + kId, "Child"}));
        QCOMPARE(notes[1].parentKey, std::optional<QString>("Page " + kId));
        QVERIFY(issues.isEmpty());
        QVERIFY(NoteImporter::files(dir.filePath("work"), {"md"}).size() == 2);

        try {
            NotionReader::read({}, dir.filePath("work"), issues);
            QFAIL("read nothing");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.kind(), NoteImporter::ImportError::Kind::nothingChosen);
        }
    }

    void aLinkToAPageTheExportLeftOutIsNamedAsItsFile()
    {
        GuidedRun run;
        put(run.dir.filePath("export/Home " + kId + ".md"),
            "# Home\n\n[Untitled](Untitled%20ba969b930dec4f26b1d82ab1f6306d94.md)\n");
        const ImportOutcome outcome = run.run(ImportSource::notion, {run.dir.filePath("export")});
        QCOMPARE(outcome.notConverted,
                 QStringList{"Link not found \u2014 Home: Untitled ba969b930dec4f26b1d82ab1f6306d94.md"});
    }

    void anExportWithoutPagesEndsWithNothingAdded()
    {
        GuidedRun run;
        const QString zip = run.dir.filePath("Export.zip");
        put(zip, ZipFiles::makeZip({{"Export-1-Part-1.zip", ZipFiles::makeZip({{"Page " + kId.toUtf8() + ".html", "<h1>Page</h1>"}})}}));
        QCOMPARE(run.failure(ImportSource::notion, {zip}), QStringLiteral("No notes were found to import from Notion."));
        QCOMPARE(entries(run.library), QStringList{".velt"});
    }

    void zipsNestedPastTheLimitSayWhyNothingWasFound()
    {
        GuidedRun run;
        QByteArray zip = ZipFiles::makeZip({{"Page " + kId.toUtf8() + ".md", "# Page\n"}});
        for (int level = 5; level >= 1; --level)
            zip = ZipFiles::makeZip({{"Level " + QByteArray::number(level) + ".zip", zip}});
        put(run.dir.filePath("Export.zip"), zip);
        QCOMPARE(run.failure(ImportSource::notion, {run.dir.filePath("Export.zip")}),
                 QStringLiteral("No notes were found to import from Notion. \u201CLevel 4.zip\u201D wasn't read: Velt "
                                "opens zips inside \u201CExport.zip\u201D only 3 levels deep."));
        QCOMPARE(entries(run.library), QStringList{".velt"});
    }

    // The Markdown & CSV export of a small workspace: 278 pages, one database (and its "_all" twin) whose
    // row pages lie in its folder, a page with two sub-pages and one with one, no attachments. The two lines:
    // "Home" links to two "Untitled" databases that the export left out.
    void aRealMarkdownExportImportsWhole()
    {
        const QString corpus = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/obsidian-importer/tests/notion");
        if (!QFileInfo::exists(corpus + "/Notion.Test.Export.zip"))
            QSKIP("the shared corpora are absent");
        GuidedRun run;
        const ImportOutcome outcome = run.run(ImportSource::notion, {corpus + "/Notion.Test.Export.zip"});
        QCOMPARE(outcome.pages, 279);
        QCOMPARE(outcome.attachments, 0);
        QCOMPARE(outcome.notConverted,
                 (QStringList{"Link not found \u2014 Home: Untitled ba969b930dec4f26b1d82ab1f6306d94.md",
                              "Link not found \u2014 Home: Untitled c2ab2a001e964220aef9ec04059c4367.md"}));

        // The HTML export holds nothing this reader takes.
        QCOMPARE(run.failure(ImportSource::notion, {corpus + "/notion-testspace.zip"}),
                 QStringLiteral("No notes were found to import from Notion."));
    }
};

QTEST_GUILESS_MAIN(TestNotionReader)
#include "tst_notionreader.moc"
