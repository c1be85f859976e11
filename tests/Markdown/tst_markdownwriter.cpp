/*
 * Checks that a document model is written as exact Markdown text and that the text reads back as
 * the same model. Most cases are table-driven: a slot whose name ends in _data fills the columns,
 * and the slot it is named after fetches them row by row, for whole blocks and for the two
 * escaping functions. Plain tests cover normalising, emptiness and extreme input. Last, a seeded
 * generator builds random documents that go through the writer and then
 * MarkdownRoundTrip::mismatch, which reaches combinations that the tables don't list.
 */
#include "Markdown/MarkdownText.h"
#include "Markdown/MarkdownTree.h"
#include "Markdown/MarkdownWriter.h"
#include "Support/MarkdownRoundTrip.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace MD;

// QtTest carries column values as meta-types, so Blocks has to be declared before addColumn and
// QFETCH can use it. The macro specialises a global template and must stay outside any namespace.
Q_DECLARE_METATYPE(MD::Blocks)
Q_DECLARE_METATYPE(MD::Inlines)

namespace {

Inline T(const QString &s, const Marks &marks = {})
{
    return Inline::text(s, marks);
}
const Mark B = Mark::bold();
const Mark I = Mark::italic();
const Mark C = Mark::code();

Block para(const Inlines &inlines)
{
    return {Block::Paragraph{inlines}};
}
Block heading(int level, const Inlines &inlines)
{
    return {Block::Heading{level, inlines}};
}
// The arguments come in the reverse order of ListItem's own fields, so that the optional tick can
// be left out. An item without a tick has nullopt, which is a third state beside true and false.
ListItem item(const Blocks &blocks, std::optional<bool> checked = std::nullopt)
{
    return {checked, blocks};
}
ListItem textItem(const QString &s, std::optional<bool> checked = std::nullopt)
{
    return item({para({T(s)})}, checked);
}

} // namespace

// QtTest finds the tests through the private slots. A new table-driven test needs both slots, with
// matching names, or it runs without rows.
class TestMarkdownWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesBlocks_data();
    void writesBlocks();
    void escapeInline_data();
    void escapeInline();
    void escapeLineStart_data();
    void escapeLineStart();
    void normalizeAndBlankness();
    void emptyBlocks();
    void hostileModelsDoNotCrash();
    void roundTripsThroughTheParser();
};

void TestMarkdownWriter::writesBlocks_data()
{
    QTest::addColumn<Blocks>("blocks");
    QTest::addColumn<QString>("markdown");

    QTest::newRow("heading and paragraph")
        << Blocks{heading(2, {T("Plan")}), para({T("Hello "), T("world", {B}), T("!")})}
        << "## Plan\n\nHello **world**!";
    // CommonMark doesn't let ** close right after a blank, so the blank at the end of the bold
    // text moves behind the delimiter.
    QTest::newRow("blank after closing delimiter") << Blocks{para({T("bold ", {B}), T("next")})} << "**bold** next";
    // The blank before the x is dropped altogether because it starts the paragraph; the one after
    // it is kept, outside the star.
    QTest::newRow("blanks stay outside emphasis") << Blocks{para({T(" x ", {I})})} << "*x* ";
    // Bold is common to all three runs and stays open across them; only the italic star opens and
    // closes around b.
    QTest::newRow("nested marks reuse the outer one")
        << Blocks{para({T("a", {B}), T("b", {B, I}), T("c", {B})})} << "**a*b*c**";
    QTest::newRow("link outermost") << Blocks{para({T("x", {I, B, Mark::link("page.md")})})} << "[***x***](page.md)";
    // Nothing inside a code span is read as markup, so the span can't stay open over both runs: it
    // closes, bold opens, and a second span starts inside it.
    QTest::newRow("code closed before bold opens") << Blocks{para({T("a", {C}), T("b", {C, B})})} << "`a`**`b`**";
    QTest::newRow("code fence around backtick") << Blocks{para({T("a`b", {C})})} << "``a`b``";
    // A backtick at the edge would merge with the fence. The parser strips one blank from each
    // side, so the padding doesn't become part of the code.
    QTest::newRow("code padded at backtick edge") << Blocks{para({T("`x`", {C})})} << "`` `x` ``";
    QTest::newRow("hard break in paragraph")
        << Blocks{para({T("one", {B}), Inline::hardBreak(), T("two", {B})})} << "**one**\\\n**two**";
    // A table row has to fit on one line, so the break is written as a tag here and not as a
    // backslash and line feed.
    QTest::newRow("hard break in table")
        << Blocks{{Block::Table{{{{T("H")}}, {{T("one", {B}), Inline::hardBreak(), T("two", {B})}}}}}}
        << "| H |\n| --- |\n| **one**<br>**two** |";
    QTest::newRow("short row padded, bar escaped")
        << Blocks{{Block::Table{{{{T("A")}, {T("B")}}, {{T("1|2")}}}}}} << "| A | B |\n| --- | --- |\n| 1\\|2 |  |";
    // Continuation lines are indented by the width of their own marker: "10. " takes four
    // characters, where "9. " would take three.
    QTest::newRow("ordered list from nine")
        << Blocks{{Block::OrderedList{9, {textItem("first"), textItem("second\nmore")}}}}
        << "9. first\n10. second\n    more";
    // The second item has no tick value, yet in a task list it is written as an open box. Its
    // nested list is indented by two, the width of "- ", without counting the box.
    QTest::newRow("task list with nested bullets")
        << Blocks{{Block::TaskList{{textItem("done", true),
                                    item({para({T("open")}), {Block::BulletList{{textItem("sub")}}}})}}}}
        << "- [x] done\n- [ ] open\n  - sub";
    // Without the blank line the two paragraphs would be read as one. In the row above, a list
    // follows its paragraph directly, so the gap depends on the kinds of block.
    QTest::newRow("item blocks apart by a blank line")
        << Blocks{{Block::BulletList{{item({para({T("a")}), para({T("b")})}), item({})}}}} << "- a\n\n  b\n- ";
    QTest::newRow("quote of two paragraphs") << Blocks{{Block::Quote{{para({T("a")}), para({T("b")})}}}}
                                             << "> a\n>\n> b";
    // The fence has to be longer than any backtick run at a line start in the code: three inside,
    // so four outside.
    QTest::newRow("code with backticks") << Blocks{{Block::Code{"sh", "a\n```\nb"}}} << "````sh\na\n```\nb\n````";
    QTest::newRow("code plain") << Blocks{{Block::Code{"", "x\n"}}} << "```\nx\n```";
    QTest::newRow("code empty") << Blocks{{Block::Code{"", ""}}} << "```\n```";
    // A backslash before a digit would be shown as it is, so in "1." it goes before the dot. For
    // "---" one backslash is enough to stop the rule.
    QTest::newRow("line starts escaped")
        << Blocks{para({T("# not a heading")}), para({T("- dash")}), para({T("1. one")}), para({T("---")})}
        << "\\# not a heading\n\n\\- dash\n\n1\\. one\n\n\\---";
    // Escaping looks at each line of a text, not just the first. These three stay as they are
    // because no blank follows the marker character.
    QTest::newRow("harmless starts kept") << Blocks{para({T("#tag\n+1\n-5")})} << "#tag\n+1\n-5";
    QTest::newRow("empty heading") << Blocks{heading(1, {})} << "# ";
    QTest::newRow("heading level clamped") << Blocks{heading(0, {T("a")}), heading(9, {T("b")})} << "# a\n\n###### b";
    // A block that is skipped must not leave its separator behind, or the output would start with
    // an empty line.
    QTest::newRow("blank bold paragraph skipped") << Blocks{para({T("  ", {B})}), para({T("x")})} << "x";
    QTest::newRow("image escaped") << Blocks{para({Inline::image("my pic.png", "a [b]")})}
                                   << "![a \\[b\\]](my%20pic.png)";
    QTest::newRow("link with title")
        << Blocks{para({T("docs", {Mark::link("a b.md", QStringLiteral("T \"q\""))})})}
        << "[docs](a%20b.md \"T \\\"q\\\"\")";
    QTest::newRow("autolink") << Blocks{para({T("https://x.org/a_b", {Mark::link("https://x.org/a_b")})})}
                              << "<https://x.org/a_b>";
    // The angle-bracket form has no room for marks or a title, and it can't hold a blank, so this
    // row and the next two fall back to the bracketed form.
    QTest::newRow("autolink refused with other marks")
        << Blocks{para({T("https://x.org", {Mark::link("https://x.org"), B})})} << "[**https://x.org**](https://x.org)";
    QTest::newRow("autolink refused with title")
        << Blocks{para({T("mailto:a@b", {Mark::link("mailto:a@b", QStringLiteral("t"))})})}
        << "[mailto:a@b](mailto:a@b \"t\")";
    QTest::newRow("autolink refused with a space")
        << Blocks{para({T("http://a b", {Mark::link("http://a b")})})} << "[http://a b](http://a%20b)";
    QTest::newRow("strike underline highlight")
        << Blocks{para({T("s", {Mark::strike()}), T(" u", {Mark::underline()}), T(" h", {Mark::highlight()})})}
        << "~~s~~ <u>u</u> ==h==";
    QTest::newRow("rule") << Blocks{{Block::Rule{}}} << "---";
    QTest::newRow("heading line feed becomes space") << Blocks{heading(3, {T("a\nb")})} << "### a b";
    // Sound behaviour beyond the letter of the rules: these would otherwise read back differently.
    QTest::newRow("setext underline of two dashes") << Blocks{para({T("Title\n--")})} << "Title\n\\--";
    QTest::newRow("setext underline of one equals") << Blocks{para({T("Title\n=")})} << "Title\n\\=";
    // Hashes at the end of a heading, after a blank, are read as a closing sequence and dropped;
    // the backslash keeps this one in the text.
    QTest::newRow("heading keeps trailing hashes") << Blocks{heading(1, {T("Issue #")})} << "# Issue \\#";
    // A delimiter between a letter and punctuation neither opens nor closes: a neighbour is written as
    // a character reference, which reads back the same and counts as punctuation.
    QTest::newRow("italic punctuation after a word") << Blocks{para({T("see"), T("(note)", {I})})}
                                                     << "se&#101;*(note)*";
    // Here the neighbour is the letter after the closing delimiter: s has code point 115 and
    // becomes &#115;.
    QTest::newRow("bold quotes before a letter") << Blocks{para({T("\"quoted\"", {B}), T("s")})}
                                                 << "**\"quoted\"**&#115;";
    // With stars for both, the end of the italic and the start of the bold would form one run of
    // three. Underscores for the bold keep the two apart.
    QTest::newRow("italic closing where bold opens") << Blocks{para({T("a", {I}), T("b", {B})})} << "*a*__b__";
    // The info string of a backtick fence can't contain a backtick, so tildes take over. Escapes
    // work in that string too: an undoubled backslash before the bracket would be lost.
    QTest::newRow("code language with backtick and backslash")
        << Blocks{{Block::Code{"a`b\\(", "x"}}} << "~~~a`b\\\\(\nx\n~~~";
    // Link definitions are recognised before code spans. Without the blank before the last bracket
    // the whole line would be one, with the label `a and the destination b`](u.md), and would
    // vanish from the page.
    QTest::newRow("link text with a code bracket colon")
        << Blocks{para({T("a]: b", {C, Mark::link("u.md")})})} << "[`a]: b`](u.md )";
    // GFM splits a row into cells before it looks for code spans, so a bar needs its backslash
    // even between backticks.
    QTest::newRow("code span with bar in table")
        << Blocks{{Block::Table{{{{T("a|b", {C})}}}}}} << "| `a\\|b` |\n| --- |";
}

void TestMarkdownWriter::writesBlocks()
{
    QFETCH(Blocks, blocks);
    QFETCH(QString, markdown);
    QCOMPARE(blocksToMarkdown(blocks), markdown);
}

void TestMarkdownWriter::escapeInline_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inTable");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("star") << "a*b" << false << "a\\*b";
    QTest::newRow("underscore in word") << "snake_case" << false << "snake_case";
    QTest::newRow("underscore at edges") << "_x_" << false << "\\_x\\_";
    // Whether an underscore is inside a word is judged by Unicode letters, not just ASCII ones, so
    // this one needs no escape.
    QTest::newRow("underscore after accented letter") << QString::fromUtf8("é_1") << false << QString::fromUtf8("é_1");
    QTest::newRow("less-than before letter") << "x<y" << false << "x\\<y";
    QTest::newRow("less-than before space") << "x < y" << false << "x < y";
    // A tag can't begin with a digit, so this sign can stay; before a letter or a slash it would
    // open one.
    QTest::newRow("less-than before digit") << "1<2" << false << "1<2";
    QTest::newRow("less-than at end") << "a<" << false << "a<";
    QTest::newRow("less-than before slash") << "</" << false << "\\</";
    QTest::newRow("entity") << "&amp;" << false << "\\&amp;";
    QTest::newRow("numeric entity") << "&#x1F600;" << false << "\\&#x1F600;";
    QTest::newRow("ampersand in word") << "AT&T" << false << "AT&T";
    QTest::newRow("longest named reference") << "&CounterClockwiseContourIntegral;" << false
                                             << "\\&CounterClockwiseContourIntegral;";
    // This name has 26 letters and 7 digits, 33 in all. The longest real one, in the row above,
    // has 31.
    QTest::newRow("too long for a reference") << "&abcdefghijklmnopqrstuvwxyz0123456;" << false
                                              << "&abcdefghijklmnopqrstuvwxyz0123456;";
    // cmark-gfm also accepts a single tilde as a strike delimiter, but not one with blanks on both
    // sides, as in the next row.
    QTest::newRow("single tilde that could strike") << "a~b" << false << "a\\~b";
    QTest::newRow("single tilde between blanks") << "about ~ 5" << false << "about ~ 5";
    QTest::newRow("double tilde") << "~~" << false << "\\~\\~";
    QTest::newRow("double equals") << "a==b" << false << "a\\=\\=b";
    QTest::newRow("brackets") << "[1]" << false << "\\[1\\]";
    QTest::newRow("backslash and backtick") << "\\`" << false << "\\\\\\`";
    QTest::newRow("bar outside table") << "a|b" << false << "a|b";
    QTest::newRow("bar in table") << "a|b" << true << "a\\|b";
    // Characters that matter only at the start of a line are left alone here; they are the
    // business of escapeLineStart().
    QTest::newRow("block starters untouched") << "# + - > ! 1." << false << "# + - > ! 1.";
    QTest::newRow("emoji around underscore") << QString::fromUtf8("😀_😀") << false << QString::fromUtf8("😀\\_😀");
}

void TestMarkdownWriter::escapeInline()
{
    QFETCH(QString, text);
    QFETCH(bool, inTable);
    QFETCH(QString, escaped);
    // The qualifier is needed: inside the class the bare name finds the test slot, not the
    // function under test. The same goes for escapeLineStart() below.
    QCOMPARE(MD::escapeInline(text, inTable), escaped);
}

void TestMarkdownWriter::escapeLineStart_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("heading") << "## x" << "\\## x";
    QTest::newRow("lone hash") << "#" << "\\#";
    QTest::newRow("seven hashes") << "####### x" << "####### x";
    QTest::newRow("quote") << ">x" << "\\>x";
    QTest::newRow("plus") << "+ x" << "\\+ x";
    QTest::newRow("number dot") << "12. x" << "12\\. x";
    QTest::newRow("number paren") << "3) x" << "3\\) x";
    QTest::newRow("number alone") << "3." << "3\\.";
    // A list number needs a blank or the end of the line after its dot, so decimals stay readable.
    QTest::newRow("decimal") << "3.5" << "3.5";
    QTest::newRow("underscores") << "___ " << "\\___ ";
    QTest::newRow("equals run") << "== " << "\\=\\= ";
    QTest::newRow("backtick fence") << "```js" << "\\```js";
    QTest::newRow("tilde fence") << "~~~" << "\\~~~";
    // Backticks later in the line rule out a fence, so this is a code span. A backslash in front
    // would break the span's opening delimiter.
    QTest::newRow("code span at line start") << "```a`` b```" << "```a`` b```";
    QTest::newRow("plain") << "hello" << "hello";
}

void TestMarkdownWriter::escapeLineStart()
{
    QFETCH(QString, line);
    QFETCH(QString, escaped);
    QCOMPARE(MD::escapeLineStart(line), escaped);
}

void TestMarkdownWriter::normalizeAndBlankness()
{
    // The breaks at both ends and the empty bold run go, which makes "a" and "b" neighbours with
    // the same marks; they are then joined into one run.
    const Inlines messy{Inline::hardBreak(), T("a"), T("", {B}), T("b"), Inline::hardBreak()};
    QCOMPARE(normalize(messy), Inlines{T("ab")});
    QVERIFY(isBlank({}));
    QVERIFY(isBlank({T(" \n\t"), Inline::hardBreak()}));
    QVERIFY(!isBlank({Inline::image("a.png", "")}));
    // The fence is one backtick longer than the longest run inside: none gives one, and a run of
    // two gives three.
    QCOMPARE(codeFence("no ticks"), QStringLiteral("`"));
    QCOMPARE(codeFence("a ` b `` c"), QStringLiteral("```"));
}

void TestMarkdownWriter::emptyBlocks()
{
    QVERIFY(Block{Block::Quote{}}.isEmpty());
    // Emptiness is judged through the children: a blank paragraph and a list without items leave
    // the quote empty. The extra parentheses keep the commas between braces from splitting the
    // macro's argument.
    QVERIFY((Block{Block::Quote{{para({T(" ")}), {Block::BulletList{}}}}}.isEmpty()));
    QVERIFY(!Block{Block::Quote{{Block{Block::Rule{}}}}}.isEmpty());
    // Code counts as content even without text, in line with the "code empty" row, which still
    // writes both fences.
    QVERIFY(!Block{Block::Code{}}.isEmpty());
    QVERIFY(Block{Block::Table{}}.isEmpty());
    QVERIFY(!MD::block(Block{Block::Table{{{}, {}}}}));
    QVERIFY(!MD::block(Block{Block::Quote{{para({})}}}));
    QVERIFY(!MD::block(Block{Block::TaskList{}}));
    QCOMPARE(blocksToMarkdown({}), QString());
}

void TestMarkdownWriter::hostileModelsDoNotCrash()
{
    // Writing nests by recursion over the model, which importers build from their own bounded
    // trees; a few hundred levels are far beyond any real page.
    Block deep = para({T("core")});
    // Even steps wrap the block in a bullet item and odd ones in a quote, 150 of each. The text
    // stays innermost and last, so the output has to end with it.
    for (int i = 0; i < 300; ++i)
        deep = (i % 2) ? Block{Block::Quote{{deep}}} : Block{Block::BulletList{{item({deep})}}};
    const QString written = blocksToMarkdown({deep});
    QVERIFY(written.endsWith(QLatin1String("core")));

    // fromUtf8 replaces bytes it can't decode, so it can't yield a lone surrogate; that is why one
    // is appended as a QChar.
    QString broken = QString::fromUtf8("bad \xED\xA0\x80 utf8 ") + QChar(0xD800) + QStringLiteral(" lone");
    QVERIFY(!blocksToMarkdown({para({T(broken, {B})})}).isEmpty());

    const QString big(5 * 1024 * 1024, QLatin1Char('x'));
    QCOMPARE(blocksToMarkdown({para({T(big)})}).size(), big.size());
}

// ---- round trip: write a generated document, read it back with cmark-gfm, compare --------------

namespace {

// Every choice is drawn from m_rng in turn, so a seed stands for one document and a reported one
// can be run again. Adding or removing a draw changes what the seeds produce.
class Generator {
public:
    explicit Generator(quint32 seed) : m_rng(seed) {}

    Blocks document()
    {
        Blocks blocks;
        const int n = 1 + pick(6);
        for (int i = 0; i < n; ++i)
            appendBlock(blocks, 0);
        return blocks;
    }

private:
    // Gives 0 to n - 1, so n has to be at least 1. As a condition, pick(3) holds two times in
    // three and !pick(8) one time in eight.
    int pick(int n) { return int(m_rng.bounded(n)); }

    QString word(bool alnumEdges)
    {
        static const QString letters = QStringLiteral("abcXYZ019é");
        static const QString punct = QStringLiteral("*_[]`<>&~=#-+.|\\!():;'\"/");
        QString w;
        const int len = 1 + pick(6);
        for (int i = 0; i < len; ++i) {
            const bool edge = i == 0 || i == len - 1;
            // With alnumEdges the first and last characters are letters or digits, and punctuation
            // can only come between them. A word of one character is both edges at once.
            if ((alnumEdges && edge) || pick(3))
                w += letters.at(pick(letters.size()));
            else
                w += punct.at(pick(punct.size()));
        }
        return w;
    }

    QString phrase(bool alnumEdges, bool lines)
    {
        QString s;
        const int n = 1 + pick(4);
        for (int i = 0; i < n; ++i) {
            if (i)
                s += (lines && !pick(5)) ? QStringLiteral("\n") : QStringLiteral(" ");
            s += word(alnumEdges);
        }
        return s;
    }

    // A run with a mark other than code starts and ends with a letter or digit and has no line
    // feed; awkward edges are left to code, image texts and plain runs. A table cell gets neither
    // line feeds nor hard breaks.
    Inlines inlines(bool lines, bool inTable)
    {
        Inlines out;
        const int n = 1 + pick(5);
        for (int i = 0; i < n; ++i) {
            if (i)
                out.append(T(QStringLiteral(" ")));
            switch (pick(9)) {
            case 0: out.append(T(phrase(true, false), {B})); break;
            case 1: out.append(T(phrase(true, false), {I})); break;
            case 2: out.append(T(word(true), {B, I})); break;
            case 3: out.append(T(phrase(true, false), {Mark::strike()})); break;
            case 4: out.append(T(phrase(true, false), {Mark::underline()})); break;
            case 5: {
                QString code = phrase(false, false);
                // Half of the code runs get a blank on each side, which a parser would strip
                // unless the writer pads them further.
                out.append(T(pick(2) ? code : QLatin1Char(' ') + code + QLatin1Char(' '), {C}));
                break;
            }
            case 6:
                if (pick(2)) {
                    out.append(T(word(true), {Mark::link(pick(2) ? QStringLiteral("p 1.md") : QStringLiteral("x(y).md"))}));
                } else {
                    // The text equals the target, which is the condition for the angle-bracket
                    // form; the underscore and ampersand would need care anywhere else.
                    const QString url = QStringLiteral("https://x.org/a_b?q=1&r=2");
                    out.append(T(url, {Mark::link(url)}));
                }
                break;
            case 7: out.append(Inline::image(QStringLiteral("pic (1).png"), word(false))); break;
            default: out.append(T(phrase(false, lines && !inTable))); break;
            }
            if (!inTable && lines && !pick(8)) {
                // A break can also follow the last run, where it ends the paragraph; normalize()
                // drops such a break.
                out.append(Inline::hardBreak());
            }
        }
        return out;
    }

    void appendBlock(Blocks &blocks, int depth)
    {
        // Two lists in a row would be read as one list; importers separate them, so do we here.
        const bool lastIsList = !blocks.empty()
            && (std::holds_alternative<Block::BulletList>(blocks.back().value)
                || std::holds_alternative<Block::OrderedList>(blocks.back().value)
                || std::holds_alternative<Block::TaskList>(blocks.back().value));
        // Kinds 5 to 8 contain other blocks. From depth 3 on only 0 to 4 can be drawn, which is
        // what ends the recursion.
        int kind = pick(depth < 3 ? 9 : 5);
        if (lastIsList && kind >= 5 && kind <= 7)
            kind = 0;
        switch (kind) {
        case 0:
        case 1: blocks.push_back(para(inlines(true, false))); break;
        case 2: blocks.push_back(heading(1 + pick(6), inlines(false, false))); break;
        case 3: {
            // Half of the code blocks get a line that looks like a closing fence, so a fixed fence
            // of three backticks would end the block too early.
            const QString fenceish = pick(2) ? QStringLiteral("```\n") : QString();
            blocks.push_back({Block::Code{pick(2) ? QStringLiteral("sh") : QString(),
                                          phrase(false, true) + QLatin1Char('\n') + fenceish + word(false)}});
            break;
        }
        case 4: {
            Block::Table t;
            const int cols = 1 + pick(3);
            const int rows = 1 + pick(3);
            for (int r = 0; r < rows; ++r) {
                QList<Inlines> row;
                // The first row is the header and sets the width. Later rows may be shorter, never
                // wider, since extra cells would be lost on reading.
                const int cells = r == 0 ? cols : 1 + pick(cols);
                for (int c = 0; c < cells; ++c)
                    row.append(inlines(false, true));
                t.rows.append(row);
            }
            blocks.push_back({t});
            break;
        }
        case 5: blocks.push_back({Block::BulletList{items(depth, false)}}); break;
        // Starts run from 0 to 19, so a list can pass from 9 to 10 and change its indent halfway.
        case 6: blocks.push_back({Block::OrderedList{pick(20), items(depth, false)}}); break;
        case 7: blocks.push_back({Block::TaskList{items(depth, true)}}); break;
        default: {
            Blocks inner;
            const int n = 1 + pick(3);
            for (int i = 0; i < n; ++i)
                appendBlock(inner, depth + 1);
            blocks.push_back({Block::Quote{inner}});
        }
        }
    }

    ListItems items(int depth, bool task)
    {
        ListItems out;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) {
            ListItem it;
            // Ticked, open and no value come up equally often, a third each.
            if (task)
                it.checked = pick(3) ? std::optional<bool>(pick(2) == 0) : std::nullopt;
            // An item always begins with a paragraph, so a nested list or quote never directly
            // follows the item's marker.
            it.blocks.push_back(para(inlines(true, false)));
            const int more = pick(3);
            for (int k = 0; k < more; ++k)
                appendBlock(it.blocks, depth + 1);
            out.push_back(it);
        }
        return out;
    }

    QRandomGenerator m_rng;
};


} // namespace

void TestMarkdownWriter::roundTripsThroughTheParser()
{
    int failures = 0;
    for (quint32 seed = 1; seed <= 1500; ++seed) {
        const Blocks blocks = Generator(seed).document();
        const std::optional<QString> mismatch = MarkdownRoundTrip::mismatch(blocks, blocksToMarkdown(blocks));
        // The count goes up for every mismatch, because the increment is evaluated whenever there
        // is one, but only the first three are printed. The check after the loop then reports the
        // total over all 1500 seeds.
        if (mismatch && failures++ < 3)
            qWarning().noquote() << "seed" << seed << "\n" << *mismatch;
    }
    QCOMPARE(failures, 0);
}

QTEST_GUILESS_MAIN(TestMarkdownWriter)
#include "tst_markdownwriter.moc"
