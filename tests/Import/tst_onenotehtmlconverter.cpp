/*
 * Checks a converter that turns OneNote page HTML into Markdown, a list of issues, resources to
 * fetch, a title and a date. Small steps such as to-do tags, trimming, styles and dates are called
 * directly on the class with single values. The later tests pass page bodies, whole pages or
 * multipart bodies through convertHTML or convert and compare the finished result. Tests share no
 * state, and those that need a converter build their own. A slot ending in _data fills a table,
 * and Qt Test then runs the slot of the same name once for each row.
 */
#include "Import/OneNoteHTMLConverter.h"

#include <QtTest>

using Converter = OneNoteHTMLConverter;
using Resource = OneNoteHTMLConverter::Resource;

namespace {

// Builds a new converter for each call, because uniqueName remembers the names it has given out
// and a shared converter could carry them from one page to the next. The prefix goes before the
// file name in a link, so the default gives addresses such as Page.assets/image-1.png.
Converter::Result convert(const QString &html, const QString &prefix = QStringLiteral("Page.assets/"))
{
    Converter converter;
    converter.assetsPrefix = prefix;
    return converter.convertHTML(html.toUtf8());
}

// Wraps a fragment in a whole document and hands back only its Markdown. The issues are dropped
// here, so a test about them has to call convert itself.
QString markdownOf(const QString &body) { return convert(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>")).markdown; }

MD::Inline text(const QString &s, std::initializer_list<MD::Mark> marks = {}) { return MD::Inline::text(s, MD::Marks(marks)); }

} // namespace

// A failed QCOMPARE or QVERIFY returns from its slot at once. That is why a test compares the size
// of a list before it indexes into it.
class TestOneNoteHTMLConverter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The attribute is a comma-separated list, and one to-do entry anywhere in it decides the
    // state. Spaces and tabs around an entry are ignored, letter case is not: "To-Do" is no to-do
    // at all. A priority form such as to-do-priority-1 counts like a plain to-do, with :completed
    // marking it done.
    void aDataTagNamesItsToDoState_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("state"); // -1 none, 0 open, 1 completed
        QTest::newRow("open among others") << "important, to-do" << 0;
        QTest::newRow("completed first") << "to-do:completed,important" << 1;
        QTest::newRow("priority completed") << "to-do-priority-1:completed" << 1;
        QTest::newRow("letter case counts") << "To-Do" << -1;
        QTest::newRow("only other tags") << "important,question" << -1;
        QTest::newRow("tabs trimmed") << "\tto-do " << 0;
    }
    void aDataTagNamesItsToDoState()
    {
        QFETCH(QString, tag);
        QFETCH(int, state);
        const std::optional<bool> got = Converter::todoState(tag);
        // Folds the optional into one number so that a single column can hold all three outcomes:
        // no value gives -1, false gives 0 and true gives 1.
        QCOMPARE(got.has_value() ? int(*got) : -1, state);
    }

    // Trimming works on a list of inline runs, not on one string, so a space at the end of one run
    // has to be judged by what follows it: the end, a hard break or a run with other marks.
    void trimmingTouchesOnlySpacesAtEdgesBreaksAndMarkChanges()
    {
        const MD::Mark bold = MD::Mark::bold();
        QCOMPARE(Converter::trim({text("  Hello ")}), MD::Inlines{text("Hello")});
        QCOMPARE(Converter::trim({text("a  "), MD::Inline::hardBreak(), text("  b")}),
                 (MD::Inlines{text("a"), MD::Inline::hardBreak(), text("b")}));
        // Two spaces meet where bold ends. The first stays and the second goes, so exactly one
        // space still separates the words.
        QCOMPARE(Converter::trim({text("a ", {bold}), text(" b")}), (MD::Inlines{text("a ", {bold}), text("b")}));
        // The blank first run disappears altogether, while the bold run after it keeps its own
        // leading space.
        QCOMPARE(Converter::trim({text(" "), text(" x", {bold})}), (MD::Inlines{text(" x", {bold})}));
        // Only the ordinary space is trimmed. A no-break space or a tab at an edge stays.
        QCOMPARE(Converter::trim({text("\u00A0a\t")}), MD::Inlines{text("\u00A0a\t")});
    }

    // Collapsing counts tabs, newlines and no-break spaces as white space and leaves one ordinary
    // space for each run, even at the ends. Taking spaces off the ends is the separate job of
    // trim, which sees the neighbouring runs.
    void collapsingMakesEveryWhiteRunOneSpaceWithoutTrimming_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed run") << "a \t\n b" << "a b";
        QTest::newRow("no-break spaces at the ends") << "\u00A0x\u00A0" << " x ";
        QTest::newRow("empty") << "" << "";
    }
    void collapsingMakesEveryWhiteRunOneSpaceWithoutTrimming()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(Converter::collapse(input), expected);
    }

    // The MIME type is tried first, ignoring letter case, then the end of the address, and last
    // the fallback passed in, here png. The result becomes part of a file name, so an ending from
    // the address is used only if it is short and made of plain characters.
    void anExtensionComesFromTheTypeThenTheAddressAndStaysAPlainWord_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("type in capitals") << "IMAGE/JPEG" << "https://x/y" << "jpg";
        // The dots in the host name and in v1.0 must not be taken for the start of an extension.
        // The last part of the path has none, so the fallback is used.
        QTest::newRow("graph value without a dot") << "" << "https://graph.microsoft.com/v1.0/me/onenote/resources/1/$value" << "png";
        QTest::newRow("unknown type, address extension") << "image/x-odd" << "https://x/scan.TIF" << "tif";
        // The encoded slashes would turn into folder steps if this tail were decoded and put into
        // a file name, so the whole tail is refused and not merely shortened.
        QTest::newRow("a path in the extension") << "" << "https://x/a.b%2F..%2F..%2Fetc" << "png";
        QTest::newRow("a long tail") << "" << "https://x/a.abcdefghijklmnop" << "png";
        QTest::newRow("plus and minus allowed") << "" << "https://x/a.svg+x-1" << "svg+x-1";
    }
    void anExtensionComesFromTheTypeThenTheAddressAndStaysAPlainWord()
    {
        QFETCH(QString, mime);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // An empty cell in the mime column stands for a page that gave no type, which the
        // converter expects as an empty optional.
        QCOMPARE(Converter::ext(mime.isEmpty() ? std::nullopt : std::optional<QString>(mime), url, QStringLiteral("png")),
                 expected);
    }

    // A style can ask for several marks at once, and property names and values match in any letter
    // case. A white background is the normal page colour and asks for nothing, whether written as
    // #FFF or as rgb with spaces.
    void aStyleAsksForMarks_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QStringList>("marks");
        QTest::newRow("weight and style") << "font-weight: 700; font-style: italic" << QStringList{"bold", "italic"};
        QTest::newRow("bolder contains bold") << "Font-Weight:Bolder" << QStringList{"bold"};
        QTest::newRow("white background") << "background-color: #FFF" << QStringList{};
        QTest::newRow("rgb white") << "background-color:RGB(255, 255, 255)" << QStringList{};
        // White is recognised only when it is the whole value, so with !important behind it the
        // text counts as highlighted.
        QTest::newRow("white important highlights") << "background-color:white !important" << QStringList{"highlight"};
        QTest::newRow("yellow") << "background-color:yellow" << QStringList{"highlight"};
        QTest::newRow("courier") << "font-family:'Courier New'" << QStringList{"code"};
        QTest::newRow("underline and strike") << "text-decoration:underline line-through" << QStringList{"underline", "strike"};
        QTest::newRow("light weight") << "font-weight:400" << QStringList{};
    }
    void aStyleAsksForMarks()
    {
        QFETCH(QString, style);
        QFETCH(QStringList, marks);
        // Lets the rows name their marks as words. QHash::value gives a default-made mark for a
        // word it doesn't hold, so a new word in a row needs an entry here too.
        const QHash<QString, MD::Mark> byName = {{"bold", MD::Mark::bold()},         {"italic", MD::Mark::italic()},
                                                 {"underline", MD::Mark::underline()}, {"strike", MD::Mark::strike()},
                                                 {"highlight", MD::Mark::highlight()}, {"code", MD::Mark::code()}};
        MD::Marks expected;
        for (const QString &name : marks)
            expected.insert(byName.value(name));
        QCOMPARE(Converter::marksFromStyle(style), expected);
    }

    // The number must follow the colon directly, and a missing or malformed one gives 0. The first
    // "top:" in the text counts, even as the end of margin-top, which is why that row gives 5 and
    // not 20. Units are dropped: -3.5pt is read as -3.5.
    void aPositionIsReadAsWritten_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("left");
        QTest::newRow("both") << "position:absolute;left:48px;top:115px" << 115.0 << 48.0;
        QTest::newRow("space after colon") << "top: 10px" << 0.0 << 0.0;
        QTest::newRow("margin-top first") << "margin-top:5px;top:20px" << 5.0 << 0.0;
        QTest::newRow("negative fraction") << "top:-3.5pt" << -3.5 << 0.0;
        QTest::newRow("two dots") << "top:1.2.3px" << 0.0 << 0.0;
    }
    void aPositionIsReadAsWritten()
    {
        QFETCH(QString, style);
        QFETCH(double, top);
        QFETCH(double, left);
        QCOMPARE(Converter::position(style), (Converter::Position{top, left}));
    }

    // A time without a zone is taken as UTC, so 09:15 stays 09:15Z, while 09:15 at -08:00 becomes
    // 17:15Z. OneNote's seven fraction digits are more than the milliseconds QDateTime holds. A
    // day that doesn't exist, such as 30 February, gives no date and isn't moved to March.
    void oneNoteDatesParseWithOrWithoutAZone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: no date
        QTest::newRow("seven digits, no zone") << "2024-03-05T09:15:00.0000000" << "2024-03-05T09:15:00.000Z";
        QTest::newRow("seven digits, zone") << "2024-03-05T09:15:00.0000000-08:00" << "2024-03-05T17:15:00.000Z";
        QTest::newRow("three digits, zone") << "2024-03-05T09:15:00.123+01:00" << "2024-03-05T08:15:00.123Z";
        QTest::newRow("whole seconds, no zone") << "2024-03-05T09:15:00" << "2024-03-05T09:15:00.000Z";
        QTest::newRow("a word") << "yesterday" << "";
        QTest::newRow("no such day") << "2024-02-30T09:15:00.0000000" << "";
    }
    void oneNoteDatesParseWithOrWithoutAZone()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const std::optional<QDateTime> date = Converter::parseOneNoteDate(text);
        // Comparing in UTC makes the rows independent of the machine's own zone. A missing date
        // becomes a null string, which compares equal to the empty cell.
        QCOMPARE(date ? date->toUTC().toString(Qt::ISODateWithMs) : QString(), utc);
    }

    // All calls go to one converter, and their order matters. The number goes before the extension
    // and starts at 2. "report.PDF" gets 3 because, ignoring case, both the plain name and the one
    // with 2 are taken; its own letter case is kept.
    void namesAreMadeUniqueIgnoringLetterCase()
    {
        Converter c;
        QCOMPARE(c.uniqueName("Report.pdf"), QString("Report.pdf"));
        QCOMPARE(c.uniqueName("Report.pdf"), QString("Report 2.pdf"));
        QCOMPARE(c.uniqueName("report.PDF"), QString("report 3.PDF"));
        QCOMPARE(c.uniqueName("attachment"), QString("attachment"));
        QCOMPARE(c.uniqueName("attachment"), QString("attachment 2"));
    }

    // Each row is one rule of the conversion, with the exact Markdown including its final newline.
    // A body that leaves nothing to show gives an empty string, without a newline.
    void bodiesBecomeMarkdown_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("bold space italic") << "<p><b>a</b> <i>b</i></p>" << "**a** *b*\n";
        QTest::newRow("styled span in em") << "<p><em><span style=\"font-weight:bold\">x</span></em></p>" << "***x***\n";
        QTest::newRow("code keeps spaces") << "<p><code>a  b</code></p>" << "`a  b`\n";
        // Unlike the code element above, a span that only looks monospaced has its spaces
        // collapsed like other text, although both end up as code.
        QTest::newRow("monospace span collapses") << "<p><span style=\"font-family:Consolas\">a   b</span></p>" << "`a b`\n";
        QTest::newRow("empty href adds no link") << "<p><a href=\"\">x</a></p>" << "x\n";
        QTest::newRow("onenote link kept") << "<p><a href=\"onenote:#p\">x</a></p>" << "[x](onenote:#p)\n";
        // Two addresses appear twice each, so a converter that mixed up its links would show here.
        // Bold around a link and bold inside it both come out as bold inside the link text.
        QTest::newRow("links keep their own addresses among repeats")
            << "<p><a href=\"https://a/1\">x</a> <a href=\"https://a/2\">y</a> <b><a href=\"https://a/1\">z</a></b> "
               "<a href=\"https://a/2\"><b>w</b></a></p>"
            << "[x](https://a/1) [y](https://a/2) [**z**](https://a/1) [**w**](https://a/2)\n";
        // The original address wins over src when both are present.
        QTest::newRow("iframe") << "<iframe data-original-src=\"https://v/1\" src=\"https://v/2\"></iframe>"
                                << "▶ Video: <https://v/1>\n";
        QTest::newRow("iframe without source") << "<iframe></iframe>" << "";
        QTest::newRow("note tags") << "<p data-tag=\"important, question\">x</p>" << "⭐ ❓ x\n";
        // A list becomes a task list only if it is a ul and each of its items is a to-do. The two
        // rows below break one condition each and get the box symbols instead.
        QTest::newRow("all to-dos in ul") << "<ul><li data-tag=\"to-do\">a</li><li data-tag=\"to-do\">b</li><li data-tag=\"to-do:completed\">c</li></ul>"
                                          << "- [ ] a\n- [ ] b\n- [x] c\n";
        QTest::newRow("to-dos in ol") << "<ol><li data-tag=\"to-do\">a</li><li data-tag=\"to-do:completed\">c</li></ol>"
                                      << "1. ☐ a\n2. ☑ c\n";
        QTest::newRow("mixed ul") << "<ul><li data-tag=\"to-do\">a</li><li>b</li></ul>" << "- ☐ a\n- b\n";
        QTest::newRow("ol start 3") << "<ol start=\"3\"><li>a</li></ol>" << "3. a\n";
        QTest::newRow("ol start x") << "<ol start=\"x\"><li>a</li></ol>" << "1. a\n";
        // The start must be a bare number. A leading space makes it unreadable, and the list then
        // begins at 1.
        QTest::newRow("ol start with space") << "<ol start=\" 3\"><li>a</li></ol>" << "1. a\n";
        QTest::newRow("li with only a list") << "<ul><li><ul><li>x</li></ul></li></ul>" << "- - x\n";
        // A list placed directly inside another, not in an item, is nested under the item before
        // it.
        QTest::newRow("ul after an item") << "<ul><li>a</li><ul><li>b</li></ul></ul>" << "- a\n  - b\n";
        // Rows keep the order of the document, so the first row becomes the Markdown header even
        // when a thead comes later.
        QTest::newRow("table with thead") << "<table><tbody><tr><td>2</td></tr></tbody><thead><tr><th>1</th></tr></thead></table>"
                                          << "| 2 |\n| --- |\n| 1 |\n";
        QTest::newRow("empty table") << "<table></table>" << "";
        QTest::newRow("direct text between blocks") << "<p>a</p>Hello<p>b</p>" << "a\n\nHello\n\nb\n";
        // The newlines right after the opening tag and before the closing one go, but the
        // indentation of the first line of text must survive.
        QTest::newRow("pre keeps indentation") << "<pre>\n\n  indented\n</pre>" << "```\n  indented\n```\n";
        QTest::newRow("empty quote and paragraph") << "<blockquote></blockquote><p> </p>" << "";
        QTest::newRow("definition list") << "<dl><dt>Term</dt></dl>" << "Term\n";
        QTest::newRow("object replacement dropped") << "<p>a\uFFFCb</p>" << "ab\n";
        // Neighbouring to-do paragraphs would form one task list. Anything between them has to end
        // that list and start a second one, or the text would move out of its place.
        QTest::newRow("to-dos around a span")
            << "<p data-tag=\"to-do\">one</p><span>mid</span><p data-tag=\"to-do\">two</p>" << "- [ ] one\n\nmid\n\n- [ ] two\n";
        QTest::newRow("text between to-dos stays between")
            << "<p data-tag=\"to-do\">one</p>between<p data-tag=\"to-do\">two</p>" << "- [ ] one\n\nbetween\n\n- [ ] two\n";
        QTest::newRow("heading") << "<h2>Title</h2>" << "## Title\n";
        QTest::newRow("rule") << "<p>a</p><hr><p>b</p>" << "a\n\n---\n\nb\n";
        QTest::newRow("script and style dropped") << "<script>var x;</script><style>p{}</style><p>a</p>" << "a\n";
    }
    void bodiesBecomeMarkdown()
    {
        QFETCH(QString, body);
        QFETCH(QString, markdown);
        QCOMPARE(markdownOf(body), markdown);
    }

    // A Markdown table row must stay on one line, so paragraphs and list items in a cell are
    // joined with br tags, and the items get a bullet character instead of list syntax. A blank
    // cell still takes up its column.
    void cellsFlattenTheirBlocksWithHardBreaks()
    {
        const Converter::Result r = convert(QStringLiteral(
            "<body><table><tr><td><p>one</p><p>two</p></td><td><ul><li>a</li><li>b</li></ul></td><td> </td></tr></table></body>"));
        QCOMPARE(r.markdown, QStringLiteral("| one<br>two | • a<br>• b |  |\n| --- | --- | --- |\n"));
    }

    // Tags are listed by name without their :completed part and in alphabetical order, so
    // project-a comes after idea although the page has it first. The ol counts as a mixed list
    // even though its one item is a to-do, because it too falls back to symbols.
    void issuesNameWhatWasLostAndHowOften()
    {
        const Converter::Result r = convert(QStringLiteral(
            "<body><p data-tag=\"project-a:completed\">x</p><p data-tag=\"idea,zzz\">y</p>"
            "<ul><li data-tag=\"to-do\">a</li><li>b</li></ul><ol><li data-tag=\"to-do\">c</li></ol>"
            "<dl><dt>T</dt><dt>U</dt></dl></body>"));
        QCOMPARE(r.issues, (QStringList{
                               "Note tags shown as symbols: idea ×1, project-a ×1, zzz ×1.",
                               "2 lists mixed to-do and plain items; the to-dos there are shown as ☐/☑ symbols.",
                               "Unsupported element <dl> ×1 — its text was kept, its formatting was not.",
                               "Unsupported element <dt> ×2 — its text was kept, its formatting was not.",
                           }));
        // A tag without a symbol of its own, here zzz, gets the general label sign.
        QVERIFY(r.markdown.startsWith(QStringLiteral("🅰️ x\n\n💡 🏷 y\n")));
    }

    // Of several created dates the last one in the head wins, not the earliest or the first. The
    // title loses the spaces around it.
    void theHeadGivesTitleAndTheLastCreatedDate()
    {
        const Converter::Result r = convert(QStringLiteral(
            "<html><head><title>  Plan </title><meta name=\"created\" content=\"2024-03-05T09:15:00.0000000\">"
            "<meta name=\"Created\" content=\"2020-01-01T00:00:00Z\">"
            "<meta name=\"created\" content=\"2025-01-02T03:04:05.0000000\"></head><body></body></html>"));
        QCOMPARE(r.title, QString("Plan"));
        QCOMPARE(r.created->toUTC(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
        QCOMPARE(r.markdown, QString());
    }

    // Empty input is an ordinary result with a single issue, so a caller needs no separate error
    // path for it.
    void unreadableBytesGiveOneIssueAndNoMarkdown()
    {
        Converter c;
        const Converter::Result r = c.convertHTML(QByteArray());
        QCOMPARE(r.issues, QStringList{"The page's content could not be read."});
        QVERIFY(r.markdown.isEmpty());
    }

    // The tops 20, 100 and 105 put the containers in order, whatever their order in the page, and
    // the paragraph without a position follows them. A positioned paragraph counts as a container
    // just like a div, which makes three.
    void freeFormContainersAreMergedTopToBottomThenLeftToRight()
    {
        const Converter::Result r = convert(QStringLiteral(
            "<body><div style=\"position:absolute;top:100px;left:0px\"><p>second</p></div>"
            "<div style=\"position:absolute;top:20px;left:0px\"><p>first</p></div>"
            "<p style=\"position:absolute;top:105px;left:300px\">third</p>"
            "<p>after</p></body>"));
        QCOMPARE(r.markdown, QStringLiteral("first\n\nsecond\n\nthird\n\nafter\n"));
        QCOMPARE(r.issues, QStringList{"Free-form layout: 3 separate note containers were merged into one column (top to bottom)."});

        // The second container is empty and doesn't count. With only one left nothing was merged,
        // so no issue may appear.
        const Converter::Result one = convert(QStringLiteral(
            "<body><div style=\"position:absolute;top:100px\"><p>a</p></div><div style=\"position:absolute;top:0px\"></div></body>"));
        QVERIFY(one.issues.isEmpty());
        // Containers that hold a picture and no text do count.
        const Converter::Result images = convert(QStringLiteral(
            "<body><div style=\"position:absolute;top:1px\"><img src=\"https://x/a.png\"></div>"
            "<div style=\"position:absolute;top:50px\"><img src=\"https://x/b.png\"></div></body>"));
        QCOMPARE(images.issues.value(0), QStringLiteral("Free-form layout: 2 separate note containers were merged into one column (top to bottom)."));
    }

    // A stroke is a trace element with something in it, with or without the inkml prefix. An empty
    // or blank one is not counted, and the word changes between stroke and strokes with the
    // number.
    void inkStrokesAreCountedAcrossInkParts_data()
    {
        QTest::addColumn<QString>("traces");
        QTest::addColumn<QString>("issue");
        QTest::newRow("three and an empty one") << "<trace>1 2, 3 4</trace><inkml:trace contextRef=\"#c\">5 6</inkml:trace><trace>7 8</trace><trace/>"
                                                << "Ink drawings (3 strokes) could not be converted — open the page in OneNote to keep them.";
        QTest::newRow("one") << "<trace>1 2</trace><trace> </trace>"
                             << "Ink drawings (1 stroke) could not be converted — open the page in OneNote to keep them.";
    }
    // The HTML part of the multipart body gives the Markdown and the ink part gives only the
    // issue. The content type is partly in capitals and must still be recognised. The tag on the
    // body element must not add a symbol to the page.
    void inkStrokesAreCountedAcrossInkParts()
    {
        QFETCH(QString, traces);
        QFETCH(QString, issue);
        const QByteArray body = "--b1\r\nContent-Type: text/html\r\n\r\n<html><body data-tag=\"x\"><p>Page</p></body></html>\r\n"
                                "--b1\r\nContent-Type: application/inkml+xml\r\n\r\n<ink>" + traces.toUtf8() + "</ink>\r\n--b1--\r\n";
        Converter c;
        const Converter::Result r = c.convert(body, QStringLiteral("MULTIPART/related; boundary=b1"));
        QCOMPARE(r.markdown, QStringLiteral("Page\n"));
        QCOMPARE(r.issues.value(0), issue);
    }

    // With no HTML part to choose, the bytes are converted as they are, so even text after the
    // closing boundary is kept.
    void aMultipartBodyWithoutHTMLIsConvertedWhole()
    {
        const QByteArray body = "--b1\r\nContent-Type: text/plain\r\n\r\nx\r\n--b1--\r\n<p>tail</p>";
        Converter c;
        const Converter::Result r = c.convert(body, QStringLiteral("multipart/related; boundary=b1"));
        QVERIFY(r.markdown.contains(QStringLiteral("tail")));
    }

    // Seven img elements give five resources. The relative address and the one with an empty
    // full-size address are skipped and use up no number, so the first resource is image-1
    // although it is the second element. A full-size address wins over src, and a data address
    // brings its own type; an unusable one ends as png.
    void imagesAreNumberedInOrderAndLinkedEncoded()
    {
        const Converter::Result r = convert(
            QStringLiteral("<body><p><img src=\"rel/x.png\"><img src=\"https://graph.microsoft.com/v1.0/r/1/$value\" "
                           "data-src-type=\"image/jpeg\" alt=\"a\nb\">"
                           "<img data-fullres-src=\"https://x/full.gif\" src=\"https://x/small.png\">"
                           "<img data-fullres-src=\"\" src=\"https://x/ignored.png\">"
                           "<img src=\"data:image/jpeg;base64,AAAA\" alt=\"in\nline\">"
                           "<img src=\"data:image/svg+xml;base64,AAAA\">"
                           "<img src=\"data:../../x;base64,AAAA\"></p></body>"),
            QStringLiteral("My Page (1).assets/"));
        QCOMPARE(r.resources.size(), 5);
        QCOMPARE(r.resources[0], (Resource{"https://graph.microsoft.com/v1.0/r/1/$value", "image-1.jpg", Resource::Kind::image, "image/jpeg"}));
        QCOMPARE(r.resources[1].fileName, QString("image-2.gif"));
        QCOMPARE(r.resources[1].url, QString("https://x/full.gif"));
        QCOMPARE(r.resources[2], (Resource{"data:image/jpeg;base64,AAAA", "image-3.jpg", Resource::Kind::image, std::nullopt}));
        QCOMPARE(r.resources[3].fileName, QString("image-4.svg"));
        QCOMPARE(r.resources[4].fileName, QString("image-5.png"));
        // Brackets and spaces in the prefix or name would cut the Markdown link short, so they are
        // percent-encoded while the slash stays. A newline in the alt text becomes a space.
        QVERIFY2(r.markdown.contains(QStringLiteral("![a b](My%20Page%20%281%29.assets/image-1.jpg)")), qPrintable(r.markdown));
    }

    // Slashes in a name become dashes and leading dots go, so "../../x" turns into "..-..-x" and
    // then "-..-x", which can't leave the assets folder. An object without a name is called
    // attachment, and one without a data address gives no resource. The link text shows the name
    // as it is; only the address is encoded.
    void attachmentsGetSafeUniqueNamesAndEncodedLinks()
    {
        const Converter::Result r = convert(
            QStringLiteral("<body><p><object data=\"https://g/1\" data-attachment=\"Report (final).pdf\" type=\"application/pdf\"></object></p>"
                           "<p><object data=\"https://g/2\" data-attachment=\"Report (final).pdf\"></object></p>"
                           "<p><object data=\"https://g/3\" data-attachment=\"../../x\"></object></p>"
                           "<p><object data=\"https://g/4\"></object><object data=\"https://g/5\"></object></p>"
                           "<p><object data-attachment=\"none.pdf\"></object></p></body>"),
            QStringLiteral("velt-attach://"));
        QStringList names;
        for (const Resource &resource : r.resources) {
            names.append(resource.fileName);
            QVERIFY(!resource.fileName.contains(u'/'));
        }
        QCOMPARE(names, (QStringList{"Report (final).pdf", "Report (final) 2.pdf", "-..-x", "attachment", "attachment 2"}));
        QCOMPARE(r.resources[0].mime, QString("application/pdf"));
        QCOMPARE(r.resources[0].kind, Resource::Kind::file);
        QVERIFY2(r.markdown.startsWith(QStringLiteral("[Report (final).pdf](velt-attach://Report%20%28final%29.pdf)")),
                 qPrintable(r.markdown));
    }

    // The reported column says whether the page must come back with an issue about its depth.
    void deepNestingIsConvertedWithItsTextAndReported_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::addColumn<bool>("reported");
        QTest::newRow("divs") << "<div>" << "</div>" << true;
        QTest::newRow("spans") << "<span>" << "</span>" << true;
        QTest::newRow("quotes") << "<blockquote>" << "</blockquote>" << true;
        QTest::newRow("lists") << "<ul><li>" << "</li></ul>" << true;
        // A table in a cell is its text already, at any depth.
        QTest::newRow("tables") << "<table><tr><td>" << "</td></tr></table>" << false;
    }
    // A converter that called itself for each level would run out of stack at this depth, so the
    // test also guards the way the tree is walked.
    void deepNestingIsConvertedWithItsTextAndReported()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QFETCH(bool, reported);
        const int depth = 100000;
        QString html = QStringLiteral("<html><body>");
        // Puts a word at each thousandth level. The last is w99000, close to the innermost level,
        // so finding it and "end" shows that deep text isn't cut off.
        for (int i = 0; i < depth; ++i)
            html += open + (i % 1000 == 0 ? QStringLiteral("w%1 ").arg(i) : QString());
        html += QStringLiteral("end");
        for (int i = 0; i < depth; ++i)
            html += close;
        html += QStringLiteral("</body></html>");
        const Converter::Result r = convert(html);
        QVERIFY(r.markdown.contains(QStringLiteral("w99000")));
        QVERIFY(r.markdown.contains(QStringLiteral("end")));
        QCOMPARE(!r.issues.isEmpty(), reported);
    }

    void aFiftyMegabytePageIsConverted()
    {
        // What makes a OneNote page that large: a picture inline, and a long text.
        QByteArray html = "<html><body><p>first</p><img src=\"data:image/png;base64," + QByteArray(48 * 1024 * 1024, 'A') + "\">";
        int paragraphs = 0;
        // Adds paragraphs until the page reaches 50 MB. The counter then holds the number of the
        // last paragraph, and finding that one in the Markdown shows that the text is complete.
        while (html.size() < 50 * 1024 * 1024) {
            html += "<p>Lorem <b>ipsum</b> dolor sit amet " + QByteArray::number(++paragraphs) + "</p>";
        }
        html += "</body></html>";
        Converter c;
        const Converter::Result r = c.convertHTML(html);
        QCOMPARE(r.resources.size(), 1);
        // The 22 is the length of "data:image/png;base64,", which stays in front of the picture's
        // data in the resource address.
        QCOMPARE(r.resources.first().url.size(), 48 * 1024 * 1024 + 22);
        QVERIFY(r.markdown.contains(QStringLiteral("Lorem **ipsum** dolor sit amet %1\n").arg(paragraphs)));
    }

    void aTableOfTenThousandRowsKeepsEveryRow()
    {
        QString html = QStringLiteral("<body><table>");
        for (int i = 0; i < 10000; ++i)
            html += QStringLiteral("<tr><td>r%1</td><td>x</td></tr>").arg(i);
        html += QStringLiteral("</table></body>");
        const Converter::Result r = convert(html);
        // Each of the 10000 rows ends in a newline and the separator line under the first row adds
        // one more, which makes 10001.
        QCOMPARE(r.markdown.count(u'\n'), 10001);
        QVERIFY(r.markdown.contains(QStringLiteral("| r9999 | x |")));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestOneNoteHTMLConverter)
#include "tst_onenotehtmlconverter.moc"
