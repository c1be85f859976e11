/*
 * Tests what is drawn out of a Markdown page: its plain text, to-dos, links, images and headings.
 * MarkdownFacts does the whole job from a string, while two tests build a MarkdownDocument
 * themselves and use FactWalker on its nodes. The table-driven tests fix the exact result for
 * small inputs. The others feed in very deep, very large or broken input and, where the corpus is
 * present, real pages, and check only loose bounds or single properties.
 */
#include "Markdown/MarkdownText.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using Todo = MarkdownFacts::Todo;

class TestMarkdownFacts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainText_data();
    void plainText();
    void todos_data();
    void todos();
    void linksImagesHeadings_data();
    void linksImagesHeadings();
    void inlineTextFlattensMarkup();
    void hostileInputDoesNotCrash_data();
    void hostileInputDoesNotCrash();
    void brokenUtf8IsReplaced();
    void realPagesGiveFacts();
};

void TestMarkdownFacts::plainText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("plain");

    QTest::newRow("heading and emphasis") << "# Title\n\nSome *bold* text." << "Title\nSome bold text.";
    // Only the pair of equals signs goes, so the spaces on both sides of it remain.
    QTest::newRow("highlight equals removed") << "a == b" << "a  b";
    QTest::newRow("highlight mark removed") << "x ==mark== y" << "x mark y";
    // Signs are removed in pairs, so the third one is left over.
    QTest::newRow("triple equals leaves one") << "===" << "=";
    QTest::newRow("table rows") << "| A | B |\n|---|---|\n| 1 | 2 |" << QString::fromUtf8("A · B\n1 · 2");
    QTest::newRow("cell line break becomes space") << "| A<br>x | B |\n|---|---|\n| **1** | `2` |"
                                                   << QString::fromUtf8("Ax · B\n1 · 2");
    QTest::newRow("html block of tags only") << "<div>\n</div>\n\nafter" << "after";
    // In an HTML block each tag leaves a space behind and the line break stays. Inline tags, as in
    // "a <b>bold</b> c", leave nothing.
    QTest::newRow("html block keeps text untrimmed") << "<p>Hi</p>" << " Hi \n";
    QTest::newRow("link and image text") << "[notes](other.md) and ![chart](page.assets/chart.png)"
                                         << "notes and chart";
    QTest::newRow("soft break stays inside the entry") << "Line one\nline two" << "Line one\nline two";
    QTest::newRow("hard break") << "one  \ntwo" << "one\ntwo";
    QTest::newRow("inline html drops tags") << "a <b>bold</b> c" << "a bold c";
    QTest::newRow("smart punctuation") << "don't -- stop..." << QString::fromUtf8("don’t – stop…");
    // The code keeps its own final line break, and joining it to the next entry adds another,
    // hence the blank line.
    QTest::newRow("code block literal") << "```sh\nls -l\n```\n\ntext" << "ls -l\n\ntext";
    QTest::newRow("thematic break adds nothing") << "a\n\n---\n\nb" << "a\nb";
    QTest::newRow("quotes and list items through paragraphs") << "> quoted\n\n- item\n  more"
                                                                << "quoted\nitem\nmore";
    // The equals signs go even inside a code span, leaving two spaces between x and y.
    QTest::newRow("strikethrough and code span") << "~~old~~ `x == y`" << "old x  y";
    QTest::newRow("empty") << "" << "";
}

void TestMarkdownFacts::plainText()
{
    QFETCH(QString, body);
    QFETCH(QString, plain);
    QCOMPARE(MarkdownFacts(body).plainText, plain);
}

void TestMarkdownFacts::todos_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QList<Todo>>("expected");

    // The last value is the to-do's place among the page's to-dos, counted from 0 in document
    // order.
    QTest::newRow("open and done") << "- [ ] Buy milk\n- [x] Call Ann"
                                   << QList<Todo>{{"Buy milk", false, 0}, {"Call Ann", true, 1}};
    QTest::newRow("capital X ticks") << "- [X] Done" << QList<Todo>{{"Done", true, 0}};
    // Only bullet items count, but a bullet nested in an ordered list still does, as a later row
    // shows.
    QTest::newRow("ordered list is no to-do") << "1. [ ] Pay" << QList<Todo>{};
    // The outer item takes its number before its children, so "b" gets 1 and "c" gets 2.
    QTest::newRow("outer before nested") << "- [ ] a\n  - [x] b\n- [ ] c"
                                         << QList<Todo>{{"a", false, 0}, {"b", true, 1}, {"c", false, 2}};
    QTest::newRow("nested in ordered still counts") << "1. step\n   - [ ] sub" << QList<Todo>{{"sub", false, 0}};
    QTest::newRow("text is trimmed and flattened") << "- [ ] call **Ann**  " << QList<Todo>{{"call Ann", false, 0}};
    QTest::newRow("plain bullet") << "- just a bullet" << QList<Todo>{};
    QTest::newRow("box without space is text") << "- [x]done" << QList<Todo>{};
    // The backslash keeps the parser from seeing a task box, but the text left after unescaping
    // starts with "[x] " and is read as one.
    QTest::newRow("escaped box read from text") << "- \\[x] escaped" << QList<Todo>{{"escaped", true, 0}};
    QTest::newRow("escaped open box") << "- \\[ ] open" << QList<Todo>{{"open", false, 0}};
    QTest::newRow("in a quote") << "> - [x] quoted" << QList<Todo>{{"quoted", true, 0}};
    // The picture's "X" must not tick the first item, and the "[x]" at the end of the second is
    // ordinary text. Only the box right after the bullet decides.
    QTest::newRow("box read from the source, not the line")
        << "- [ ] see ![X](chart.png)\n- [x] done [x]" << QList<Todo>{{"see X", false, 0}, {"done [x]", true, 1}};
    QTest::newRow("box of a quoted item with code") << "> - [x] `code`" << QList<Todo>{{"code", true, 0}};
    QTest::newRow("box after tab and in deep quote") << "> > -\t[X] tab" << QList<Todo>{{"tab", true, 0}};
    QTest::newRow("box with only a heading") << "- # heading" << QList<Todo>{};
}

void TestMarkdownFacts::todos()
{
    QFETCH(QString, body);
    QFETCH(QList<Todo>, expected);
    QCOMPARE(MarkdownFacts(body).todos, expected);
}

void TestMarkdownFacts::linksImagesHeadings_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<QStringList>("headings");

    QTest::newRow("link and image") << "[notes](other.md) and ![chart](page.assets/chart.png)"
                                    << QStringList{"other.md"} << QStringList{"page.assets/chart.png"} << QStringList{};
    // An address turns into a link only inside angle brackets, as the next row shows.
    QTest::newRow("bare address is text") << "see https://example.com now" << QStringList{} << QStringList{}
                                          << QStringList{};
    QTest::newRow("angle autolink") << "see <https://example.com> now" << QStringList{"https://example.com"}
                                    << QStringList{} << QStringList{};
    QTest::newRow("link in a table cell") << "| A |\n|---|\n| [x](y.md) |" << QStringList{"y.md"} << QStringList{}
                                          << QStringList{};
    // The picture is the link's content, so one piece of markup fills both lists.
    QTest::newRow("image inside link") << "[![pic](a.png)](b.md)" << QStringList{"b.md"} << QStringList{"a.png"}
                                       << QStringList{};
    // The second heading is made by the line of hyphens under it. Its link counts as a link, and
    // the link's text stays in the heading.
    QTest::newRow("headings in order, link in heading")
        << "# One\n\ntext\n\nTwo [x](h.md)\n---" << QStringList{"h.md"} << QStringList{}
        << QStringList{"One", "Two x"};
    QTest::newRow("empty link destination is skipped") << "[a]() and [b](<>)" << QStringList{} << QStringList{}
                                                       << QStringList{};
}

void TestMarkdownFacts::linksImagesHeadings()
{
    QFETCH(QString, body);
    QFETCH(QStringList, links);
    QFETCH(QStringList, images);
    QFETCH(QStringList, headings);
    const MarkdownFacts facts(body);
    QCOMPARE(facts.links, links);
    QCOMPARE(facts.images, images);
    QCOMPARE(facts.headings, headings);
}

void TestMarkdownFacts::inlineTextFlattensMarkup()
{
    // Destinations, the title "t" and the tags must vanish, while the picture's description is
    // flattened like any other text.
    const MarkdownDocument doc(QStringLiteral("*a* **b** [c](d \"t\") `e` ![f *g*](h) <i>j</i>"),
                               MarkdownDocument::pageOptions());
    const MarkdownNode paragraph = doc.root().firstChild();
    QCOMPARE(paragraph.kind(), MarkdownNode::Kind::paragraph);
    QCOMPARE(FactWalker::inlineText(paragraph), QStringLiteral("a b c e f g j"));
}

void TestMarkdownFacts::hostileInputDoesNotCrash_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("minimumLines");

    // One level of nesting per repeat, so code that calls itself for each level would go thousands
    // of calls deep.
    const int depth = 5000;
    QTest::newRow("deep bullet list") << QString("- ").repeated(depth) + "[ ] deep" << 1;
    QTest::newRow("deep quote") << QString(">").repeated(depth) + " deep" << 1;
    QString staircase;
    // Each line is indented two spaces more than the one before, up to 3998, which makes about
    // four million characters. All 2000 items must still come out as lines of their own.
    for (int i = 0; i < 2000; ++i)
        staircase += QString(i * 2, ' ') + "- [ ] level\n";
    QTest::newRow("staircase list") << staircase << 2000;
    QTest::newRow("deep emphasis") << QString("*a ").repeated(depth) + QString(" a*").repeated(depth) << 1;
    QTest::newRow("deep brackets") << QString("[").repeated(depth) + "x" + QString("](y)").repeated(depth) << 1;
    QTest::newRow("unbalanced fence") << "```\nnever closed\n- [ ] not a task\n" << 1;
    QTest::newRow("many table columns") << "|" + QString("a|").repeated(3000) + "\n|" + QString("-|").repeated(3000)
                                        << 1;
    QString big;
    const QString chunk = "## Section\n\nSome *text* with a [link](x.md) and `code`.\n\n- [ ] task\n- item\n\n";
    // The chunk is 76 characters long, so this makes about 69,000 copies. Each has a heading, a
    // paragraph and two list items, far more than the 1000 lines asked for.
    while (big.size() < 5 * 1024 * 1024)
        big += chunk;
    QTest::newRow("5 MB page") << big << 1000;
}

void TestMarkdownFacts::hostileInputDoesNotCrash()
{
    QFETCH(QString, body);
    QFETCH(int, minimumLines);
    const MarkdownFacts facts(body);
    // Line breaks stand between lines, so even an empty text counts as one. Rows that ask for 1
    // therefore pass by merely finishing.
    QVERIFY(facts.plainText.count(QLatin1Char('\n')) + 1 >= minimumLines);
}

void TestMarkdownFacts::brokenUtf8IsReplaced()
{
    // C3 begins a two-byte character that never ends, and FF and FE never occur in UTF-8. The
    // length of 26 is given so that the data runs on past the NUL.
    const QByteArray bytes("- [ ] caf\xC3 \xFF\xFE ok\n\nnul\0here", 26);
    // The bytes go in directly, because decoding them to a QString first would already replace the
    // broken ones.
    const MarkdownDocument doc(bytes, MarkdownDocument::pageOptions());
    FactWalker walker;
    walker.walk(doc.root());
    QCOMPARE(walker.todos.size(), 1);
    QVERIFY(walker.todos.first().text.contains(QChar(0xFFFD)));
    QVERIFY(walker.todos.first().text.endsWith(QStringLiteral("ok")));
    // The NUL turns into the replacement character as well and does not cut the line short.
    QCOMPARE(walker.lines.last(), QString::fromUtf8("nul\xEF\xBF\xBDhere"));
}

void TestMarkdownFacts::realPagesGiveFacts()
{
    // The corpora sit beside the main checkout; a worktree is one level deeper.
    QDir dir(QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book"));
    if (!dir.exists())
        dir.setPath(QStringLiteral(VELT_SOURCE_DIR "/../../shared/corpora/rust-book"));
    // A folder that does not exist gives an empty list, so a missing corpus skips the test rather
    // than failing it.
    const QStringList files = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        QSKIP("rust-book corpus not present");
    int headings = 0;
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const MarkdownFacts facts(QString::fromUtf8(file.readAll()));
        headings += facts.headings.size();
        // Pairs of equals signs are removed from code too, so none may be left even in pages full
        // of comparisons.
        QVERIFY2(!facts.plainText.contains(QStringLiteral("==")), qPrintable(name));
    }
    // A loose check that headings are found at all: on average more than one per page.
    QVERIFY(headings > files.size());
}

QTEST_GUILESS_MAIN(TestMarkdownFacts)
#include "tst_markdownfacts.moc"
