#include "Markdown/PanelMarkdown.h"

#include <QtTest>

class TestPanelMarkdown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rewritesLines_data();
    void rewritesLines();
    void styles_data();
    void styles();
};

void TestPanelMarkdown::rewritesLines_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("heading becomes bold") << "## Next steps" << "**Next steps**";
    QTest::newRow("seven hashes stay") << "####### x" << "####### x";
    QTest::newRow("boxes") << "- [ ] open\n- [x] done" << QString::fromUtf8("☐ open\n☑ done");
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

QTEST_GUILESS_MAIN(TestPanelMarkdown)
#include "tst_panelmarkdown.moc"
