/*
 * Turns small Markdown pages into Word document parts and compares the XML with text put together
 * by short helpers for runs, paragraphs, list items and pictures. A test makes a writer from a
 * library root and a clock, adds its pages, then reads the parts back: the body is cut out of
 * word/document.xml, while links and list definitions are looked up in parts of their own. The
 * comparisons are literal, so the order of attributes and properties counts as much as their
 * values. Picture tests rely on eight fixed parts coming first, which puts the first picture at
 * index 8; another fixed part would shift those numbers.
 */
#include "Export/DocxWriter.h"
#include "Platform/Clock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <zlib.h>

namespace {

// A run of plain text, and of text with run properties.
QString t(const QString &text, const QString &properties = {})
{
    // Without properties no w:rPr element is written at all, not an empty one. The text goes in as
    // it is, so expected values must hold XML that is already escaped, such as "x&lt;y".
    const QString rPr = properties.isEmpty() ? QString() : QStringLiteral("<w:rPr>") + properties + QStringLiteral("</w:rPr>");
    return QStringLiteral("<w:r>") + rPr + QStringLiteral("<w:t xml:space=\"preserve\">") + text +
           QStringLiteral("</w:t></w:r>");
}

QString p(const QString &runs, const QString &style = {})
{
    if (style.isEmpty())
        return QStringLiteral("<w:p>") + runs + QStringLiteral("</w:p>");
    return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"") + style + QStringLiteral("\"/></w:pPr>") + runs +
           QStringLiteral("</w:p>");
}

// The level counts from 0, and numID names the numbering instance: 1 for bulleted lists, 2 and up
// for numbered ones. The runs are joined on after both arg() calls, so a percent sign in them is
// not taken for a placeholder.
QString item(const QString &runs, int level, int numID)
{
    return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"%1\"/>"
                          "<w:numId w:val=\"%2\"/></w:numPr></w:pPr>")
               .arg(level)
               .arg(numID) +
           runs + QStringLiteral("</w:p>");
}

// These fragments are joined in the order the writer emits them, for example B + I + HL order for
// bold, italic and highlight. Swapping two of them makes a comparison fail although Word would
// show the same.
const QString B = QStringLiteral("<w:b/>");
const QString I = QStringLiteral("<w:i/>");
const QString HL = QStringLiteral("<w:highlight w:val=\"yellow\"/>");
const QString BR = QStringLiteral("<w:r><w:br/></w:r>");
const QString LINK = QStringLiteral("<w:rStyle w:val=\"Hyperlink\"/>");
const QString CODE_FONT = QStringLiteral("<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/>");
const QString CODE_SHADE = QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F5\"/>");
// A page with an empty title still gets its title paragraph, only without runs.
const QString EMPTY_TITLE = p({}, QStringLiteral("Title"));

// Gives an empty string when no part has the name, so a part that was not written shows up as a
// failed comparison against empty text.
QString partText(const DocxWriter &writer, const QString &name)
{
    for (const DocxWriter::Part &part : writer.parts()) {
        if (part.name == name)
            return QString::fromUtf8(part.bytes);
    }
    return {};
}

// What the pages put between <w:body> and the section properties.
QString bodyOf(const DocxWriter &writer)
{
    const QString document = partText(writer, QStringLiteral("word/document.xml"));
    // The 8 is the length of "<w:body>", which moves the start just past the tag.
    const qsizetype start = document.indexOf(QLatin1String("<w:body>")) + 8;
    return document.mid(start, document.indexOf(QLatin1String("<w:sectPr>")) - start);
}

// The body of one untitled page, without its title paragraph.
QString pageBody(const QString &markdown, const QString &root = QDir::tempPath(), const QString &folder = QDir::tempPath())
{
    // The clock is declared before the writer that is given it, so it is destroyed after the
    // writer.
    ManualClock clock;
    DocxWriter writer(root, clock);
    writer.addPage(QString(), QString(), markdown, folder);
    const QString body = bodyOf(writer);
    // If the title paragraph is absent, the prefix makes an exact comparison fail and says why in
    // its output. A test that only looks for some text inside the body would not notice.
    return body.startsWith(EMPTY_TITLE) ? body.mid(EMPTY_TITLE.size()) : QStringLiteral("(no title) ") + body;
}

// Sizes are in EMU, 914400 to the inch, and appear twice, in the inline extent and in the shape's
// own transform. The picture number n is used for both ids and for the "Picture n" name. The
// description must come escaped, since it lands inside a quoted attribute.
QString drawing(int n, const QString &name, const QString &rId, qint64 cx, qint64 cy, const QString &descr)
{
    const QString extent = QStringLiteral("cx=\"%1\" cy=\"%2\"").arg(cx).arg(cy);
    return QStringLiteral("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent ") +
           extent + QStringLiteral("/><wp:docPr id=\"%1\" name=\"Picture %1\" descr=\"").arg(n) + descr +
           QStringLiteral("\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
                          "picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"%1\" name=\"")
               .arg(n) +
           name + QStringLiteral("\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"") + rId +
           QStringLiteral("\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
                          "y=\"0\"/><a:ext ") +
           extent +
           QStringLiteral("/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
                          "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
}

void writeImage(const QString &path, int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // On a failed save the macro marks the test as failed but by default returns only from this
    // helper, so the calling test runs on without the file.
    QVERIFY2(image.save(path, format), qPrintable(path));
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for its
// namesake, which then runs once per row. There are no members and no init or cleanup slots, so
// the tests share no state and may be run singly or in another order.
class TestDocxBody : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blocksAndInlines_data();
    void blocksAndInlines();
    void pagesAreSeparatedAndTitled();
    void numberedListsGetTheirOwnInstances();
    void webLinksBecomeHyperlinksWithExternalRelationships();
    void picturesAreEmbeddedAtTheirSize();
    void picturesInOtherFormatsAreStoredAsPng();
    void picturesAreJudgedByContentNotName();
    void picturesOutsideTheLibraryStayNames_data();
    void picturesOutsideTheLibraryStayNames();
    void aForgedHugePictureIsRefused();
    void deepNestingKeepsItsText_data();
    void deepNestingKeepsItsText();
    void escapeDropsWhatXmlCannotHold_data();
    void escapeDropsWhatXmlCannotHold();
};

// A row pairs Markdown with the exact body expected for it, title paragraph already taken off.
// Numbering starts afresh for a row because pageBody() makes a new writer.
void TestDocxBody::blocksAndInlines_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("body");

    QTest::newRow("plain paragraph") << "Hello" << p(t("Hello"));
    QTest::newRow("heading levels") << "# One\n\n###### Six" << p(t("One"), "Heading1") + p(t("Six"), "Heading6");
    // The strong text sits inside the emphasis, yet w:b comes before w:i: the order of properties
    // is fixed and does not follow the nesting.
    QTest::newRow("emphasis and strong nest")
        << "a *b **c***" << p(t("a ") + t("b ", I) + t("c", B + I));
    QTest::newRow("strikethrough and inline code")
        << "~~old~~ `x<y`"
        << p(t("old", "<w:strike/>") + t(" ") + t("x&lt;y", CODE_FONT + CODE_SHADE));
    QTest::newRow("strong holding one highlight pair")
        << "**a ==b== c**" << p(t("a ", B) + t("b", B + HL) + t(" c", B));
    // An opening == switches the highlight on for the nodes after it, so "c" is italic and
    // highlighted. The state has to be reset with the paragraph, or "d" would be highlighted too.
    QTest::newRow("unmatched highlight runs to the paragraph's end, not beyond")
        << "a ==b *c*\n\nd"
        << p(t("a ") + t("b ", HL) + t("c", I + HL)) + p(t("d"));
    QTest::newRow("underline and mark tags, case ignored, reach the following nodes")
        << "<U>u</U> <mark>m *e*</mark> n"
        << p(t("u", "<w:u w:val=\"single\"/>") + t(" ") + t("m ", HL) + t("e", I + HL) + t(" n"));
    // A tag that is not understood becomes a run of its own, which is why four runs are expected
    // and not one.
    QTest::newRow("other inline html is text")
        << "x<sup>2</sup>" << p(t("x") + t("&lt;sup&gt;") + t("2") + t("&lt;/sup&gt;"));
    QTest::newRow("soft break, hard break and br tag are line breaks")
        << "a\nb  \nc<br/>d" << p(t("a") + BR + t("b") + BR + t("c") + BR + t("d"));
    // The break between the lines carries the code properties as well, unlike the bare BR. Keeping
    // the final line feed would add a second break after "two".
    QTest::newRow("code block: last line feed dropped, others break")
        << "```sh\none\ntwo\n```"
        << p("<w:r><w:rPr>" + CODE_FONT + CODE_SHADE + "</w:rPr><w:t xml:space=\"preserve\">one</w:t></w:r>"
                 "<w:r><w:rPr>" + CODE_FONT + CODE_SHADE + "</w:rPr><w:br/></w:r>"
                 "<w:r><w:rPr>" + CODE_FONT + CODE_SHADE + "</w:rPr><w:t xml:space=\"preserve\">two</w:t></w:r>",
             "Code");
    // The list item takes the list style even inside the quote, while the item's later paragraph
    // goes back to the Quote style. Outside a quote such a paragraph gets ListParagraph without
    // numbering, as a row below shows.
    QTest::newRow("block quote paragraphs, also in a list")
        << "> q\n>\n> - i\n>\n>   more"
        << p(t("q"), "Quote") + item(t("i"), 0, 1) + p(t("more"), "Quote");
    QTest::newRow("thematic break")
        << "---"
        << "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"C7C7CC\"/></w:pBdr>"
           "</w:pPr></w:p>";
    QTest::newRow("html block shows as text")
        << "<div>\n<b>x</b>\n</div>" << p(t("&lt;div&gt;") + BR + t("&lt;b&gt;x&lt;/b&gt;") + BR + t("&lt;/div&gt;"));
    QTest::newRow("bulleted list with a later paragraph")
        << "- one\n\n  more\n- two" << item(t("one"), 0, 1) + p(t("more"), "ListParagraph") + item(t("two"), 0, 1);
    // The box is a separate run in front of the words, and the item keeps its bulleted list
    // numbering.
    QTest::newRow("open and done tasks")
        << "- [ ] buy\n- [x] sold"
        << item(t("\u2610 ") + t("buy"), 0, 1) + item(t("\u2611 ") + t("sold"), 0, 1);
    // Only the box that opens the item is turned into a sign; the later "[x]" is ordinary bold
    // text.
    QTest::newRow("a box inside a task's words stays")
        << "- [x] done **[x] kept**" << item(t("\u2611 ") + t("done ") + t("[x] kept", B), 0, 1);
    // The bulleted list uses instance 1 and the first numbered list gets 2. The starting number 4
    // does not show in the body, which holds just level and instance.
    QTest::newRow("numbered list inside a bulleted one sits one level deeper")
        << "- a\n\n  4. b\n  5. c"
        << item(t("a"), 0, 1) + item(t("b"), 1, 2) + item(t("c"), 1, 2);
    // The numbering belongs to an item's first paragraph. Here the item holds only a code block,
    // so a Code paragraph is all that comes out, with no bullet.
    QTest::newRow("an item without a paragraph writes no numbered paragraph")
        << "- ```\n  x\n  ```"
        << p("<w:r><w:rPr>" + CODE_FONT + CODE_SHADE + "</w:rPr><w:t xml:space=\"preserve\">x</w:t></w:r>", "Code");
    // Levels run from 0 to 8 in the file format, so the tenth list, holding "9", is written with
    // level 8 like the one around it.
    QTest::newRow("lists deeper than Word's nine levels stay at the ninth")
        << "- 0\n  - 1\n    - 2\n      - 3\n        - 4\n          - 5\n            - 6\n              - 7\n"
           "                - 8\n                  - 9"
        << item(t("0"), 0, 1) + item(t("1"), 1, 1) + item(t("2"), 2, 1) + item(t("3"), 3, 1) + item(t("4"), 4, 1) +
               item(t("5"), 5, 1) + item(t("6"), 6, 1) + item(t("7"), 7, 1) + item(t("8"), 8, 1) + item(t("9"), 8, 1);

    // The three columns share a text width of 9360 twentieths of a point, 6.5 inches, hence 3120
    // each. The table width of 5000 is in fiftieths of a percent, so 100 percent.
    const QString grid = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/>"
                         "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"D2D2D7\"/>"
                         "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"D2D2D7\"/>"
                         "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"D2D2D7\"/>"
                         "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"D2D2D7\"/>"
                         "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"D2D2D7\"/>"
                         "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"D2D2D7\"/>"
                         "</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"3120\"/><w:gridCol w:w=\"3120\"/>"
                         "<w:gridCol w:w=\"3120\"/></w:tblGrid>";
    const auto head = [](const QString &runs) -> QString {
        return "<w:tc><w:tcPr><w:tcW w:w=\"3120\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" "
               "w:fill=\"F5F5F7\"/></w:tcPr><w:p>" + runs + "</w:p></w:tc>";
    };
    const auto cell = [](const QString &runs) -> QString {
        return "<w:tc><w:tcPr><w:tcW w:w=\"3120\" w:type=\"dxa\"/></w:tcPr><w:p>" + runs + "</w:p></w:tc>";
    };
    // The second row has only two cells, so an empty third one is expected to fill it up. The
    // heading cell "*B*" shows that the heading's bold is added to the cell's own italic.
    QTest::newRow("table: every row as wide as the widest, head bold, empty paragraph after")
        << "| A | *B* | C |\n|---|---|---|\n| 1 | ==2 |"
        << grid + "<w:tr><w:trPr><w:tblHeader/></w:trPr>" + head(t("A", B)) + head(t("B", B + I)) + head(t("C", B)) +
               "</w:tr><w:tr>" + cell(t("1")) + cell(t("2", HL)) + cell({}) + "</w:tr></w:tbl><w:p/>";
}

void TestDocxBody::blocksAndInlines()
{
    QFETCH(QString, markdown);
    QFETCH(QString, body);
    QCOMPARE(pageBody(markdown), body);
}

// The page break goes between pages, so the first has none before it. The second page has no
// subtitle and gets no Subtitle paragraph, and the first page's empty Markdown adds nothing after
// its subtitle.
void TestDocxBody::pagesAreSeparatedAndTitled()
{
    ManualClock clock;
    DocxWriter writer(QDir::tempPath(), clock);
    writer.addPage(QStringLiteral("First & best"), QStringLiteral("Created today \u00B7 #a"), QString(), QDir::tempPath());
    writer.addPage(QStringLiteral("Second"), QString(), QStringLiteral("Text"), QDir::tempPath());
    QCOMPARE(bodyOf(writer), p(t("First &amp; best"), "Title") + p(t("Created today \u00B7 #a"), "Subtitle") +
                                 "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + p(t("Second"), "Title") +
                                 p(t("Text")));
}

// The two numbered lists get instances 2 and 3, while the bulleted one between them stays on 1. If
// "d" shared instance 2, Word would count on from "b" instead of starting at 1.
void TestDocxBody::numberedListsGetTheirOwnInstances()
{
    ManualClock clock;
    DocxWriter writer(QDir::tempPath(), clock);
    writer.addPage(QString(), QString(), QStringLiteral("3. a\n4. b\n\n- c\n\ntext\n\n1. d"), QDir::tempPath());
    QFile golden(QStringLiteral(VELT_SOURCE_DIR "/tests/Export/golden/numbering-lists.xml"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    // The body tells lists apart by instance number alone; their definitions are in this part,
    // which must equal the golden file in full. A change to the numbering XML therefore needs the
    // golden file changed with it.
    QCOMPARE(partText(writer, QStringLiteral("word/numbering.xml")), QString::fromUtf8(golden.readAll()));
    QCOMPARE(bodyOf(writer), EMPTY_TITLE + item(t("a"), 0, 2) + item(t("b"), 0, 2) + item(t("c"), 0, 1) + p(t("text")) +
                                 item(t("d"), 0, 3));
}

// Only the web and mail links get a relationship and an id. The page links, the relative file and
// the script link keep the hyperlink look but lead nowhere. They use up no ids either: after 10
// and 11 the next web link is 12, although four links lie between.
void TestDocxBody::webLinksBecomeHyperlinksWithExternalRelationships()
{
    const QString markdown = QStringLiteral(
        "[web](https://example.com/?a=1&b=\"2\") [mail](mailto:me@example.com) [page](velt://page/ABC) "
        "[old](brindlow://page/DEF) [file](notes.md) [script](javascript://%0Aalert(1)) "
        "[spaced](<https://example.com/a b/ü>) www.example.org");
    ManualClock clock;
    DocxWriter writer(QDir::tempPath(), clock);
    writer.addPage(QString(), QString(), markdown, QDir::tempPath());
    const auto hyper = [](int id, const QString &runs) -> QString {
        return QStringLiteral("<w:hyperlink r:id=\"rId%1\">").arg(id) + runs + QStringLiteral("</w:hyperlink>");
    };
    QCOMPARE(bodyOf(writer), EMPTY_TITLE + p(hyper(10, t("web", LINK)) + t(" ") + hyper(11, t("mail", LINK)) + t(" ") +
                                             t("page", LINK) + t(" ") + t("old", LINK) + t(" ") + t("file", LINK) +
                                             t(" ") + t("script", LINK) + t(" ") + hyper(12, t("spaced", LINK)) +
                                             t(" ") + hyper(13, t("www.example.org", LINK))));

    const QString type = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink");
    const QString rels = partText(writer, QStringLiteral("word/_rels/document.xml.rels"));
    const auto rel = [&](int id, const QString &target) -> QString {
        return QStringLiteral("<Relationship Id=\"rId%1\" Type=\"").arg(id) + type + QStringLiteral("\" Target=\"") +
               target + QStringLiteral("\" TargetMode=\"External\"/>");
    };
    // Relationships for links come last, in order of appearance, so checking the end of the part
    // is enough. Targets are first percent-encoded and then escaped for XML: a quote becomes %22,
    // a space %20, and & becomes &amp;. The bare www address gains an http scheme.
    QVERIFY2(rels.endsWith(rel(10, "https://example.com/?a=1&amp;b=%222%22") + rel(11, "mailto:me@example.com") +
                           rel(12, "https://example.com/a%20b/%C3%BC") + rel(13, "http://www.example.org") +
                           "</Relationships>"),
             qPrintable(rels));
}

// Links and pictures draw ids from one counter, so the link takes rId10 and the first picture
// rId11. The %20 in the source must be decoded to find "wide chart.png" on disk.
void TestDocxBody::picturesAreEmbeddedAtTheirSize()
{
    QTemporaryDir library;
    const QString folder = library.filePath(QStringLiteral("Notebook/Section"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/Plan.assets")));
    writeImage(folder + QStringLiteral("/Plan.assets/wide chart.png"), 1200, 800, "PNG");
    writeImage(folder + QStringLiteral("/Plan.assets/small.png"), 300, 200, "PNG");

    ManualClock clock;
    DocxWriter writer(library.path(), clock);
    writer.addPage(QString(), QString(),
                   QStringLiteral("[see](https://example.com) ![A \"wide\" chart](Plan.assets/wide%20chart.png)\n\n"
                                  "![](Plan.assets/small.png) ![gone](Plan.assets/missing.png) "
                                  "![](Plan.assets/missing.png) ![web](https://example.com/x.png)"),
                   folder);
    // A pixel counts as 9525 EMU, 96 to the inch: 300 × 200 becomes 2857500 × 1905000. The wide
    // chart would be 11430000 across, so it is cut to 5943600, the 6.5 inches of text width, and
    // its height scaled alike: 5943600 × 800 / 1200 = 3962400. A missing file leaves its
    // alternative text in brackets, or its file name if there is none; a web picture leaves its
    // alternative text without brackets.
    QCOMPARE(bodyOf(writer),
             EMPTY_TITLE +
                 p("<w:hyperlink r:id=\"rId10\">" + t("see", LINK) + "</w:hyperlink>" + t(" ") +
                   drawing(1, "image1.png", "rId11", 5943600, 3962400, "A &quot;wide&quot; chart")) +
                 p(drawing(2, "image2.png", "rId12", 2857500, 1905000, {}) + t(" ") + t("[gone]") + t(" ") +
                   t("[missing.png]") + t(" ") + t("web")));

    const QList<DocxWriter::Part> parts = writer.parts();
    // Eight fixed parts and two pictures; the files that were not found add no part.
    QCOMPARE(parts.size(), 10);
    QCOMPARE(parts[8].name, QStringLiteral("word/media/image1.png"));
    QVERIFY(parts[8].store);
    QFile original(folder + QStringLiteral("/Plan.assets/wide chart.png"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    // The PNG is stored byte for byte, not decoded and encoded again.
    QCOMPARE(parts[8].bytes, original.readAll());
    QCOMPARE(parts[9].name, QStringLiteral("word/media/image2.png"));
    const QString rels = partText(writer, QStringLiteral("word/_rels/document.xml.rels"));
    // The target is relative to the word folder, so it lacks the "word/" that begins the part's
    // name.
    QVERIFY(rels.contains(QLatin1String(
        "<Relationship Id=\"rId11\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
        "Target=\"media/image1.png\"/>")));
}

void TestDocxBody::picturesInOtherFormatsAreStoredAsPng()
{
    QTemporaryDir library;
    const QString folder = library.path();
    QStringList markdown;
    QStringList expected;
    writeImage(folder + QStringLiteral("/photo.jpeg"), 40, 30, "JPEG");
    markdown << QStringLiteral("![](photo.jpeg)");
    expected << QStringLiteral("word/media/image1.jpg");
    for (const char *format : {"tiff", "webp", "bmp"}) {
        // TIFF and WebP come from optional Qt plugins, so a format that cannot be written here is
        // left out with a warning instead of failing the test.
        if (!QImageWriter::supportedImageFormats().contains(format)) {
            qWarning("no %s plugin; install qt6-image-formats-plugins", format);
            continue;
        }
        writeImage(folder + QStringLiteral("/scan.") + QLatin1String(format), 40, 30, format);
        markdown << QStringLiteral("![](scan.") + QLatin1String(format) + QLatin1Char(')');
        // The number comes from the list so far, not from the format, so it stays without gaps.
        // With all formats present TIFF is image2; without TIFF, WebP takes that number.
        expected << QStringLiteral("word/media/image%1.png").arg(expected.size() + 1);
    }

    ManualClock clock;
    DocxWriter writer(folder, clock);
    writer.addPage(QString(), QString(), markdown.join(QLatin1Char(' ')), folder);
    const QList<DocxWriter::Part> parts = writer.parts().mid(8);
    QStringList names;
    for (const DocxWriter::Part &part : parts)
        names << part.name;
    // Comparing the names first also proves that the list is not empty, since a mismatch leaves
    // the test before parts[0] is read.
    QCOMPARE(names, expected);
    QFile jpeg(folder + QStringLiteral("/photo.jpeg"));
    QVERIFY(jpeg.open(QIODevice::ReadOnly));
    // JPEG is kept as it is, with only the extension changed to jpg.
    QCOMPARE(parts[0].bytes, jpeg.readAll());
    for (const DocxWriter::Part &part : parts.mid(1)) {
        QImage image;
        // Naming the format makes the load fail if the part still held the source format under a
        // .png name.
        QVERIFY(image.loadFromData(part.bytes, "PNG"));
        QCOMPARE(image.size(), QSize(40, 30));
    }
}

// The file holds PNG data under a .jpg name. The extension of the stored part follows the data.
void TestDocxBody::picturesAreJudgedByContentNotName()
{
    QTemporaryDir library;
    writeImage(library.filePath(QStringLiteral("really-a-png.jpg")), 20, 10, "PNG");
    ManualClock clock;
    DocxWriter writer(library.path(), clock);
    writer.addPage(QString(), QString(), QStringLiteral("![](really-a-png.jpg)"), library.path());
    const QList<DocxWriter::Part> parts = writer.parts();
    QCOMPARE(parts.size(), 9);
    QCOMPARE(parts[8].name, QStringLiteral("word/media/image1.png"));
}

// Sources are given relative to the library root that the test builds. The text is what the page
// shows instead of the picture: the last piece of the path in brackets, or nothing at all for the
// absolute path.
void TestDocxBody::picturesOutsideTheLibraryStayNames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");

    QTest::newRow("up out of the library") << "../outside.png" << "[outside.png]";
    QTest::newRow("encoded dots") << "%2E%2E/outside.png" << "[outside.png]";
    QTest::newRow("a link to a file outside") << "linked.png" << "[linked.png]";
    QTest::newRow("through a linked folder") << "up/outside.png" << "[outside.png]";
    QTest::newRow("a folder") << "folder" << "[folder]";
    QTest::newRow("a pipe") << "pipe.png" << "[pipe.png]";
    QTest::newRow("not a picture") << "notes.png" << "[notes.png]";
    QTest::newRow("absolute path, not read") << "/etc/passwd" << "";
}

void TestDocxBody::picturesOutsideTheLibraryStayNames()
{
    QFETCH(QString, source);
    QFETCH(QString, text);

    QTemporaryDir outer;
    const QString root = outer.filePath(QStringLiteral("Library"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/folder")));
    writeImage(outer.filePath(QStringLiteral("outside.png")), 10, 10, "PNG");
    // Two ways out by symbolic link: one to the file itself, and one to the folder above, so that
    // "up/outside.png" looks as if it lay below the root. Judging the path by its text alone would
    // let both through.
    QVERIFY(QFile::link(outer.filePath(QStringLiteral("outside.png")), root + QStringLiteral("/linked.png")));
    QVERIFY(QFile::link(outer.path(), root + QStringLiteral("/up")));
    // Opening a pipe for reading waits until something opens it for writing. Nothing does so here,
    // so a writer that opened it the usual way would hang the test.
    QCOMPARE(mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.png")).constData(), 0600), 0);
    QFile notes(root + QStringLiteral("/notes.png"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("# not a picture\n");
    notes.close();

    // A link inside the library to a picture inside it is followed.
    writeImage(root + QStringLiteral("/folder/inside.png"), 10, 10, "PNG");
    QVERIFY(QFile::link(root + QStringLiteral("/folder/inside.png"), root + QStringLiteral("/alias.png")));

    ManualClock clock;
    DocxWriter writer(root, clock);
    // The alias follows the tested source on the same page, which shows that refusing one picture
    // does not stop the next and that links as such are not refused.
    writer.addPage(QString(), QString(), QStringLiteral("![](") + source + QStringLiteral(") ![](alias.png)"), root);
    const QString body = bodyOf(writer);
    const QString expected = (text.isEmpty() ? QString() : t(text)) + t(" ");
    QVERIFY2(body.startsWith(EMPTY_TITLE + QStringLiteral("<w:p>") + expected + QStringLiteral("<w:r><w:drawing>")),
             qPrintable(body));
    // Eight fixed parts and the alias picture. A tenth would mean the tested source had been
    // embedded after all.
    QCOMPARE(writer.parts().size(), 9);
}

void TestDocxBody::aForgedHugePictureIsRefused()
{
    // A valid PNG whose header claims 60,000 × 60,000 pixels: decoding would need over 13 GB.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    QByteArray png;
    {
        // The block destroys the buffer, which writes into png, before the bytes are changed
        // below.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(tiny.save(&buffer, "PNG"));
    }
    // PNG stores numbers with the highest byte first. The length is given because the bytes may
    // hold zeros: 60000 is 00 00 EA 60, which would read as an empty string otherwise.
    const auto be32 = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // After the 8-byte signature and a 4-byte length, the chunk type starts at 12, width at 16,
    // height at 20, and five bytes of format settings at 24. Those five are kept, so 4 + 4 + 4 + 5
    // = 17 bytes are replaced and nothing moves.
    QByteArray ihdr = "IHDR" + be32(60000) + be32(60000) + png.mid(24, 5);
    // The checksum covers the type and the data but not the length, and sits right behind them at
    // 29. It has to be worked out anew, or a decoder could turn the file down for a bad checksum
    // and the claimed size would never be tested.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const uchar *>(ihdr.constData()), uInt(ihdr.size())));
    png.replace(12, 17, ihdr);
    png.replace(29, 4, be32(crc));

    QTemporaryDir library;
    QFile file(library.filePath(QStringLiteral("bomb.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    ManualClock clock;
    DocxWriter writer(library.path(), clock);
    writer.addPage(QString(), QString(), QStringLiteral("![bomb](bomb.png)"), library.path());
    // The refused picture leaves its alternative text, just as a missing file does.
    QCOMPARE(bodyOf(writer), EMPTY_TITLE + p(t("[bomb]")));
}

// Code that calls itself once per level could run out of stack at 20,000 levels and take the whole
// test program down, so the rows cover quotes, lists, emphasis and links separately.
void TestDocxBody::deepNestingKeepsItsText_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::newRow("quotes") << QString(20000, QLatin1Char('>')) + QStringLiteral(" deep text");
    QTest::newRow("lists") << QStringLiteral("- ").repeated(20000) + QStringLiteral("deep text");
    QTest::newRow("emphasis") << QStringLiteral("*a ").repeated(20000) + QStringLiteral("deep text") +
                                     QStringLiteral(" a*").repeated(20000);
    QTest::newRow("links") << QStringLiteral("[").repeated(20000) + QStringLiteral("deep text") +
                                  QStringLiteral("](x)").repeated(20000);
}

void TestDocxBody::deepNestingKeepsItsText()
{
    QFETCH(QString, markdown);
    // Only the words are checked, not how they are styled or nested. They must come out in a
    // single run, since a tag between "deep" and "text" would break the match.
    QVERIFY(pageBody(markdown).contains(QLatin1String("deep text")));
}

void TestDocxBody::escapeDropsWhatXmlCannotHold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    // The double quote is escaped so that the result also fits in a double-quoted attribute. The
    // apostrophe is left alone, so the result does not suit a single-quoted one.
    QTest::newRow("markup characters") << "a<b>&\"c\"" << "a&lt;b&gt;&amp;&quot;c&quot;";
    QTest::newRow("apostrophe stays") << "it's" << "it's";
    // Existing entities are not recognised, so text must go through the function exactly once.
    QTest::newRow("entity escaped once more") << "&amp;" << "&amp;amp;";
    QTest::newRow("tab, line feed, carriage return stay") << "a\tb\nc\rd" << "a\tb\nc\rd";
    // The zero character is added as a QChar because a plain C string would end at it. XML 1.0
    // allows no control characters below the space except tab, line feed and carriage return.
    QTest::newRow("NUL, form feed and escape go") << QStringLiteral("a") + QChar(0) + "b\fc\x1B" << "abc";
    QTest::newRow("non-characters go") << QString::fromUtf16(u"x\uFFFEy\uFFFFz") << "xyz";
    QTest::newRow("lone surrogates go, pairs stay")
        << QString::fromUtf16(u"a") + QChar(0xD800) + "b" + QChar(0xDC00) + QString::fromUtf16(u"c\U0001F600")
        << QString::fromUtf16(u"abc\U0001F600");
    QTest::newRow("empty") << "" << "";
}

void TestDocxBody::escapeDropsWhatXmlCannotHold()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(DocxWriter::esc(text), escaped);
}

// No test needs a window or a screen: QImage works under the plain core application this macro
// sets up, so the tests run without a display.
QTEST_GUILESS_MAIN(TestDocxBody)
#include "tst_docxbody.moc"
