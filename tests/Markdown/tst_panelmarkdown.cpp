/*
 * Checks how Markdown is turned into rich text for a panel. One function rewrites line markers
 * such as headings, boxes and bullets and still yields Markdown; the other yields HTML with the
 * inline marks styled. Block syntax otherwise stays visible as text, and pipe tables become HTML
 * tables only when the options ask for them.
 */
#include "Markdown/PanelMarkdown.h"

#include <QtTest>

class TestPanelMarkdown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rewritesLines_data();
    void rewritesLines();
    void styles_data();
    void styles();
    void pipeTablesBecomeTablesWhenAsked_data();
    void pipeTablesBecomeTablesWhenAsked();
};

void TestPanelMarkdown::rewritesLines_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("heading becomes bold") << "## Next steps" << "**Next steps**";
    QTest::newRow("seven hashes stay") << "####### x" << "####### x";
    QTest::newRow("boxes") << "- [ ] open\n- [x] done" << QString::fromUtf8("☐ open\n☑ done");
    // The marker needs a blank after it, so "-c" is left alone. The bullet sign is followed by two
    // blanks.
    QTest::newRow("bullets") << "- a\n* b\n-c" << QString::fromUtf8("•  a\n•  b\n-c");
    QTest::newRow("indented box only swapped") << "  - [ ] later" << QString::fromUtf8("  ☐ later");
}

void TestPanelMarkdown::rewritesLines()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(panelMarkdownLines(input), expected);
}

void TestPanelMarkdown::styles_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("body");

    QTest::newRow("bold heading") << "# Plan" << "<b>Plan</b>";
    QTest::newRow("inline marks") << "a *b* `c` [d](https://e.org)"
                                  << "a <i>b</i> <code>c</code> <a href=\"https://e.org\">d</a>";
    // Line feeds become <br>, while the two leading blanks stay as they are: the pre-wrap style of
    // the surrounding span keeps them visible.
    QTest::newRow("lines and blanks kept") << "one\n\n  two" << "one<br><br>  two";
    QTest::newRow("block syntax stays text") << "> quote\n1. one\n---" << "&gt; quote<br>1. one<br>---";
    QTest::newRow("html is shown, not rendered") << "<b>x</b> & y" << "&lt;b&gt;x&lt;/b&gt; &amp; y";
    QTest::newRow("bullet with bold") << "- **a**" << QString::fromUtf8("•  <b>a</b>");
    QTest::newRow("link definition stays text") << "[a]: b" << "[a]: b";
}

void TestPanelMarkdown::styles()
{
    QFETCH(QString, input);
    QFETCH(QString, body);
    QCOMPARE(panelMarkdown(input), "<span style=\"white-space: pre-wrap\">" + body + "</span>");
}

void TestPanelMarkdown::pipeTablesBecomeTablesWhenAsked_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    const QString span = "<span style=\"white-space: pre-wrap\">%1</span>";
    const QString table = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">%1</table>";
    // The table stands outside the spans, so the prose before and after it gets a span of its own.
    // "--:" aligns the second column right, also in the empty cell that fills the short "Pro" row.
    // The first line without a pipe ends the table.
    QTest::newRow("header, delimiter and rows between prose")
        << "Prices:\n| Plan | **Cost** |\n|---|--:|\n| Basic | 10 |\n| Pro |\nThat's all."
        << span.arg("Prices:")
               + table.arg("<tr><th>Plan</th><th align=\"right\"><b>Cost</b></th></tr>"
                           "<tr><td>Basic</td><td align=\"right\">10</td></tr>"
                           "<tr><td>Pro</td><td align=\"right\"></td></tr>")
               + span.arg("That's all.");
    QTest::newRow("outer pipes optional, escaped pipe stays in its cell, centred")
        << "a | b\n:-: | ---\nx \\| y | z"
        << table.arg("<tr><th align=\"center\">a</th><th>b</th></tr>"
                     "<tr><td align=\"center\">x | y</td><td>z</td></tr>");
    // Two header cells over a single delimiter cell don't match, so both lines stay text.
    QTest::newRow("a delimiter of another width is no table")
        << "| a | b |\n|---|" << span.arg("| a | b |<br>|---|");
    QTest::newRow("no delimiter row: lines as ever") << "| a |\n| b |" << span.arg("| a |<br>| b |");
}

void TestPanelMarkdown::pipeTablesBecomeTablesWhenAsked()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(panelMarkdown(input, {.tables = true}), expected);
    // The same input without the option must never yield a table, whatever the row expects above.
    QVERIFY(!panelMarkdown(input).contains("<table"));
}

QTEST_GUILESS_MAIN(TestPanelMarkdown)
#include "tst_panelmarkdown.moc"
