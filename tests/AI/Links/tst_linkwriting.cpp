// The links written without a search and the Markdown line a chosen link becomes, as real readers read them.
#include "AI/Links/LinkWriting.h"
#include "Advice/PageAdvice.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

using Links::Link;

namespace {

// What a real program prints for the input, or a failure.
QString output(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Python takes the encoding of its output from the environment. Forcing UTF-8 matches the
    // fromUtf8 below, so the rows with Greek or Japanese text read the same under a plain C
    // locale.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A program that cannot start becomes a text that no row expects, so the test fails instead of
    // passing on empty output. The Python caller shows it in the comparison; the cmark caller
    // cannot parse it as XML and counts no link.
    if (!process.waitForStarted())
        return QStringLiteral("<%1 did not start>").arg(program);
    process.write(input);
    // cmark-gfm reads its standard input to the end. Without this end of file it would keep
    // waiting, and waitForFinished would run into its timeout.
    process.closeWriteChannel();
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The value of each address's query key as Python's URL parser reads it back (address and key in turn).
QStringList queryValuesByPython(const QStringList &addressesAndKeys)
{
    // The arguments alternate: a[::2] takes the addresses and a[1::2] the keys, and [0] takes a
    // key's first value. The values are joined by a NUL, which no command argument can contain, so
    // the split stays exact, and end='' keeps a line break off the last value.
    return output(QStringLiteral("python3"),
                  QStringList{QStringLiteral("-c"),
                              QStringLiteral("import sys, urllib.parse as p\n"
                                             "a = sys.argv[1:]\n"
                                             "print('\\0'.join(p.parse_qs(p.urlsplit(u).query)[k][0] "
                                             "for u, k in zip(a[::2], a[1::2])), end='')")}
                      + addressesAndKeys)
        .split(QChar(0));
}

// The destination and text belong to the first link, while the count goes on past it, so a second
// link that slipped out of the address or title shows up as links == 2.
struct ReadLink {
    int links = 0;
    QString destination;
    QString text;
};

// The links cmark-gfm finds in the Markdown, with the first one's target and text.
ReadLink linksByCmark(const QString &markdown)
{
    QXmlStreamReader xml(output(QStringLiteral("cmark-gfm"), {QStringLiteral("-t"), QStringLiteral("xml")}, markdown.toUtf8()));
    ReadLink out;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("link")) {
            if (++out.links == 1)
                out.destination = xml.attributes().value(QLatin1String("destination")).toString();
            // The depth stays above zero until the link's end element, so text inside emphasis
            // within the link is collected too and text around the link is not.
            ++depth;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("link")) {
            --depth;
        } else if (xml.isStartElement() && depth > 0 && out.links == 1 && xml.name() == QLatin1String("text")) {
            // cmark may split one run of words into several text elements, so the pieces are
            // appended. readElementText also consumes the closing tag, which the loop therefore
            // does not see.
            out.text += xml.readElementText();
        } else if (xml.isStartElement() && depth > 0 && xml.name() == QLatin1String("softbreak")) {
            // A line break inside the link text is kept as a line break, so a title that still
            // spans two lines does not compare equal to one joined with spaces.
            out.text += u'\n';
        }
    }
    return out;
}

} // namespace

class TestLinkWriting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyWebAddressesBecomeLines_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("written");
        QTest::newRow("https") << "https://example.com/a" << true;
        // The scheme is matched whatever its case.
        QTest::newRow("http in capitals") << "HTTP://example.com/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("program link") << "x-program://open" << false;
        // The scheme alone is not enough: three slashes leave the host empty, and such an address
        // gives no line.
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/just/a/path" << false;
    }
    void onlyWebAddressesBecomeLines()
    {
        QFETCH(QString, url);
        QFETCH(bool, written);
        QCOMPARE(LinkWriting::markdownLine(Link{QStringLiteral("News"), QStringLiteral("T"), url, std::nullopt}).has_value(),
                 written);
    }

    void theLineNamesTheLabelExceptForNewsAndLinkedIn_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");
        // The title given is "Acme [IR]". Its square brackets could end the link text early, so
        // they come out as round ones, while the label goes in front as plain text with a colon.
        QTest::newRow("investor relations") << "Investor relations" << "Investor relations: [Acme (IR)](https://e.com/)\n";
        QTest::newRow("filing") << "10-K" << "10-K: [Acme (IR)](https://e.com/)\n";
        QTest::newRow("news") << "News" << "[Acme (IR)](https://e.com/)\n";
        QTest::newRow("linkedin") << "LinkedIn" << "[Acme (IR)](https://e.com/)\n";
    }
    void theLineNamesTheLabelExceptForNewsAndLinkedIn()
    {
        QFETCH(QString, label);
        QFETCH(QString, line);
        const Link link{label, QStringLiteral("Acme [IR]"), QStringLiteral("https://e.com/"), std::nullopt};
        // A missing line becomes an empty text, which matches no row, so it fails as a comparison
        // rather than by reading an empty optional.
        QCOMPARE(LinkWriting::markdownLine(link).value_or(QString()), line);
    }

    void anAddressOrTitleThatWouldBreakTheLineStaysOneLinkForAMarkdownReader_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("text");
        // A bare closing parenthesis could end the Markdown destination, so both are
        // percent-encoded: "(" becomes %28 and ")" becomes %29.
        QTest::newRow("parenthesis in the address")
            << "Q3 (draft)" << "https://e.com/wiki/Acme_(company)" << "https://e.com/wiki/Acme_%28company%29" << "Q3 (draft)";
        QTest::newRow("space in the address") << "Deck" << "https://e.com/a deck.pdf" << "https://e.com/a%20deck.pdf" << "Deck";
        // The address tries to close its own link and start a second one. With the line break as
        // %0A and the parenthesis as %29, the rest stays part of one destination.
        QTest::newRow("line break in the address")
            << "Deck" << "https://e.com/a\n) [x](javascript:alert(1)" << "https://e.com/a%0A%29%20[x]%28javascript:alert%281%29"
            << "Deck";
        // The pair \r\n turns into one space, not two, and the Unicode line separator U+2028
        // counts as a line break as well.
        QTest::newRow("line breaks in the title")
            << "First\nSecond\r\nThird\u2028Fourth" << "https://e.com/" << "https://e.com/" << "First Second Third Fourth";
    }
    void anAddressOrTitleThatWouldBreakTheLineStaysOneLinkForAMarkdownReader()
    {
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, destination);
        QFETCH(QString, text);
        const std::optional<QString> line = LinkWriting::markdownLine(Link{QStringLiteral("News"), title, url, std::nullopt});
        QVERIFY(line);
        // The one line break is the one that ends the line; any more would come from the title or
        // the address.
        QCOMPARE(line->count(u'\n'), 1);
        const ReadLink read = linksByCmark(*line);
        QCOMPARE(read.links, 1);
        QCOMPARE(read.destination, destination);
        QCOMPARE(read.text, text);
    }

    void aPersonWithACompanyGetsAProvisionalLinkedInSearch()
    {
        const LinkEntity jane{QStringLiteral("person"), QStringLiteral("Jane Doe"), QStringLiteral("Acme"), std::nullopt, std::nullopt};
        const Links::Group group = LinkWriting::searchOnly(jane);
        QCOMPARE(group.key, jane.key());
        QCOMPARE(group.heading, QStringLiteral("Jane Doe \u00B7 Acme"));
        // The flag is itself optional, so this tells a flag set to true from one never set.
        QCOMPARE(group.provisional, std::optional(true));
        QVERIFY(!group.note);
        QCOMPARE(group.links, (QList<Link>{{QStringLiteral("LinkedIn"), QStringLiteral("Search LinkedIn for Jane Doe"),
                                            QStringLiteral("https://www.linkedin.com/search/results/people/?keywords=Jane%20Doe%20Acme"),
                                            std::nullopt}}));
    }

    void pythonReadsEachWrittenSearchBackToItsWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("company");
        // These rows use characters that have a meaning in a query: an unescaped & would start a
        // new key, + would be read as a space, # would end the query and % would begin an escape.
        QTest::newRow("ampersand") << "Jane Doe" << "AT&T";
        QTest::newRow("equals, plus and hash") << "A=B" << "C+D #1 100%";
        QTest::newRow("other scripts and accents") << "Zo\u00EB \u5C71\u7530" << "M\u00FCller \u0391\u03B2\u03B3";
        QTest::newRow("quotes and parentheses") << "O'Brien (CFO)" << "\"Acme\"; Inc.?";
    }
    void pythonReadsEachWrittenSearchBackToItsWords()
    {
        QFETCH(QString, name);
        QFETCH(QString, company);
        const Link search = LinkWriting::searchLink(name, company);
        const QString query = name + u' ' + company + QStringLiteral(" earnings");
        const QString google = LinkWriting::googleSearch(query);
        QVERIFY(google.startsWith(QStringLiteral("https://www.google.com/search?q=")));
        // Python's parser does the reading, so the encoding is not checked against Qt's own
        // decoding. The two values differ by " earnings", which was added to the Google query
        // alone.
        QCOMPARE(queryValuesByPython({search.url, QStringLiteral("keywords"), google, QStringLiteral("q")}),
                 (QStringList{name + u' ' + company, query}));
    }
};

QTEST_GUILESS_MAIN(TestLinkWriting)
#include "tst_linkwriting.moc"
