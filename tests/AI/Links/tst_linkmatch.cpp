// Names, companies, profiles, investor sites and news matched to what a page names, by rules alone.
#include "AI/Links/LinkMatch.h"
#include "Advice/PageAdvice.h"

#include <QtTest>

namespace {

// The two optional fields at the end stay unset, as the matching tests need only title, address
// and snippet.
WebResult result(const QString &title, const QString &url, const QString &snippet = QString())
{
    return WebResult{title, url, snippet, std::nullopt, std::nullopt};
}

} // namespace

class TestLinkMatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wordsAreFoldedAndSplitAtEveryNonLetter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("empty") << QString() << QStringList();
        // The ampersand is turned into a word before the split, so "Smith & Sons" and "Smith and
        // Sons" give the same words.
        QTest::newRow("ampersand alone") << QStringLiteral("&") << QStringList{"and"};
        // Legal forms stay at this level. Dropping them is left to companyWords.
        QTest::newRow("legal form and ampersand") << QStringLiteral("Smith & Sons, Ltd.") << QStringList{"smith", "and", "sons", "ltd"};
        // The hyphen splits the name, the accents are folded away, and 3rd stays whole because
        // digits belong to words too.
        QTest::newRow("accents and hyphen") << QStringLiteral("Ward-N\u00FC\u00F1ez 3rd") << QStringList{"ward", "nunez", "3rd"};
        // Full-width letters fold to the plain ones, so both spellings compare as equal.
        QTest::newRow("full width") << QStringLiteral("\uFF21\uFF43\uFF4D\uFF45 Co") << QStringList{"acme", "co"};
    }
    void wordsAreFoldedAndSplitAtEveryNonLetter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(LinkMatch::words(text), words);
    }

    void nameWordsDropAsidesNicknamesTitlesAndSuffixes()
    {
        // Three things go here: the title in front, the aside in brackets and the degree after the
        // comma.
        QCOMPARE(LinkMatch::nameWords(QStringLiteral("Dr. Jane Doe (CFO), PhD")), (QStringList{"jane", "doe"}));
        QCOMPARE(LinkMatch::nameWords(QStringLiteral("Robert \"Bob\" Smith")), (QStringList{"robert", "smith"}));
    }

    void sameNameNeedsTwoWordsAndEqualFirstAndLast_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("case") << "Jane Doe" << "JANE DOE" << true;
        // The hyphen splits the second name into jane, doe, smith, so its last word is smith and
        // not doe.
        QTest::newRow("double-barrelled") << "Jane Doe" << "Jane Doe-Smith" << false;
        // A single word does not identify a person, not even when both sides are the same text.
        QTest::newRow("one word never") << "Jane" << "Jane" << false;
        // Both sides come down to jane, doe once the aside, the title and the suffix are gone.
        QTest::newRow("aside, title and suffix") << "Jane (Janie) Doe" << "Dr Jane Doe Jr" << true;
        // Just the first and last words are compared, so the q between them has no say.
        QTest::newRow("middle initial ignored") << "Jane Q. Doe" << "Jane Doe" << true;
    }
    void sameNameNeedsTwoWordsAndEqualFirstAndLast()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(LinkMatch::sameName(a, b), same);
    }

    void companyWordsKeepTheIdentifyingWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("leading the, trailing company") << "The Northwind Trading Company" << QStringList{"northwind", "trading"};
        // The tail has to go first. Only then is INC the last word and can be dropped as a legal
        // form.
        QTest::newRow("state tail") << "ACME WIDGETS INC /CA/" << QStringList{"acme", "widgets"};
        // The last word left is kept even when it is a legal form or "the", so a name with words
        // does not end up with an empty key.
        QTest::newRow("only a legal form") << "Inc" << QStringList{"inc"};
        QTest::newRow("only the") << "The" << QStringList{"the"};
        // Inc is dropped from the end, and then Co stays as the one word left, although it is a
        // legal form itself.
        QTest::newRow("one word always stays") << "Co Inc" << QStringList{"co"};
        QTest::newRow("and inside stays") << "Smith & Smith" << QStringList{"smith", "and", "smith"};
        // An "and" with nothing after it joins nothing, so it goes, while the one between two
        // names stays.
        QTest::newRow("and at the end goes") << "Smith and" << QStringList{"smith"};
        // Neither T nor Holdings is kept: a slash inside a name costs it what follows on that
        // line.
        QTest::newRow("a slash inside the name") << "AT/T Holdings" << QStringList{"at"};
        QTest::newRow("a no-break space before the tail") << "Acme Widgets\u00A0/DE/" << QStringList{"acme", "widgets"};
        // Here the tail does not end the text, so it is not cut and de comes through as an
        // ordinary word.
        QTest::newRow("a line break after the tail") << "Acme /DE/\nWidgets" << QStringList{"acme", "de", "widgets"};
        QTest::newRow("accents and widths fold") << "Caf\u00E9 \uFF21cme" << QStringList{"cafe", "acme"};
    }
    void companyWordsKeepTheIdentifyingWords()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, words);
        QCOMPARE(LinkMatch::companyWords(name), words);
        // The company list is keyed by the same words.
        QCOMPARE(LinkMatch::companyKey(name), words.join(QChar(0x1f)));
    }

    void displayNameCapitalisesNamesWrittenInCapitals_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("capitals") << "NORTHWIND TRADING CORP" << "Northwind Trading Corp";
        // The state tail goes but Corp stays, unlike in companyWords, because this text is for
        // showing and not for matching.
        QTest::newRow("state tail") << "ACME CORP /DE/" << "Acme Corp";
        // One small letter is enough to show that the name was written with care, so it is left as
        // it stands.
        QTest::newRow("mixed case unchanged") << "Acme Widgets Inc." << "Acme Widgets Inc.";
        // M is the only letter and a capital, so the name counts as written in capitals. The word
        // begins with 3, so the M after it becomes small.
        QTest::newRow("no letters") << "3M 2024" << "3m 2024";
        QTest::newRow("digits only") << "1234" << "1234";
    }
    void displayNameCapitalisesNamesWrittenInCapitals()
    {
        QFETCH(QString, listed);
        QFETCH(QString, shown);
        QCOMPARE(LinkMatch::displayName(listed), shown);
    }

    void hostIsShownAsWrittenWithoutALeadingWww_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("www dropped") << "https://www.example.com/a" << "example.com";
        // The host keeps the case it was written in. Reading it back from a parsed QUrl would give
        // small letters.
        QTest::newRow("capitals kept") << "https://News.Example.COM/a" << "News.Example.COM";
        // The prefix is compared with case, so a WWW in capitals is treated as part of the host.
        QTest::newRow("capital WWW kept") << "https://WWW.Example.com/" << "WWW.Example.com";
        QTest::newRow("port and user dropped") << "http://me@www.example.com:8080/x" << "example.com";
        // Text without a host comes back as it is, so the caller has something to show.
        QTest::newRow("no url") << "not a url" << "not a url";
        QTest::newRow("no host") << "www.example.com" << "example.com";
    }
    void hostIsShownAsWrittenWithoutALeadingWww()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QCOMPARE(LinkMatch::host(url), host);
    }

    void aProfileAddressBecomesItsCanonicalForm_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("profile");
        // The country host becomes www, and the further path, the query and the fragment go. The
        // slug keeps its capitals.
        QTest::newRow("query and trailing piece") << "https://uk.LinkedIn.com/in/Jane-Doe-12/details?trk=x#top"
                                                  << "https://www.linkedin.com/in/Jane-Doe-12/";
        QTest::newRow("bare domain") << "http://linkedin.com/in/jdoe" << "https://www.linkedin.com/in/jdoe/";
        // The domain must be the whole host or follow a dot. A plain test of how the host ends
        // would let this one through.
        QTest::newRow("look-alike host") << "https://notlinkedin.com/in/jdoe" << QString();
        QTest::newRow("company page") << "https://www.linkedin.com/company/acme" << QString();
        QTest::newRow("search page") << "https://www.linkedin.com/search/results/people/?keywords=x" << QString();
        QTest::newRow("in without a slug") << "https://www.linkedin.com/in/" << QString();
        // The path is compared with case, unlike the host.
        QTest::newRow("In in capitals") << "https://www.linkedin.com/In/jdoe" << QString();
    }
    void aProfileAddressBecomesItsCanonicalForm()
    {
        QFETCH(QString, url);
        QFETCH(QString, profile);
        QCOMPARE(LinkMatch::linkedInProfile(url).value_or(QString()), profile);
    }

    void theOneProfileOfTheNamedPersonAtTheCompanyIsChosen()
    {
        // Two results but one profile: the country host and the query differ, and both addresses
        // come down to the same canonical form. Compared as written, they would look like two
        // namesakes.
        const QList<WebResult> same = {
            result("Jane Doe - Head of Sales at Acme | LinkedIn", "https://www.linkedin.com/in/janedoe?trk=a"),
            result("Jane Doe \u2013 Acme Inc. | LinkedIn", "https://de.linkedin.com/in/janedoe/"),
        };
        const std::optional<WebResult> picked = LinkMatch::linkedIn(same, "Jane Doe", "Acme, Inc.");
        QVERIFY(picked);
        QCOMPARE(picked->url, QStringLiteral("https://www.linkedin.com/in/janedoe/"));
        // The title is that of the second result, with the site's name cut from its end.
        QCOMPARE(picked->title, QStringLiteral("Jane Doe \u2013 Acme Inc."));
        QVERIFY(picked->snippet.isEmpty());

        // The title names no company, so the match rests on "at Acme" in the snippet.
        const std::optional<WebResult> bySnippet = LinkMatch::linkedIn(
            {result("Jane Doe - Sales\u2026", "https://www.linkedin.com/in/jd", "Director at Acme. Based in Ohio")},
            "Jane Doe", "Acme");
        QVERIFY(bySnippet);
        // The ellipsis of a shortened title is cut as well.
        QCOMPARE(bySnippet->title, QStringLiteral("Jane Doe - Sales"));
    }

    void noProfileIsChosenForNamesakesOrOtherCompanies_data()
    {
        QTest::addColumn<QList<WebResult>>("results");
        // Both fit equally well, so none is chosen: a missing link is better than one to the wrong
        // person.
        QTest::newRow("two namesakes at the company")
            << QList<WebResult>{result("Jane Doe - Acme", "https://www.linkedin.com/in/jane-1"),
                                result("Jane Doe - Acme", "https://www.linkedin.com/in/jane-2")};
        QTest::newRow("another company") << QList<WebResult>{result("Jane Doe - Globex", "https://www.linkedin.com/in/jd")};
        QTest::newRow("another person") << QList<WebResult>{result("John Doe - Acme", "https://www.linkedin.com/in/jd")};
        QTest::newRow("not a profile") << QList<WebResult>{result("Jane Doe - Acme", "https://www.linkedin.com/posts/jd")};
        // The word "at" is compared with case. "At Acme we sell" opens a sentence and does not say
        // that this person works there, while "Director at Acme" above does.
        QTest::newRow("capital At in the snippet")
            << QList<WebResult>{result("Jane Doe - Sales", "https://www.linkedin.com/in/jd", "At Acme we sell")};
    }
    void noProfileIsChosenForNamesakesOrOtherCompanies()
    {
        QFETCH(QList<WebResult>, results);
        QVERIFY(!LinkMatch::linkedIn(results, "Jane Doe", "Acme"));
    }

    void investorSitesNeedTheCompanysLabelAndAnInvestorSign_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("company");
        QTest::addColumn<bool>("investor");
        // The company's words may be joined by a hyphen in the label, as here, or run together, as
        // in the next row.
        QTest::newRow("investors host") << "https://investors.acme-robotics.com/news" << "Acme Robotics, Inc." << true;
        QTest::newRow("ir host, any path") << "https://ir.acmerobotics.com/" << "Acme Robotics, Inc." << true;
        // A www host says nothing about investors, so the path has to, and its case does not
        // matter.
        QTest::newRow("www host, investor path") << "https://www.acmerobotics.com/Investor-Relations" << "Acme Robotics" << true;
        QTest::newRow("www host, other path") << "https://www.acmerobotics.com/products" << "Acme Robotics" << false;
        // The company's label is a subdomain of the hosting service here. The path /home gives no
        // sign, so the host alone has to be enough.
        QTest::newRow("hosting service") << "https://acmerobotics.q4ir.com/home" << "Acme Robotics" << true;
        QTest::newRow("another company's label") << "https://investors.globex.com/" << "Acme Robotics" << false;
        // With no words there is no label to compare, and this must count as no match even on an
        // investors host.
        QTest::newRow("no company words") << "https://investors.acme.com/" << "" << false;
        QTest::newRow("no url") << "investors acme" << "Acme" << false;
    }
    void investorSitesNeedTheCompanysLabelAndAnInvestorSign()
    {
        QFETCH(QString, url);
        QFETCH(QString, company);
        QFETCH(bool, investor);
        QCOMPARE(LinkMatch::isInvestorRelations(url, company), investor);
    }

    void newsIsAboutATopicWhenItHoldsOneOfItsTellingWords_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("about");
        // Q3 is too short and the other two words are noise, so no telling word is left. The topic
        // then rules nothing out and any title passes.
        QTest::newRow("only noise and short words") << "Q3 news update" << "Anything at all" << true;
        // One telling word is enough: results is in the title and quarterly is not.
        QTest::newRow("keyword in title") << "quarterly results" << "Acme's results beat" << true;
        QTest::newRow("keyword missing") << "quarterly results" << "Acme opens an office" << false;
        QTest::newRow("folded keyword") << "R\u00E9sum\u00E9 launch" << "RESUME tool" << true;
    }
    void newsIsAboutATopicWhenItHoldsOneOfItsTellingWords()
    {
        QFETCH(QString, topic);
        QFETCH(QString, title);
        QFETCH(bool, about);
        // Address and snippet are empty, so the title alone decides.
        QCOMPARE(LinkMatch::about(result(title, QString()), topic), about);
    }

    void anEntityIsInTheNoteOnlyWhenItsWordsAre_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("quote");
        QTest::addColumn<bool>("inNote");
        // A null string stands for a field that was not given. The helper given turns it into
        // nullopt.
        const QString none;
        QTest::newRow("person by folded name") << "person" << "jos\u00E9 diaz" << none << none << none << true;
        QTest::newRow("person not there") << "person" << "Mary Major" << none << none << none << false;
        // The name is not in the note, but the quoted words are, and that is enough.
        QTest::newRow("quote found") << "person" << "Mary Major" << none << none << "signed the MSA" << true;
        // The name is in the note, but a press entity goes by its company and has none here.
        QTest::newRow("press without company") << "press" << "Jos\u00E9 Diaz" << none << none << none << false;
        QTest::newRow("press, company and topic") << "press" << none << "Acme" << "funding round" << none << true;
        // The company is in the note. A topic that was given must be found as well.
        QTest::newRow("press, topic not there") << "press" << none << "Acme" << "layoffs" << none << false;
    }
    void anEntityIsInTheNoteOnlyWhenItsWordsAre()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, company);
        QFETCH(QString, topic);
        QFETCH(QString, quote);
        QFETCH(bool, inNote);
        // The test is isNull and not isEmpty, so an empty string would still count as given.
        const auto given = [](const QString &s) { return s.isNull() ? std::nullopt : std::optional(s); };
        const LinkEntity entity{kind, given(name), given(company), given(topic), given(quote)};
        const QString body = QStringLiteral("Call with Jos\u00E9 Diaz of ACME about the funding round; he signed the MSA.");
        QCOMPARE(LinkMatch::inNote(entity, body), inNote);
    }

    void regularExpressionsGiveEveryGroupAndNothingForABadPattern()
    {
        // A pattern that does not compile gives no match, the same answer as a pattern that finds
        // nothing.
        QVERIFY(!Rx::first(QStringLiteral("(unclosed"), QStringLiteral("unclosed")));
        QVERIFY(Rx::all(QStringLiteral("(unclosed"), QStringLiteral("unclosed")).isEmpty());
        const QList<QStringList> matches = Rx::all(QStringLiteral("(a)|(b)"), QStringLiteral("xa"));
        // The list holds the whole match, then every group. Group 2 took no part but keeps its
        // place as an empty string, so a caller can go by group number.
        QCOMPARE(matches, (QList<QStringList>{{"a", "a", ""}}));
        // The third argument turns case off. The result is the text as found, acme, and not the
        // pattern's spelling.
        QCOMPARE(Rx::first(QStringLiteral("ACME"), QStringLiteral("acme"), true).value_or(QStringList()), QStringList{"acme"});
        QVERIFY(!Rx::first(QStringLiteral("ACME"), QStringLiteral("acme")));
    }
};

// The matching is plain text work, so the test runs without a GUI application. The .moc include is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLinkMatch)
#include "tst_linkmatch.moc"
