#include "Import/WordReader.h"
#include "Support/LibraryFiles.h"
#include "Support/ZipFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using LibraryFiles::contentOf;
using LibraryFiles::put;
using ZipFiles::makeZip;

namespace {

QByteArray document(const QByteArray &body)
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
           R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><w:body>)" +
           body + "<w:sectPr/></w:body></w:document>";
}

QByteArray relationships(const QByteArray &entries)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           entries + "</Relationships>";
}

QByteArray core(const QByteArray &properties)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><cp:coreProperties )"
           R"(xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
           R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/">)" +
           properties + "</cp:coreProperties>";
}

QByteArray run(const QByteArray &text, const QByteArray &properties = {})
{
    return "<w:r>" + (properties.isEmpty() ? QByteArray() : "<w:rPr>" + properties + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

QByteArray paragraph(const QByteArray &text, const QByteArray &style = {}, bool listItem = false)
{
    QByteArray properties;
    if (!style.isEmpty())
        properties += "<w:pStyle w:val=\"" + style + "\"/>";
    if (listItem)
        properties += "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
    return "<w:p>" + (properties.isEmpty() ? QByteArray() : "<w:pPr>" + properties + "</w:pPr>") + run(text) +
           "</w:p>";
}

QByteArray drawing(const QByteArray &id)
{
    return "<w:r><w:drawing><wp:inline xmlns:wp=\"urn:wp\"><a:graphic><a:graphicData><a:blip r:embed=\"" + id +
           "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

QByteArray cell(const QByteArray &text) { return "<w:tc>" + paragraph(text) + "</w:tc>"; }

struct Package {
    QByteArray body;
    QByteArray rels = {};
    QByteArray coreProperties = {};
    QList<ZipFiles::Entry> extra = {};
};

QString writeDocx(const QString &path, const Package &package)
{
    QList<ZipFiles::Entry> entries{{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document(package.body)}};
    if (!package.rels.isEmpty())
        entries << ZipFiles::Entry{"word/_rels/document.xml.rels", relationships(package.rels)};
    if (!package.coreProperties.isEmpty())
        entries << ZipFiles::Entry{"docProps/core.xml", core(package.coreProperties)};
    entries << package.extra;
    put(path, makeZip(entries));
    return path;
}

} // namespace

class TestWordReader : public QObject {
    Q_OBJECT
private slots:
    void theBodyBecomesMarkdownBlocks_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("title");

        QTest::newRow("heading styles one level deeper, six at most")
            << paragraph("A", "Heading1") + paragraph("B", "Heading2") + paragraph("C", "Heading3") +
                   paragraph("D", "Heading4") + paragraph("E", "Heading5") + paragraph("F", "Heading6")
            << "## A\n\n### B\n\n#### C\n\n##### D\n\n###### E\n\n###### F" << QString();
        QTest::newRow("styles that only look like headings")
            << paragraph("plain", "Heading") + paragraph("seven", "Heading7") + paragraph("spaced", "Heading 1") +
                   paragraph("item", "Heading7", true)
            << "plain\n\nseven\n\nspaced\n\n- item" << QString();
        QTest::newRow("list items close up, other blocks stand apart")
            << paragraph("one", {}, true) + paragraph("two", "ListParagraph", true) + paragraph("after") +
                   paragraph("three", {}, true) + paragraph("Heading", "Heading1")
            << "- one\n- two\n\nafter\n\n- three\n\n## Heading" << QString();
        QTest::newRow("blank paragraphs and headings add nothing")
            << paragraph("   ") + paragraph("", "Heading1") + paragraph("\t") + paragraph("kept")
            << "kept" << QString();
        QTest::newRow("the first Title with text is the plain title, a later one a paragraph")
            << paragraph(" ", "Title") + paragraph("text") + paragraph("*Name*", "Title") + paragraph("Again", "Title")
            << "text\n\nAgain" << "*Name*";
        QTest::newRow("runs keep the blanks between their words")
            << "<w:p>" + run("Hello") + run(" ") + run("world") + "</w:p>" << "Hello world" << QString();
        QTest::newRow("tabs and breaks")
            << QByteArray("<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>")
            << "a b\nc" << QString();
        QTest::newRow("bold, italic and both")
            << "<w:p>" + run("b", "<w:b/>") + run(" and ") + run("i", "<w:i/>") + run(" and ") +
                   run("both", "<w:b/><w:i/>") + run("", "<w:b/>") + "</w:p>"
            << "**b** and _i_ and _**both**_" << QString();
        QTest::newRow("a word split over runs keeps one pair of marks, blanks outside them")
            << "<w:p>" + run("Hel", "<w:b/>") + run("lo ", "<w:b/>") + run("there") + "</w:p>"
            << "**Hello** there" << QString();
        QTest::newRow("a property switched off is no mark")
            << "<w:p>" + run("plain", "<w:b w:val=\"0\"/><w:i w:val=\"false\"/>") + "</w:p>" << "plain" << QString();
        QTest::newRow("text that reads as Markdown stays text")
            << paragraph("# not a heading") + paragraph("*stars* and [brackets]")
            << "\\# not a heading\n\n\\*stars\\* and \\[brackets\\]" << QString();
        QTest::newRow("tracked changes, fields and content controls are left out")
            << "<w:p>" + run("kept") + "<w:ins>" + run(" inserted") + "</w:ins><w:del>" + run(" deleted") +
                   "</w:del></w:p><w:sdt><w:sdtContent>" + paragraph("control") + "</w:sdtContent></w:sdt>"
            << "kept" << QString();
        QTest::newRow("a table's header row sets its columns")
            << "<w:tbl><w:tblPr/><w:tr>" + cell("H1") + cell("H2") + "</w:tr><w:tr>" + cell("a") + cell("b") +
                   cell("cut") + "</w:tr><w:tr>" + cell("a|b") + "</w:tr></w:tbl>" + paragraph("after")
            << "| H1 | H2 |\n| --- | --- |\n| a | b |\n| a\\|b |  |\n\nafter" << QString();
        QTest::newRow("a cell's paragraphs share one line")
            << "<w:tbl><w:tr><w:tc>" + paragraph("one") + paragraph(" ") + paragraph("two") +
                   "</w:tc></w:tr></w:tbl>"
            << "| one two |\n| --- |" << QString();
        QTest::newRow("a table without cells adds nothing")
            << "<w:tbl><w:tr/></w:tbl><w:tbl/>" + paragraph("only") << "only" << QString();
    }
    void theBodyBecomesMarkdownBlocks()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, markdown);
        QFETCH(QString, title);
        QTemporaryDir dir;
        const WordReader::Result result =
            WordReader::read(writeDocx(dir.filePath("a.docx"), {body}), dir.filePath("work"));
        QCOMPARE(result.markdown, markdown);
        QCOMPARE(result.title.value_or(QString()), title);
        QVERIFY(result.issues.isEmpty());
    }

    void linksPointWhereTheirRelationshipSays()
    {
        QTemporaryDir dir;
        const QByteArray body = "<w:p>" + run("See ") + "<w:hyperlink r:id=\"rId1\">" + run("the site", "<w:b/>") +
                                "</w:hyperlink>" + run(", ") + "<w:hyperlink r:id=\"rId9\">" + run("nowhere") +
                                "</w:hyperlink>" + run(" and ") + "<w:hyperlink r:id=\"rId2\">" + run("a file") +
                                "</w:hyperlink></w:p>";
        const QByteArray rels =
            R"(<Relationship Id="rId1" Target="https://example.com/a?b=c" TargetMode="External"/>)"
            R"(<Relationship Id="rId2" Target="file:///My Notes (old).txt" TargetMode="External"/>)";
        const WordReader::Result result =
            WordReader::read(writeDocx(dir.filePath("a.docx"), {body, rels}), dir.filePath("work"));
        QCOMPARE(result.markdown, QStringLiteral("See [**the site**](https://example.com/a?b=c), nowhere and "
                                                 "[a file](file:///My%20Notes%20%28old%29.txt)"));
    }

    void picturesComeFromThePackageOnceEach()
    {
        QTemporaryDir dir;
        const QByteArray body = "<w:p>" + drawing("rId1") + run("text") + drawing("rId1") + "</w:p><w:p>" +
                                drawing("rId2") + drawing("rId3") + drawing("rId4") + drawing("rId5") +
                                drawing("rId6") + "<w:r><w:drawing/></w:r>" + drawing("rId7") + drawing("rId8") + "</w:p>";
        const QByteArray rels = R"(<Relationship Id="rId1" Target="media/image 1.png"/>)"
                                R"(<Relationship Id="rId2" Target="../../../outside.png"/>)"
                                R"(<Relationship Id="rId3" Target="https://example.com/a.png" TargetMode="External"/>)"
                                R"(<Relationship Id="rId4" Target="media/missing.png"/>)"
                                R"(<Relationship Id="rId5" Target="/word/other/image%201.png"/>)"
                                R"(<Relationship Id="rId6" Target="media/"/>)"
                                R"(<Relationship Id="rId7" Target="charts/chart1.xml" )"
                                R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart"/>)";
        put(dir.filePath("outside.png"), "outside");
        const QString file = writeDocx(
            dir.filePath("a.docx"),
            {body, rels, {}, {{"word/media/image 1.png", "first"}, {"word/other/image 1.png", "second"},
                              {"word/charts/chart1.xml", "<chart/>"}}});
        const WordReader::Result result = WordReader::read(file, dir.filePath("work"));
        QCOMPARE(result.markdown, QStringLiteral("![](velt-attach://image%201.png)text![](velt-attach://image%201.png)"
                                                 "\n\n![](velt-attach://image%201%202.png)"));
        QCOMPARE(result.images.size(), 2);
        QCOMPARE(result.images[0].name, QStringLiteral("image 1.png"));
        QCOMPARE(contentOf(result.images[0].dataFile), QByteArray("first"));
        QCOMPARE(result.images[1].name, QStringLiteral("image 1 2.png"));
        QCOMPARE(contentOf(result.images[1].dataFile), QByteArray("second"));
        QVERIFY(result.images[1].dataFile.startsWith(QDir(dir.filePath("work")).absolutePath() + u'/'));
        // Outside the package, external, missing, a folder, no id, a chart, an id without a target.
        QCOMPARE(result.issues, QStringList(7, QStringLiteral("an image couldn't be read")));
    }

    void coreDatesAreFullInternetDateTimes_data()
    {
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<QDateTime>("modified");
        const QDateTime noon(QDate(2013, 12, 23), QTime(12, 0), Qt::UTC);
        QTest::newRow("in UTC") << QByteArray("<dcterms:created>2013-12-23T12:00:00Z</dcterms:created>"
                                              "<dcterms:modified>2013-12-23T14:00:00+02:00</dcterms:modified>")
                                << noon << noon;
        QTest::newRow("a bare date or a local time is not read")
            << QByteArray("<dcterms:created>2013-12-23</dcterms:created>"
                          "<dcterms:modified>2013-12-23T12:00:00</dcterms:modified>")
            << QDateTime() << QDateTime();
        QTest::newRow("a later element that doesn't read clears an earlier one")
            << QByteArray("<dcterms:created>2013-12-23T12:00:00Z</dcterms:created><x><dcterms:created>"
                          "soon</dcterms:created></x><dcterms:modified>2013-12-23T12:00:00.000Z</dcterms:modified>")
            << QDateTime() << noon;
        QTest::newRow("no core properties") << QByteArray() << QDateTime() << QDateTime();
    }
    void coreDatesAreFullInternetDateTimes()
    {
        QFETCH(QByteArray, properties);
        QFETCH(QDateTime, created);
        QFETCH(QDateTime, modified);
        QTemporaryDir dir;
        const WordReader::Result result = WordReader::read(
            writeDocx(dir.filePath("a.docx"), {paragraph("x"), {}, properties}), dir.filePath("work"));
        QCOMPARE(result.created.value_or(QDateTime()), created);
        QCOMPARE(result.modified.value_or(QDateTime()), modified);
    }

    void theCoreTitleServesOnlyWithoutATitleParagraph()
    {
        QTemporaryDir dir;
        const QByteArray properties = "<dc:title></dc:title><dc:title>From the properties</dc:title>";
        QCOMPARE(WordReader::read(writeDocx(dir.filePath("a.docx"), {paragraph("x"), {}, properties}),
                                  dir.filePath("work"))
                     .title,
                 QStringLiteral("From the properties"));
        QCOMPARE(WordReader::read(writeDocx(dir.filePath("b.docx"), {paragraph("In the text", "Title"), {}, properties}),
                                  dir.filePath("work"))
                     .title,
                 QStringLiteral("In the text"));
    }

    void whatIsNoWordDocumentFails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a zip") << QByteArray("{\\rtf1 hello}");
        QTest::newRow("a zip without a body part") << makeZip({{"content.xml", "<office/>"}});
        QTest::newRow("a body part that isn't XML") << makeZip({{"word/document.xml", "<w:document><w:body>"}});
        QTest::newRow("XML without a body") << makeZip({{"word/document.xml", "<document><text/></document>"}});
        QTest::newRow("an undeclared entity")
            << makeZip({{"word/document.xml", "<document><body><p><r><t>&boom;</t></r></p></body></document>"}});
    }
    void whatIsNoWordDocumentFails()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        put(dir.filePath("a.docx"), bytes);
        try {
            WordReader::read(dir.filePath("a.docx"), dir.filePath("work"));
            QFAIL("read");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.kind(), NoteImporter::ImportError::Kind::unreadable);
            QCOMPARE(error.sentence(), WordReader::notWord);
        }
    }

    void aBombStopsAtTheZipReadersBounds()
    {
        QTemporaryDir dir;
        // Zeros pack tightly: a small package whose body unpacks to far more than it holds.
        put(dir.filePath("bomb.docx"), makeZip({{"word/document.xml", QByteArray(2 << 20, ' ')}}));
        NoteImporter::ZipLimits limits;
        limits.bytes = 1 << 20;
        try {
            WordReader::read(dir.filePath("bomb.docx"), dir.filePath("work"), limits);
            QFAIL("read");
        } catch (const NoteImporter::ImportError &error) {
            QCOMPARE(error.sentence(),
                     QStringLiteral("\u201Cbomb.docx\u201D unpacks to far more than it holds, so Velt stopped reading it."));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath("work")) || QDir(dir.filePath("work")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWordReader)
#include "tst_wordreader.moc"
