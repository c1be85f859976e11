// What differs per research kind: the sections a reply must carry, the twelve system prompts as they are sent,
// and the guess of a subject's kind from its text, its line and the library's company names.
#include "AI/Research/ResearchKindRules.h"
#include "AI/Research/ResearchReport.h"

#include <QtTest>

namespace {

// Follows the opening sentence directly. Its closing newline puts the guidance on a line of its
// own.
const QString kSearchYourself =
    QStringLiteral("Search the web and read the pages you cite; never answer from memory alone, and never invent "
                   "figures, names or links. If you cannot search the web, reply with exactly: NO_WEB_ACCESS\n");
// Takes the place of kSearchYourself when results are handed over. It has no NO_WEB_ACCESS answer,
// since the model isn't asked to search.
const QString kOnlyTheResults =
    QStringLiteral("Use only the web results you are given; cite their URLs. Never invent figures, names or links; "
                   "if the results don't cover something, say so.\n");
// Starts with the newline that ends the guidance, which carries none itself, and ends with one so
// that the headings can follow directly.
const QString kStructure =
    QStringLiteral("\nReply in Markdown with exactly this structure and nothing before or after it:\n"
                   "## Research: <the subject>\n");
// Starts with the newline that ends the last heading. Sources is added here for each kind, so the
// headings in kindTexts() stop before it.
const QString kSourcesBlock =
    QStringLiteral("\n### Sources\n- [Page title](https://\u2026) \u2014 what it supports\n"
                   "_Researched on <the date you are given>._\nKeep each section short.");

// The company prompt for a model that searches by itself is held whole, since it can't be put
// together from the shared pieces: it speaks of companies and topics, and has hints in brackets
// under single headings.
const QString kCompanyInstructions = QStringLiteral(
    "You research companies and topics on the web for the user's notes. Search the web and read the pages you cite; "
    "never answer from memory alone, and never invent figures, names or links. If you cannot search the web, reply "
    "with exactly: NO_WEB_ACCESS\n"
    "Otherwise reply in Markdown with exactly this structure and nothing before or after it:\n"
    "## Research: <name of the company or topic>\n"
    "### Overview\n"
    "### What they do\n"
    "### Size and revenue\n"
    "(headcount, revenue and year, if public; say \"Not public\" otherwise)\n"
    "### Leadership\n"
    "### Recent news\n"
    "(dated items, newest first)\n"
    "### Security posture and tech-stack signals\n"
    "(breaches, certifications, security leadership, vendors and technologies they're known to use)\n"
    "### Relevance and suggested talking points\n"
    "(why this matters for the user's notes, and what to raise)\n"
    "### Sources\n"
    "- [Page title](https://\u2026) \u2014 what it supports\n"
    "_Researched on <the date you are given>._\n"
    "Keep each section short.");

// The parts in which one kind's prompts differ from another's. The opening ends in a space, while
// guidance and headings end without a newline, because the shared blocks around them bring their
// own. The name only labels the test rows.
struct KindText {
    ResearchKind kind;
    const char *name;
    QString opening;
    QString guidance;
    QString headings;
};

// The texts are compared character by character with what systemPrompt returns, spelling included,
// so a wording can only change here together with the rules. The company's opening serves only the
// prompt with web results, as its other prompt is kCompanyInstructions.
QList<KindText> kindTexts()
{
    return {
        {ResearchKind::company, "company", QStringLiteral("You research companys for the user's notes. "), QString(),
         QStringLiteral("### Overview\n### What they do\n### Size and revenue\n### Leadership\n### Recent news\n"
                        "### Security posture and tech-stack signals\n### Relevance and suggested talking points")},
        {ResearchKind::person, "person", QStringLiteral("You research persons for the user's notes. "),
         QStringLiteral("Public professional information only: role, employer, career background, public talks, posts "
                        "and press. Never include home address, family, health, age, contact details or anything "
                        "private. If the name is ambiguous, say which person you found and why."),
         QStringLiteral("### Overview\n### Current role\n### Background\n### Recent public activity\n"
                        "### Relevance and suggested talking points")},
        {ResearchKind::topic, "topic", QStringLiteral("You research topic or terms for the user's notes. "),
         QStringLiteral("Explain the topic, term, regulation, framework or product plainly. Under Who it applies to, "
                        "say who it affects or who uses it."),
         QStringLiteral("### Overview\n### Key points\n### Who it applies to\n### Recent developments\n"
                        "### Relevance to your notes")},
        {ResearchKind::competitor, "competitor", QStringLiteral("You research competitors for the user's notes. "),
         QStringLiteral("Describe what they do and how they compare with the company in the user's notes. Give the "
                        "pricing model only if it's public; otherwise say \"Not public\"."),
         QStringLiteral("### Overview\n### What they do\n### How they compare\n### Pricing model\n"
                        "### Strengths and weaknesses\n### Relevance and suggested talking points")},
        {ResearchKind::claim, "claim", QStringLiteral("You research claim checks for the user's notes. "),
         QStringLiteral("Check the claim. Start Verdict with exactly one of: Confirmed, Partly true, Not supported, "
                        "Incorrect \u2014 then one sentence. Under Correction, give the accurate statement, or \"None "
                        "needed\". Cite the sources that settle it."),
         QStringLiteral("### Verdict\n### What the sources say\n### Correction")},
        {ResearchKind::place, "place", QStringLiteral("You research place or logisticss for the user's notes. "),
         QStringLiteral("Give practical options with addresses, opening hours and how to book (phone, website or "
                        "booking service). Say when hours may have changed."),
         QStringLiteral("### Overview\n### Options\n### Hours\n### How to book\n### Getting there")},
    };
}

} // namespace

class TestResearchKindRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachKindAsksForItsOwnSectionsEndingInSources_data()
    {
        QTest::addColumn<ResearchKind>("kind");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("company") << ResearchKind::company
                                 << QStringList{"Overview", "What they do", "Size and revenue", "Leadership",
                                                "Recent news", "Security posture and tech-stack signals",
                                                "Relevance and suggested talking points", "Sources"};
        QTest::newRow("person") << ResearchKind::person
                                << QStringList{"Overview", "Current role", "Background", "Recent public activity",
                                               "Relevance and suggested talking points", "Sources"};
        QTest::newRow("topic") << ResearchKind::topic
                               << QStringList{"Overview", "Key points", "Who it applies to", "Recent developments",
                                              "Relevance to your notes", "Sources"};
        QTest::newRow("competitor") << ResearchKind::competitor
                                    << QStringList{"Overview", "What they do", "How they compare", "Pricing model",
                                                   "Strengths and weaknesses", "Relevance and suggested talking points",
                                                   "Sources"};
        QTest::newRow("claim") << ResearchKind::claim
                               << QStringList{"Verdict", "What the sources say", "Correction", "Sources"};
        QTest::newRow("place") << ResearchKind::place
                               << QStringList{"Overview", "Options", "Hours", "How to book", "Getting there", "Sources"};
    }
    void eachKindAsksForItsOwnSectionsEndingInSources()
    {
        QFETCH(ResearchKind, kind);
        QFETCH(QStringList, sections);
        // Lists are compared in order, so a section that moves fails just like one that is
        // missing.
        QCOMPARE(ResearchKindRules::sections(kind), sections);
    }

    void theTwelveSystemPromptsAreSentByteForByte_data()
    {
        QTest::addColumn<ResearchKind>("kind");
        QTest::addColumn<bool>("webResults");
        QTest::addColumn<QString>("prompt");
        // With web results the company's headings carry no hints, so the same advice follows as
        // one bracketed paragraph after the Sources block. The other kinds have no such tail.
        const QString companyTail =
            QStringLiteral("\n(Size and revenue: headcount, revenue and year, if public; say \"Not public\" otherwise. "
                           "Recent news: dated items, newest first. Security posture and tech-stack signals: breaches, "
                           "certifications, security leadership, known vendors and technologies.)");
        // Six kinds with two rows each make the twelve prompts. A new kind needs an entry in
        // kindTexts() to be covered here.
        for (const KindText &text : kindTexts()) {
            const QString tail = text.kind == ResearchKind::company ? companyTail : QString();
            // Order of the pieces: opening, rule on searching, guidance, structure, headings,
            // sources. Only the company leaves this pattern and takes its prompt whole.
            const QString searching = text.kind == ResearchKind::company
                                          ? kCompanyInstructions
                                          : text.opening + kSearchYourself + text.guidance + kStructure + text.headings +
                                                kSourcesBlock;
            QTest::addRow("%s searching itself", text.name) << text.kind << false << searching;
            QTest::addRow("%s with web results", text.name)
                << text.kind << true
                << text.opening + kOnlyTheResults + text.guidance + kStructure + text.headings + kSourcesBlock + tail;
        }
    }
    void theTwelveSystemPromptsAreSentByteForByte()
    {
        QFETCH(ResearchKind, kind);
        QFETCH(bool, webResults);
        QFETCH(QString, prompt);
        QCOMPARE(ResearchKindRules::systemPrompt(kind, webResults), prompt);
        // The text is also compared as UTF-8, where the dash and the ellipsis of the Sources block
        // take three bytes each.
        QCOMPARE(ResearchKindRules::systemPrompt(kind, webResults).toUtf8(), prompt.toUtf8());
    }

    void theCompanyPromptWithResultsLeavesABlankLineWhereGuidanceWouldStand()
    {
        const QString prompt = ResearchKindRules::systemPrompt(ResearchKind::company, true);
        // "say so." ends with a newline, the company's guidance is empty and kStructure starts
        // with a newline, so two newlines meet and leave the blank line.
        QVERIFY(prompt.contains(QStringLiteral("say so.\n\nReply in Markdown")));
        QVERIFY(prompt.endsWith(QStringLiteral("known vendors and technologies.)")));
        // The same company prompt can be had from ResearchReport::systemPrompt(), and this check
        // keeps the two from drifting apart.
        QCOMPARE(ResearchKindRules::systemPrompt(ResearchKind::company, false), ResearchReport::systemPrompt());
    }

    void aSubjectsKindIsGuessedFromItsWordsItsLineAndTheLibrarysCompanies_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QSet<QString>>("companies");
        QTest::addColumn<ResearchKind>("kind");
        const QSet<QString> none;
        // Place cues are found anywhere in the text, not just as whole words. Without that, a
        // single capitalised word would be a company, as "McKinsey" is further down.
        QTest::newRow("a cue inside a word: Barclays") << "Barclays" << "" << none << ResearchKind::place;
        QTest::newRow("hours") << "opening hours of the museum" << "" << none << ResearchKind::place;
        QTest::newRow("near") << "Sushi near the office" << "" << none << ResearchKind::place;
        QTest::newRow("caf\u00e9 with its accent") << "Caf\u00e9 Central" << "" << none << ResearchKind::place;
        QTest::newRow("a street address") << "Meet at 221 Baker Street" << "" << none << ResearchKind::place;
        // Six words, a verb and a figure make a claim. The next row swaps "sales" for "revenue"
        // and becomes a place, which shows that the place cues are tried before the test for a
        // claim.
        QTest::newRow("claim with a figure") << "Acme grew sales 40% last year" << "" << none << ResearchKind::claim;
        QTest::newRow("revenue holds the cue venue") << "Acme grew revenue 40% last year" << "" << none
                                                     << ResearchKind::place;
        // Seven words and a verb aren't enough for a claim: there must also be a figure or a final
        // full stop. The next row differs only by that full stop.
        QTest::newRow("a verb but no figure nor full stop") << "Acme is a great partner to us" << "" << none
                                                           << ResearchKind::topic;
        QTest::newRow("a verb and a final full stop") << "Acme is a great partner to us." << "" << none
                                                     << ResearchKind::claim;
        // It has a verb and a figure but only three words, so it never counts as a claim and goes
        // on to the tests for short subjects, which make it a company.
        QTest::newRow("a claim needs five words") << "Acme raised $5M" << "" << none << ResearchKind::company;
        QTest::newRow("a claim naming its source")
            << "Globex says Acme has 500 staff" << "" << none << ResearchKind::claim;
        QTest::newRow("vs in the subject") << "Acme vs Globex" << "" << none << ResearchKind::competitor;
        // The subject "Globex" holds no cue of its own; the word "rival" in the line it stands on
        // decides. The other rows leave the line empty.
        QTest::newRow("a competitor cue in the line")
            << "Globex" << "Globex is our main rival in the north" << none << ResearchKind::competitor;
        // The library's names are matched without regard to case. With no library the same
        // lower-case text is a topic, as the last row of the next table shows.
        QTest::newRow("a section of the library, in any case") << "acme robotics" << ""
                                                               << QSet<QString>{"Acme Robotics"} << ResearchKind::company;
        QTest::newRow("a company ending") << "Acme Corp" << "" << none << ResearchKind::company;
        // An acronym has to be recognised before the rule for capitalised words, which would make
        // a company of it.
        QTest::newRow("an acronym") << "GDPR" << "" << none << ResearchKind::topic;
        QTest::newRow("an acronym with a number") << "ISO 27001" << "" << none << ResearchKind::topic;
        QTest::newRow("a known standard's name") << "SOC 2 Type II" << "" << none << ResearchKind::topic;
        QTest::newRow("a topic ending") << "NIST cybersecurity framework" << "" << none << ResearchKind::topic;
        // Two words that each start with a capital and go on in lower case read as a person. The
        // rows after it mark the edges of that pattern.
        QTest::newRow("a name") << "Jane Doe" << "" << none << ResearchKind::person;
        QTest::newRow("a short name") << "Jo Li" << "" << none << ResearchKind::person;
        QTest::newRow("a title with its full stop") << "Dr. Smith" << "" << none << ResearchKind::person;
        // A single letter doesn't count as a word of a name, so the pattern fails. What is left is
        // a short subject with capitals, and that is a company.
        QTest::newRow("an initial is no name word") << "J Doe" << "" << none << ResearchKind::company;
        QTest::newRow("a capital after a hyphen") << "Anne-Marie Smith" << "" << none << ResearchKind::company;
        // Without any capital, neither the test for a name nor the one for a company applies, and
        // the guess falls back to topic.
        QTest::newRow("a name in lower case") << "jane doe" << "" << none << ResearchKind::topic;
        QTest::newRow("one capitalised word") << "McKinsey" << "" << none << ResearchKind::company;
        // Two capitalised words could pass for a person, so the company endings have to be tried
        // first.
        QTest::newRow("a company ending before the name test") << "McKinsey Partners" << "" << none
                                                               << ResearchKind::company;
        // White space at either end is dropped before the words are looked at; otherwise the
        // newline would belong to the last word.
        QTest::newRow("white space around a name") << "  Jane Doe\n" << "" << none << ResearchKind::person;
        QTest::newRow("an accented name") << "\u00c9lodie Dupr\u00e9" << "" << none << ResearchKind::person;
        // Here the accent is a code point of its own after the plain letter, where the row above
        // has one code point for both. The two spellings look alike and must give the same kind.
        QTest::newRow("an accented name in combining marks")
            << "E\u0301lodie Dupre\u0301" << "" << none << ResearchKind::person;
        // With nothing to judge by, the guess is topic. White space alone comes to the same once
        // it is trimmed.
        QTest::newRow("an empty subject") << "" << "" << none << ResearchKind::topic;
        QTest::newRow("only white space") << " \t\n" << "" << none << ResearchKind::topic;
        // Five words, with no figure and no closing full stop, are too long for a name or a
        // company, so the capital at the start doesn't count.
        QTest::newRow("more than three words") << "Quarterly planning for the team" << "" << none
                                               << ResearchKind::topic;
    }
    void aSubjectsKindIsGuessedFromItsWordsItsLineAndTheLibrarysCompanies()
    {
        QFETCH(QString, subject);
        QFETCH(QString, line);
        QFETCH(QSet<QString>, companies);
        QFETCH(ResearchKind, kind);
        QCOMPARE(ResearchKindRules::guess(subject, line, companies), kind);
    }

    // A company the library doesn't know yet, written like a name, must not be researched as a person: its
    // report would be asked for a person's sections and could not be written.
    void anUnknownCapitalisedNameWithAWordOfBusinessIsACompany_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<ResearchKind>("kind");
        QTest::newRow("robotics") << "Acme Robotics" << ResearchKind::company;
        QTest::newRow("industries") << "Stark Industries" << ResearchKind::company;
        // The business word counts wherever it stands among the words, not only at the end.
        QTest::newRow("labs before a region") << "Acme Labs Europe" << ResearchKind::company;
        // The full stop after "Inc" is part of the word as typed and must not hide it. The next
        // row checks the same for a comma.
        QTest::newRow("inc with its full stop, not last") << "Initech Inc. Berlin" << ResearchKind::company;
        QTest::newRow("inc before a comma") << "Initech Inc, Berlin" << ResearchKind::company;
        QTest::newRow("solutions in three words") << "Blue Harbor Solutions" << ResearchKind::company;
        QTest::newRow("therapeutics") << "Vertex Therapeutics" << ResearchKind::company;
        QTest::newRow("a person stays a person") << "Grace Hopper" << ResearchKind::person;
        QTest::newRow("a person with three names") << "Mary Ann Evans" << ResearchKind::person;
        // Business words must match as whole words, unlike the place cues, which also count inside
        // a longer one. Matching inside words here would turn surnames into companies.
        QTest::newRow("a business word inside a surname") << "Jane Robinsonics" << ResearchKind::person;
        // A business word alone isn't enough: the subject must also be written with capitals.
        QTest::newRow("a business word in lower case is still no name") << "acme robotics" << ResearchKind::topic;
    }
    void anUnknownCapitalisedNameWithAWordOfBusinessIsACompany()
    {
        QFETCH(QString, subject);
        QFETCH(ResearchKind, kind);
        // The line is empty and no company is known, so only the words of the subject can decide.
        QCOMPARE(ResearchKindRules::guess(subject, QString(), {}), kind);
    }
};

QTEST_GUILESS_MAIN(TestResearchKindRules)
#include "tst_researchkindrules.moc"
