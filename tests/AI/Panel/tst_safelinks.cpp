#include "AI/Panel/SafeLinks.h"

#include <QtTest>

class TestSafeLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyWebAndMailLinksOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.org/a?b=c" << true;
        QTest::newRow("http, capitals") << "HTTP://example.org" << true;
        QTest::newRow("mailto") << "mailto:ann@example.org" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("smb share") << "smb://server/share" << false;
        QTest::newRow("another program") << "vscode://open?file=/x" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "notes/other.md" << false;
        QTest::newRow("http without a host") << "http:///path" << false;
        QTest::newRow("empty mailto") << "mailto:" << false;
    }
    void onlyWebAndMailLinksOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QCOMPARE(SafeLinks::opens(address), opens);
    }

    void aLinkThatWouldNotOpenShowsAsItsText()
    {
        const QString html = SafeLinks::html("See [the plan](https://example.org/x?a=1&b=2) and [secrets](file:///etc/passwd)");
        QVERIFY2(html.contains("<a href=\"https://example.org/x?a=1&amp;b=2\">the plan</a>"), qPrintable(html));
        QVERIFY2(!html.contains("file:"), qPrintable(html));
        QVERIFY(html.contains(" and secrets"));
    }

    void aViewKeepsOnlyTheLinksItOwnsBesidesWebAndMail()
    {
        const auto ownPage = [](const QString &address) { return address == "velt://page/p1"; };
        const QString html = SafeLinks::html("[1](velt://page/p1) [2](velt://page/p2) [x](file:///etc) "
                                             "[w](https://example.org)\n| a |\n|---|\n| [1](velt://page/p1) |",
                                             {.tables = true}, ownPage);
        QVERIFY2(html.count("<a href=\"velt://page/p1\">1</a>") == 2, qPrintable(html));
        QVERIFY2(html.contains("<a href=\"https://example.org\">w</a>"), qPrintable(html));
        QVERIFY2(!html.contains("velt://page/p2") && !html.contains("file:"), qPrintable(html));
        QVERIFY(html.contains("<table"));
    }

    void aiTextIsShownAsTextNeverAsMarkup()
    {
        const QString html = SafeLinks::html("<img src=\"http://tracker.example/x.png\"> **bold** <script>x</script>");
        QVERIFY2(!html.contains("<img") && !html.contains("<script"), qPrintable(html));
        QVERIFY(html.contains("&lt;img"));
        QVERIFY(html.contains("<b>bold</b>"));
        QCOMPARE(SafeLinks::plainHtml("a < b\nc"), "a &lt; b<br>c");
    }

    void longWordsGetBreaksButTagsEntitiesAndShortWordsDoNot()
    {
        const QString word(60, 'x');
        const QString html = SafeLinks::html("[" + word + "](https://example.org/" + word + ") " + word + "&&&");
        // The address inside the tag stays whole.
        QVERIFY(html.contains("https://example.org/" + word + "\""));
        const QString shown = QString(html).remove(QRegularExpression("<[^>]*>"));
        QVERIFY2(shown.count(QChar(0x200B)) >= 4, qPrintable(shown));
        QVERIFY2(!shown.contains(QString("&am") + QChar(0x200B)) && !shown.contains(QString("&") + QChar(0x200B) + "amp"),
                 qPrintable(shown));
        QCOMPARE(QString(shown).remove(QChar(0x200B)), word + " " + word + "&amp;&amp;&amp;");
        QVERIFY(!SafeLinks::html("short words only here").contains(QChar(0x200B)));
    }
};

QTEST_GUILESS_MAIN(TestSafeLinks)
#include "tst_safelinks.moc"
