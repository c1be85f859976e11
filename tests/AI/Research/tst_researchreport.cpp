// The text of research: the prompt and the web-results block a model is given, the check that its reply is a
// usable report, the finishing and dating of a stored report, the date text and the subject of a request.
#include "AI/Research/ResearchReport.h"

#include <QTimeZone>
#include <QtTest>

using namespace ResearchReport;

namespace {

// Noon in the local zone, so that the day is the same wherever the test runs.
QDateTime localNoon(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0));
}

// A reply with all eight company sections and one linked source. The test of the check cuts the
// Leadership section out by its exact text, so the two have to change together.
const QString kCompanyReply = QStringLiteral("## Research: Acme\n### Overview\nAcme makes rockets.\n### What they do\nRockets.\n"
                                             "### Size and revenue\nNot public\n### Leadership\nW. Coyote\n"
                                             "### Recent news\n- 2026-01-02 launch\n"
                                             "### Security posture and tech-stack signals\nNone known\n"
                                             "### Relevance and suggested talking points\nAsk about pricing\n"
                                             "### Sources\n- [Acme](https://acme.example) \u2014 home page\n");

} // namespace

class TestResearchReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theUserPromptFramesTheRequestWithItsKindAndDay()
    {
        // Subject and request go in as typed: neither the quotes, the ampersand nor the "<b>" is
        // escaped. Only the day is taken from the time.
        QCOMPARE(prompt(QStringLiteral("Research this company: Acme <b>"), QStringLiteral("Acme \"R&D\""),
                        ResearchKind::competitor, localNoon(2026, 1, 5)),
                 QStringLiteral("<research-request kind=\"competitor\" date=\"2026-01-05\">\n"
                                "<subject>Acme \"R&D\"</subject>\n"
                                "<request>Research this company: Acme <b></request>\n"
                                "</research-request>"));
    }

    void theResultsBlockListsTheFirstResultsAndEscapesOnlyTitles_data()
    {
        QTest::addColumn<bool>("small");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("pageText");
        // The full block takes ten results with 1500 characters of page text each, the small one
        // four with 500.
        QTest::newRow("full") << false << 10 << 1500;
        QTest::newRow("small") << true << 4 << 500;
    }
    void theResultsBlockListsTheFirstResultsAndEscapesOnlyTitles()
    {
        QFETCH(bool, small);
        QFETCH(int, listed);
        QFETCH(int, pageText);
        QList<WebResult> results;
        // Twelve results and 2000 characters of page text lie above both pairs of limits, so both
        // cuts show. Title and address hold quotes to tell them apart, and the date is set though
        // the block never shows it.
        for (int i = 1; i <= 12; ++i)
            results << WebResult{QStringLiteral("Title \"%1\"").arg(i), QStringLiteral("https://e.example/?q=\"%1\"").arg(i),
                                 QStringLiteral("snippet %1").arg(i), QString(2000, u'x'), QStringLiteral("2026-01-01")};
        const QString block = resultsBlock(results, small);
        QString expected = QStringLiteral("<web-results>\n");
        // arg() puts the number in at each %1. In the title the double quotes have become single
        // ones, so they can't end the attribute; the address keeps its own, since changing it
        // would point elsewhere.
        for (int i = 1; i <= listed; ++i)
            expected += QStringLiteral("<result n=\"%1\" title=\"Title '%1'\" url=\"https://e.example/?q=\"%1\"\">\n"
                                       "snippet %1\n")
                            .arg(i) +
                        QString(pageText, u'x') + QStringLiteral("\n</result>\n");
        expected += QStringLiteral("</web-results>");
        QCOMPARE(block, expected);
    }

    void aResultWithoutPageTextKeepsItsEmptyLineAndNoResultsGiveAnEmptyBlock()
    {
        QCOMPARE(resultsBlock({}, false), QStringLiteral("<web-results>\n</web-results>"));
        const WebResult bare{QStringLiteral("A"), QStringLiteral("https://a.example"), QStringLiteral("s"), std::nullopt,
                             std::nullopt};
        // The snippet's line is followed by the page text's line even when there is no text, which
        // leaves one blank line before the closing tag.
        QCOMPARE(resultsBlock({bare}, true),
                 QStringLiteral("<web-results>\n<result n=\"1\" title=\"A\" url=\"https://a.example\">\ns\n\n</result>\n"
                                "</web-results>"));
        // Page text is cut in user-perceived characters, never inside one.
        const WebResult flags{QStringLiteral("F"), QStringLiteral("u"), QString(), QString(600, u'x').replace(
                                  0, 2, QStringLiteral("\U0001F1EB\U0001F1F7")), std::nullopt};
        // The flag is two code points, or four UTF-16 units, but one character to a reader. It
        // therefore takes one of the 500 places and 499 x's follow; a cut by units would keep only
        // 496.
        QVERIFY(resultsBlock({flags}, true).contains(QStringLiteral("\U0001F1EB\U0001F1F7") + QString(499, u'x') + u'\n'));
    }

    void aReplyIsCheckedForItsTitleSectionsAndLinkedSources_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<ResearchKind>("kind");
        QTest::addColumn<QString>("problem");
        QString noLeadership = kCompanyReply;
        // Takes out one section from the middle, then everything from Sources on, so that two
        // sections are missing at once.
        noLeadership.remove(QStringLiteral("### Leadership\nW. Coyote\n"));
        noLeadership.truncate(noLeadership.indexOf(QStringLiteral("### Sources")));
        QTest::newRow("a whole report") << kCompanyReply << ResearchKind::company << QString();
        // This is the answer the prompt asks for when the model has no web access, so it isn't
        // reported as a malformed report, even with other words around it.
        QTest::newRow("the no-web answer") << "NO_WEB_ACCESS" << ResearchKind::company << QString();
        QTest::newRow("the no-web answer among other words")
            << QStringLiteral("Sorry.\nNO_WEB_ACCESS") << ResearchKind::person << QString();
        // When the Sources section itself is missing, only that is reported, without a second
        // complaint about its links. Two names also turn "section" into "sections".
        QTest::newRow("two sections missing, no links problem without Sources")
            << noLeadership << ResearchKind::company
            << QStringLiteral("it was missing the sections \u201cLeadership\u201d, \u201cSources\u201d");
        // Spaces and tabs around a heading and its case don't matter, and an http link counts as
        // well as an https one.
        QTest::newRow("headings in any case and spacing")
            << QStringLiteral("## Research: x\n  ### VERDICT  \n\t### what the sources say\n### Correction\n### Sources\n"
                              "- [a](http://a.example)")
            << ResearchKind::claim << QString();
        QTest::newRow("four hash marks are no heading")
            << QStringLiteral("## Research: x\n#### Verdict\n### What the sources say\n### Correction\n### Sources\n"
                              "- [a](https://a.example)")
            << ResearchKind::claim << QStringLiteral("it was missing the section \u201cVerdict\u201d");
        // Only the section heading suffers from the carriage return; the title line ends in one
        // too and is still accepted.
        QTest::newRow("a carriage return stays part of the heading")
            << QStringLiteral("## Research: x\r\n### Verdict\r\n### What the sources say\n### Correction\n### Sources\n"
                              "- [a](https://a.example)")
            << ResearchKind::claim << QStringLiteral("it was missing the section \u201cVerdict\u201d");
        // A source counts only as a Markdown link with its text in square brackets. An address in
        // round brackets alone isn't enough.
        QTest::newRow("bare addresses are no links")
            << QStringLiteral("## Research: x\n### Verdict\n### What the sources say\n### Correction\n### Sources\n"
                              "- https://a.example\n- (https://b.example)")
            << ResearchKind::claim << QStringLiteral("its Sources section had no links");
        // Problems are joined by semicolons in a fixed order: title, sections, links. The title
        // fails because "# Acme" is not the heading asked for.
        QTest::newRow("every problem, in order")
            << QStringLiteral("# Acme\n### Verdict\n### What the sources say\n### Sources\nnone")
            << ResearchKind::claim
            << QStringLiteral("it didn't start with \u201c## Research: <name>\u201d; it was missing the section "
                              "\u201cCorrection\u201d; its Sources section had no links");
    }
    void aReplyIsCheckedForItsTitleSectionsAndLinkedSources()
    {
        QFETCH(QString, reply);
        QFETCH(ResearchKind, kind);
        QFETCH(QString, problem);
        QCOMPARE(ResearchReport::problem(reply, kind).value_or(QString()), problem);
        // value_or turns both "no problem" and an empty text into the same string, so has_value is
        // checked as well.
        QCOMPARE(ResearchReport::problem(reply, kind).has_value(), !problem.isEmpty());
    }

    void datingKeepsTheReportFromItsTitleAndAddsTheLineOnlyWhenMissing_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("dated");
        QTest::newRow("chatter before the title goes")
            << "Here you are:\n## Research: Acme\nText\n\n"
            << "## Research: Acme\nText\n\n_Researched on 2026-01-05._";
        // Any "researched on" counts as a date here, so nothing is added and the day isn't
        // corrected. finished() is stricter and replaces the model's date line.
        QTest::newRow("a mention of the date in any case stays as written")
            << "## Research: Acme\nText\nresearched ON Monday" << "## Research: Acme\nText\nresearched ON Monday";
        // Without a title there is no point to cut from, so the whole text is kept, only trimmed.
        QTest::newRow("no title") << "  Text  " << "Text\n\n_Researched on 2026-01-05._";
    }
    void datingKeepsTheReportFromItsTitleAndAddsTheLineOnlyWhenMissing()
    {
        QFETCH(QString, report);
        QFETCH(QString, dated);
        QCOMPARE(ResearchReport::dated(report, localNoon(2026, 1, 5)), dated);
    }

    void finishingGivesEveryReportATitleSourcesAndItsOwnDateLine_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("sourceCount");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("finished");
        // The missing title is made from the subject passed in. The sources are called "Page 1]"
        // and so on; the bracket comes out as a round one, since it would end the link's text too
        // early.
        QTest::newRow("no title, no sources: both are made")
            << "Acme makes rockets." << 3 << ""
            << "## Research: Acme\n\nAcme makes rockets.\n\n### Sources\n- [Page 1)](https://s.example/1)\n"
               "- [Page 2)](https://s.example/2)\n- [Page 3)](https://s.example/3)\n\n_Researched on 2026-01-05._";
        // The section already has a link, so the two sources passed in aren't added. Only the text
        // before the title and the model's own date go.
        QTest::newRow("the model's date line gives way to the day of the research")
            << "Intro\n## Research: Acme\nText\n### Sources\n- [A](https://a.example)\n\n_Researched on 2020-01-01._\n"
            << 2 << ""
            << "## Research: Acme\nText\n### Sources\n- [A](https://a.example)\n\n_Researched on 2026-01-05._";
        // The links go in straight below the heading and not at the end of the report, where they
        // would fall under Notes. The text already there stays after them.
        QTest::newRow("an empty Sources section is filled under its heading")
            << "## Research: Acme\n### Sources\nNothing found\n### Notes\nMore" << 1 << ""
            << "## Research: Acme\n### Sources\n- [Page 1)](https://s.example/1)\nNothing found\n### Notes\nMore\n\n"
               "_Researched on 2026-01-05._";
        // Nine sources go in and eight come out, in the order given.
        QTest::newRow("only the first eight of more sources")
            << "## Research: Acme\nText" << 9 << ""
            << "## Research: Acme\nText\n\n### Sources\n- [Page 1)](https://s.example/1)\n- [Page 2)](https://s.example/2)\n"
               "- [Page 3)](https://s.example/3)\n- [Page 4)](https://s.example/4)\n- [Page 5)](https://s.example/5)\n"
               "- [Page 6)](https://s.example/6)\n- [Page 7)](https://s.example/7)\n- [Page 8)](https://s.example/8)\n\n"
               "_Researched on 2026-01-05._";
        // With no sources to list, no Sources heading is made. The footer stands before the date
        // line, which stays last.
        QTest::newRow("no sources to add, and a footer")
            << "## Research: Acme\nText" << 0 << "Searched with Google: [Acme](https://g.example)"
            << "## Research: Acme\nText\n\nSearched with Google: [Acme](https://g.example)\n\n_Researched on 2026-01-05._";
    }
    void finishingGivesEveryReportATitleSourcesAndItsOwnDateLine()
    {
        QFETCH(QString, reply);
        QFETCH(int, sourceCount);
        QFETCH(QString, footer);
        QFETCH(QString, finished);
        QList<Source> sources;
        for (int i = 1; i <= sourceCount; ++i)
            sources << Source{QStringLiteral("Page %1]").arg(i), QStringLiteral("https://s.example/%1").arg(i)};
        // An empty footer in the table stands for none at all, so it is passed as nullopt and not
        // as an empty text.
        QCOMPARE(ResearchReport::finished(reply, sources, QStringLiteral("Acme"), localNoon(2026, 1, 5),
                                          footer.isEmpty() ? std::nullopt : std::optional<QString>(footer)),
                 finished);
    }

    void theDayIsWrittenTheSameWhateverTheLocale()
    {
        // A QLocale made without arguments is the current default. It is put back before the
        // comparison, because a failing QCOMPARE returns and would leave the Arabic locale, which
        // may write its own digits, to later tests.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QString written = day(localNoon(2026, 1, 5));
        QLocale::setDefault(before);
        QCOMPARE(written, QStringLiteral("2026-01-05"));
        // The day of the local zone, not of UTC.
        const QDateTime lateLocal(QDate(2026, 3, 9), QTime(23, 30));
        // At five hours behind UTC, 23:30 on the 9th is 04:30 on the 10th in UTC, so taking the
        // day without converting back would be one too late. In zones level with or ahead of UTC
        // both days agree and the check can't tell.
        QCOMPARE(day(lateLocal.toUTC()), QStringLiteral("2026-03-09"));
    }

    void theSubjectIsTakenFromATypedRequest_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("subject");
        // The subject starts after the trigger word "research" and ends before a word of time, so
        // "Tuesday's call" isn't researched along with the company.
        QTest::newRow("cut before a time") << "Can you research Acme Corp before Tuesday's call?" << "Acme Corp";
        QTest::newRow("only a lead-in at the very start goes")
            << "look up the pricing of Acme, please" << "the pricing of Acme";
        // After the trigger, "about" is dropped and the semicolon ends the subject. In the next
        // row "on" and the opening bracket do the same.
        QTest::newRow("a lead-in word") << "Please gather info about Globex Ltd; thanks" << "Globex Ltd";
        QTest::newRow("a trigger in capitals") << "RESEARCH on Initech (the printer people)" << "Initech";
        // Nothing is left after the trigger but a question mark, so the request as typed becomes
        // the subject instead of an empty one.
        QTest::newRow("punctuation alone left: the whole request") << "Research?" << "Research?";
        QTest::newRow("no trigger") << "Tell me about Acme" << "";
    }
    void theSubjectIsTakenFromATypedRequest()
    {
        QFETCH(QString, request);
        QFETCH(QString, subject);
        QCOMPARE(researchSubject(request).value_or(QString()), subject);
        // An empty column stands for no subject at all; this tells nullopt from an empty string,
        // which the line above can't.
        QCOMPARE(researchSubject(request).has_value(), !subject.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestResearchReport)
#include "tst_researchreport.moc"
