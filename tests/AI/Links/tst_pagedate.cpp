// An article's publication date and publisher read from its HTML and address by patterns alone.
#include "AI/Links/PageDate.h"

#include <QProcess>
#include <QtTest>

namespace {

// A fixed present makes the upper limit for plausible dates testable: the rows below place dates
// one and two days after it.
const QDateTime kNow = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);

// No date gives an empty text, so a row can expect QString() for a refusal. The milliseconds are
// kept so that a lost fraction of a second shows.
QString isoOf(const std::optional<QDateTime> &date)
{
    return date ? date->toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString ldScript(const QString &json)
{
    return QStringLiteral("<script type=\"application/ld+json\">") + json + QStringLiteral("</script>");
}

} // namespace

class TestPageDate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dateTextsReadAsInstantsInUtc_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("instant");
        QTest::newRow("internet") << "2024-05-06T07:08:09Z" << "2024-05-06T07:08:09.000Z";
        // The offset is taken off to reach UTC: 07:08:09.123 at +02:00 is 05:08:09.123.
        QTest::newRow("fractions and offset") << "2024-05-06T07:08:09.123+02:00" << "2024-05-06T05:08:09.123Z";
        // Five and a half hours come off here, 07:08 less 5:30 being 01:38.
        QTest::newRow("offset without colon") << "2024-05-06T07:08:09+0530" << "2024-05-06T01:38:09.000Z";
        QTest::newRow("no zone is UTC") << "2024-05-06T07:08:09" << "2024-05-06T07:08:09.000Z";
        // White space around the text is dropped, and a space may stand where the T would be.
        QTest::newRow("spaced") << " 2024-05-06 07:08:09\n" << "2024-05-06T07:08:09.000Z";
        QTest::newRow("mail form") << "Mon, 06 May 2024 07:08:09 GMT" << "2024-05-06T07:08:09.000Z";
        QTest::newRow("day only") << "2024-05-06" << "2024-05-06T00:00:00.000Z";
        // A day at the start is enough: the words after it are ignored and the time is midnight.
        QTest::newRow("day then words") << "2024-05-06 is the day" << "2024-05-06T00:00:00.000Z";
        // This could mean 6 May or 5 June, and it gives no date rather than one of the two.
        QTest::newRow("slashed day") << "06/05/2024" << QString();
        // An impossible day is refused as a whole. It neither rolls over to 1 March nor falls back
        // to a day without its time.
        QTest::newRow("no such day") << "2024-02-30 07:08:09" << QString();
        QTest::newRow("no such month in a day") << "2024-13-01" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void dateTextsReadAsInstantsInUtc()
    {
        QFETCH(QString, text);
        QFETCH(QString, instant);
        QCOMPARE(isoOf(PageDate::parse(text)), instant);
    }

    void gnuDateReadsTheSameInstants_data()
    {
        QTest::addColumn<QString>("text");
        // The last two texts name days that do not exist, 2023 being no leap year. GNU date
        // refuses them, which leads the test into its failure branch; 29 February 2028 does exist
        // and goes the other way.
        for (const char *text : {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09.123+02:00", "2024-05-06T07:08:09+0530",
                                 "2024-05-06 07:08:09", "Mon, 06 May 2024 07:08:09 GMT", "Tue, 29 Feb 2028 23:59:59 GMT",
                                 "2024-05-06", "1999-12-31T23:59:59-08:00", "2024-02-30 07:08:09", "2023-02-29"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }
    void gnuDateReadsTheSameInstants()
    {
        QFETCH(QString, text);
        QProcess date;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A text without a zone has to mean UTC to both readers, and the C locale keeps the names
        // of days and months English.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        date.setProcessEnvironment(environment);
        date.start(QStringLiteral("date"), {QStringLiteral("-u"), QStringLiteral("-d"), text, QStringLiteral("+%s")});
        // This is also false when the program could not start, so a missing date command fails the
        // row instead of counting as a refusal.
        QVERIFY(date.waitForFinished());
        const std::optional<QDateTime> ours = PageDate::parse(text);
        // What GNU date refuses must give no date here either. The instant read by mistake becomes
        // the failure message.
        if (date.exitCode() != 0) {
            QVERIFY2(!ours, qPrintable(isoOf(ours)));
            return;
        }
        QVERIFY(ours);
        // Both sides are whole seconds since 1970, so the .123 of the second row plays no part
        // here; the table above checks it.
        QCOMPARE(ours->toSecsSinceEpoch(), date.readAllStandardOutput().trimmed().toLongLong());
    }

    void thePublicationDateIsTheFirstPlausibleOne_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("published");
        const QString article = QStringLiteral("https://news.example.com/story");
        // The address of this and the following rows holds no date, so a result can come only from
        // the HTML. Here the key sits two arrays and two objects deep.
        QTest::newRow("nested in an array")
            << ldScript(R"([{"@graph":[{"author":"x","datePublished":"2024-03-04T10:00:00Z"}]}])") << article
            << "2024-03-04T10:00:00.000Z";
        // The date is a JSON number, not a text, so it is passed over although its digits would
        // spell a day.
        QTest::newRow("numeric date passed for created")
            << ldScript(R"({"datePublished":20240304,"dateCreated":"2024-03-05"})") << article << "2024-03-05T00:00:00.000Z";
        // An implausible date does not end the search. 1989 lies before the lower limit, and the
        // meta tag is tried next.
        QTest::newRow("1989 passed for the meta tag")
            << ldScript(R"({"datePublished":"1989-06-01"})") + R"(<meta property="article:published_time" content="2024-01-02">)"
            << article << "2024-01-02T00:00:00.000Z";
        QTest::newRow("two days ahead passed")
            << ldScript(R"({"datePublished":"2025-01-03T00:00:00Z"})") + R"(<time datetime="2024-12-30">)" << article
            << "2024-12-30T00:00:00.000Z";
        // The upper limit is inclusive: exactly one day after kNow still counts, while the row
        // above, at two days, falls through to the time element.
        QTest::newRow("one day ahead kept") << ldScript(R"({"datePublished":"2025-01-02T00:00:00Z"})") << article
                                            << "2025-01-02T00:00:00.000Z";
        // The lower limit is exclusive: the first instant of 1990 is already too early, and
        // nothing else on the page offers a date.
        QTest::newRow("exactly 1990 rejected") << ldScript(R"({"datePublished":"1990-01-01T00:00:00Z"})") << article << QString();
        // The trailing comma makes the first block invalid JSON. It is skipped alone, and the next
        // block is still read.
        QTest::newRow("damaged block skipped")
            << ldScript(R"({"datePublished": "2024-01-01",})") + ldScript(R"({"datePublished":"2024-02-02"})") << article
            << "2024-02-02T00:00:00.000Z";
        QTest::newRow("content before property, capitals, single quotes")
            << R"(<META CONTENT='2024-07-08T09:10:11Z' PROPERTY='og:published_time'>)" << article << "2024-07-08T09:10:11.000Z";
        // The order of the keys decides, not the order on the page: pubdate comes before date
        // although its tag stands second.
        QTest::newRow("meta keys in their order")
            << R"(<meta name="date" content="2024-01-01"><meta name="pubdate" content="2024-02-02">)" << article
            << "2024-02-02T00:00:00.000Z";
        QTest::newRow("pubdate time first")
            << R"(<time datetime="2024-01-01"></time><time pubdate datetime="2024-02-02"></time>)" << article
            << "2024-02-02T00:00:00.000Z";
        // The first time element holds no readable date, and the second is not tried in its place.
        QTest::newRow("only the first time element")
            << R"(<time datetime="soon"></time><time datetime="2024-02-02"></time>)" << article << QString();
        // The month and day may have one digit: /2023/7/4/ is 4 July 2023.
        QTest::newRow("date in the path") << "" << "https://example.com/2023/7/4/story" << "2023-07-04T00:00:00.000Z";
        // The lower limit holds for dates in the address too.
        QTest::newRow("1989 in the path") << "" << "https://example.com/1989/01/02/story" << QString();
        QTest::newRow("no month 13 in the path") << "" << "https://example.com/2023-13-04" << QString();
    }
    void thePublicationDateIsTheFirstPlausibleOne()
    {
        QFETCH(QString, html);
        QFETCH(QString, url);
        QFETCH(QString, published);
        QCOMPARE(isoOf(PageDate::published(html, url, kNow)), published);
    }

    void aSecondMetaTagForTheSameKeyDoesNotReplaceTheFirst()
    {
        // The first tag carries both property and name, so its content is stored under both keys,
        // the name in lower case. The content stays as written, with &amp; undecoded, and a tag
        // without content stores nothing.
        const QHash<QString, QString> tags = PageDate::metaTags(QStringLiteral(
            R"(<meta property="og:site_name" name="Application-Name" content=" A &amp; B "><meta property="og:site_name" content="C"><meta name="x">)"));
        QCOMPARE(tags.value(QStringLiteral("og:site_name")), QStringLiteral(" A &amp; B "));
        QCOMPARE(tags.value(QStringLiteral("application-name")), QStringLiteral(" A &amp; B "));
        QVERIFY(!tags.contains(QStringLiteral("x")));
    }

    void thePublisherComesFromJsonLdThenMetaTagsThenTheHost_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("publisher");
        // The entities that metaTags leaves alone are decoded for the publisher, the numeric &#39;
        // included.
        QTest::newRow("site name decoded") << R"(<meta property="og:site_name" content="Smith &amp; Sons &#39;&quot;">)"
                                           << "Smith & Sons '\"";
        QTest::newRow("no tags, the host") << "<p>text</p>" << "example.com";
        // A space and a tab count as blank, so the next key gets its turn.
        QTest::newRow("blank site name, the application")
            << R"(<meta property="og:site_name" content=" 	"><meta name="application-name" content="App News">)" << "App News";
        QTest::newRow("tags without a publisher, the host") << R"(<meta name="author" content="Jane">)" << "example.com";
        // The name in the JSON-LD wins and keeps its surrounding spaces.
        QTest::newRow("json-ld over meta")
            << ldScript(R"({"publisher":{"@type":"Organization","name":" The Daily "}})") + R"(<meta property="og:site_name" content="Other">)"
            << " The Daily ";
        // The publisher has to be an object with a name. A plain text, or the array in the next
        // row, is passed over and the meta tag answers.
        QTest::newRow("json-ld publisher as text ignored")
            << ldScript(R"({"publisher":"The Daily"})") + R"(<meta property="og:site_name" content="Other">)" << "Other";
        QTest::newRow("json-ld publisher as array ignored")
            << ldScript(R"({"publisher":[{"name":"The Daily"}]})") + R"(<meta property="og:site_name" content="Other">)"
            << "Other";
    }
    void thePublisherComesFromJsonLdThenMetaTagsThenTheHost()
    {
        QFETCH(QString, html);
        QFETCH(QString, publisher);
        QCOMPARE(PageDate::publisher(html, QStringLiteral("https://www.example.com/a")), publisher);
    }

    void findSearchesObjectsAndArraysDepthFirst()
    {
        // The nested key comes first in a depth-first walk although the later one is less deep.
        // Its value is false, so a found false must not be taken for nothing found.
        const QJsonValue value = QJsonDocument::fromJson(R"([1,{"a":{"b":[{"key":false}]}},{"key":"later"}])").array();
        QCOMPARE(PageDate::find(QStringLiteral("key"), value), std::optional(QJsonValue(false)));
        QVERIFY(!PageDate::find(QStringLiteral("missing"), value));
        // A text equal to the key is a value, not a key, and does not match.
        QVERIFY(!PageDate::find(QStringLiteral("key"), QJsonValue(QStringLiteral("key"))));
    }
};

QTEST_GUILESS_MAIN(TestPageDate)
#include "tst_pagedate.moc"
