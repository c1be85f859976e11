/*
 * Tests how Markdown is cut into text and table blocks, and the two helpers that read a table's
 * lines. split() takes a header line followed by a separator line as the start of a table and
 * leaves everything else as text; cells() breaks a line at its bars, and separator() turns a
 * separator line into alignments or gives nothing. For each test with a _data twin, Qt Test calls
 * the twin first and then runs the test once per row.
 */
#include "Markdown/MarkdownBlocks.h"

#include <QtTest>

using namespace MarkdownBlocks;
using A = Alignment;

Q_DECLARE_METATYPE(QList<MarkdownBlocks::Block>)

namespace {
Block text(const QString &s)
{
    return {Block::Text{s}};
}
Block table(const QStringList &header, const QList<QStringList> &rows, const QList<A> &alignments)
{
    return {Block::Table{header, rows, alignments}};
}
} // namespace

class TestMarkdownBlocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void cells_data();
    void cells();
    void separatorAlignments();
};

void TestMarkdownBlocks::split_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QList<Block>>("blocks");

    // The header sets the width, so the row with one cell gets an empty second one.
    QTest::newRow("text, table, text")
        << "Intro\n| a | b |\n|---|:---:|\n| 1 |\nOutro"
        << QList<Block>{text("Intro"), table({"a", "b"}, {{"1", ""}}, {A::leading, A::center}), text("Outro")};
    QTest::newRow("table without rows") << "| a | b |\n| :--- | ---: |"
                                        << QList<Block>{table({"a", "b"}, {}, {A::leading, A::trailing})};
    // A separator cell needs at least three hyphens. Colons do not count towards them, and one
    // short cell spoils the whole line, as the next row shows.
    QTest::newRow("short hyphens are no separator") << "| a | b |\n|--|--|"
                                                    << QList<Block>{text("| a | b |\n|--|--|")};
    QTest::newRow("centre with short hyphens") << "| a | b |\n|---|:-:|" << QList<Block>{text("| a | b |\n|---|:-:|")};
    QTest::newRow("header without leading bar") << "a | b\n|---|---|" << QList<Block>{text("a | b\n|---|---|")};
    QTest::newRow("inside a fence") << "```\n| a |\n|---|\n```" << QList<Block>{text("```\n| a |\n|---|\n```")};
    QTest::newRow("after a closed fence")
        << "```\ncode\n```\n| a |\n|---|\n| 1 |"
        << QList<Block>{text("```\ncode\n```"), table({"a"}, {{"1"}}, {A::leading})};
    // Three header cells set the width: the row of four loses its "4", the row of one gains two
    // empty cells, and the missing third alignment becomes leading.
    QTest::newRow("rows cut and padded, alignments padded")
        << "| a | b | c |\n|---|---:|\n| 1 | 2 | 3 | 4 |\n| x |"
        << QList<Block>{table({"a", "b", "c"}, {{"1", "2", "3"}, {"x", "", ""}}, {A::leading, A::trailing, A::leading})};
    // The lone bar is not dropped but becomes the first line of the text that follows.
    QTest::newRow("bar alone ends a table") << "| a |\n|---|\n| 1 |\n|\nafter"
                                            << QList<Block>{table({"a"}, {{"1"}}, {A::leading}), text("|\nafter")};
    // Blank lines alone make no text block, though inside a text they are kept, as the next row
    // shows.
    QTest::newRow("blank lines between tables")
        << "| a |\n|---|\n\n\n| b |\n|---|"
        << QList<Block>{table({"a"}, {}, {A::leading}), table({"b"}, {}, {A::leading})};
    QTest::newRow("text keeps its blank lines") << "one\n\ntwo\n" << QList<Block>{text("one\n\ntwo\n")};
    // The carriage return stays at the end of the line, after the last bar, so neither line is
    // taken as part of a table.
    QTest::newRow("carriage returns are not tables") << "| a |\r\n|---|\r\n| 1 |\r\n"
                                                     << QList<Block>{text("| a |\r\n|---|\r\n| 1 |\r\n")};
    QTest::newRow("empty") << "" << QList<Block>{};
    QTest::newRow("header on the last line") << "| a |" << QList<Block>{text("| a |")};
}

void TestMarkdownBlocks::split()
{
    QFETCH(QString, input);
    QFETCH(QList<Block>, blocks);
    QCOMPARE(MarkdownBlocks::split(input), blocks);
}

void TestMarkdownBlocks::cells_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("escaped bar") << "| x \\| y |" << QStringList{"x | y"};
    QTest::newRow("empty middle cell") << "| a || b |" << QStringList{"a", "", "b"};
    QTest::newRow("no outer bars") << "a | b" << QStringList{"a", "b"};
    // The last bar is escaped, so it belongs to the cell and is not stripped as the outer bar.
    QTest::newRow("escaped final bar kept") << "| a \\|" << QStringList{"a |"};
    QTest::newRow("empty") << "" << QStringList{""};
    // Both bars are outer ones, which leaves one empty cell, the same as for an empty line.
    QTest::newRow("two bars") << "||" << QStringList{""};
    QTest::newRow("other escapes stay") << "| \\*a\\* |" << QStringList{"\\*a\\*"};
}

void TestMarkdownBlocks::cells()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QCOMPARE(MarkdownBlocks::cells(line), expected);
}

void TestMarkdownBlocks::separatorAlignments()
{
    QCOMPARE(separator("|:---:|"), (QList<A>{A::center}));
    QCOMPARE(separator("| :--- | ---: | --- |"), (QList<A>{A::leading, A::trailing, A::leading}));
    // No alignments come back when the outer bars are missing, when there is no cell, or when one
    // cell holds anything but hyphens and colons.
    QVERIFY(!separator("---|---"));
    QVERIFY(!separator("|"));
    QVERIFY(!separator("| --- | text |"));
}

QTEST_GUILESS_MAIN(TestMarkdownBlocks)
#include "tst_markdownblocks.moc"
