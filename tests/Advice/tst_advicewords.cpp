/*
 * Checks the rules that read words, lines, owners, dates and names from a page and compare
 * findings with each other. The first tests pin the word tables and the normal forms of text; the
 * later ones cover rules that give their answer as a line, a name or a yes or no. Most are driven
 * by tables in which an empty optional stands for "none", both as input and as expected result.
 * The rules are called as plain functions, except PageLines, which prepares a page once and then
 * answers for many findings.
 */
#include "Advice/AdviceRules.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <QtTest>

using Opt = std::optional<QString>;
// Lets an optional string be stored as a test data column. The rows must spell out Opt(...), since
// a bare literal would be added as a QString and not fit the column.
Q_DECLARE_METATYPE(Opt)

namespace {
// A QSet has no fixed order, so its words are sorted before they are compared with a list.
QStringList sorted(const QSet<QString> &set)
{
    QStringList out(set.cbegin(), set.cend());
    out.sort();
    return out;
}
} // namespace

class TestAdviceWords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theWordTablesHoldTheirWords()
    {
        // The sizes pin the tables: whoever adds or removes a word has to change the number here
        // as well.
        QCOMPARE(AdviceRules::stopWords().size(), 99);
        QCOMPARE(AdviceRules::placeholders().size(), 47);
        QVERIFY(AdviceRules::placeholders().contains(QString()));
        // The note-type rules' 40 words and 87 of these, "call", "demo", "follow" and "success" in both.
        QVERIFY(AdviceRules::notNameWords().contains("takeaways"));
        QVERIFY(AdviceRules::notNameWords().contains("sept"));
        // "may" is left out on purpose of the check, as it is also a first name: people() below
        // must still find "May Chen".
        QVERIFY(!AdviceRules::notNameWords().contains("may"));
        // Words in both lists count once in the set, which makes 123.
        QCOMPARE(AdviceRules::notNameWords().size(), 40 + 87 - 4);
    }

    void wordsLinesAndPlainFormsAreCutAsTheRulesSay()
    {
        // Letters become lower case, each run of other signs becomes one space, and the ends are
        // trimmed.
        QCOMPARE(AdviceRules::normalized("  Next-Steps: Q3!! "), QString("next steps q3"));
        // Only ASCII letters and digits survive, so the accented letter is lost and the word ends
        // before it.
        QCOMPARE(AdviceRules::normalized("Café"), QString("caf"));
        QCOMPARE(AdviceRules::normalized(""), QString());
        // "Q3", "2025", "meeting" and "with" are dropped. "plan" and "plans" both stay, because
        // words are not reduced to stems here.
        QCOMPARE(sorted(AdviceRules::words("Q3 plan: plans, 2025, meeting with Acme")), (QStringList{"acme", "plan", "plans"}));
        // Characters, not code units: "é" written as e and a combining accent is one letter of "café".
        QCOMPARE(sorted(AdviceRules::words(u"cafe\u0301 Über straße"_qs)), (QStringList{u"cafe\u0301"_qs, "straße", "über"}));
        QCOMPARE(AdviceRules::lines("a\n\n  b  \n"), (QStringList{"a", "b"}));
        // Windows line ends leave no stray carriage return, and a line holding only a tab counts
        // as blank.
        QCOMPARE(AdviceRules::lines("a\r\n\t\r\nb\r\n"), (QStringList{"a", "b"}));
        QCOMPARE(AdviceRules::plain("- [ ] Send deck"), QString("Send deck"));
        QCOMPARE(AdviceRules::plain("- [x] Send deck"), QString("Send deck"));
        QCOMPARE(AdviceRules::plain("12) Budget"), QString("Budget"));
        QCOMPARE(AdviceRules::plain("## Risks"), QString("Risks"));
        QCOMPARE(AdviceRules::plain("• item"), QString("item"));
        // A marker with nothing after it leaves an empty text, not the marker.
        QCOMPARE(AdviceRules::plain("#"), QString());
    }

    // The hand-written marker removal reads a line as the line-marker pattern does.
    void plainReadsTheLineMarkerAsItsPatternDoes_data()
    {
        QTest::addColumn<QString>("line");
        // The rows lean on the edges: markers without a blank after them, a no-break space, a line
        // separator, and digits that are not ASCII. A new row needs only its line, since the
        // expected text is worked out from the pattern.
        for (const char *line : {"# h", "###x", "- [ ] a", "- [x]a", "- [y] a", "-[ ] a", "* a", "\u2022a", "+\u00a0a", "12) a",
                                 "\u0661\u0662. a", "3.", "3 a", "x", "", "  - a", "-\u2028a", "- [X]", "#", "--- a", "1.2 b"})
            QTest::newRow(line) << QString::fromUtf8(line);
    }

    void plainReadsTheLineMarkerAsItsPatternDoes()
    {
        QFETCH(QString, line);
        // The pattern is the reference. For "- [y] a" the checkbox branch fails and only the dash
        // is taken, leaving "[y] a"; "1.2 b" gives "2 b". In "  - a" the marker is not at the
        // start, so only the indentation is trimmed and the dash stays.
        QCOMPARE(AdviceRules::plain(line),
                 TextUnits::trimWhitespace(IcuRegex::removed(line, QStringLiteral(R"(^(#+|- \[[ xX]\]|[-*•+]|\d+[.)])\s*)"))));
    }

    void aFindingsSourceIsTheLineItQuotesOrSharesWordsWith_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Opt>("quote");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Opt>("line");
        const QString body = "# Acme call\n- Budget approved for Q3 rollout\nPricing review with procurement next month\n"
                             "  Anna to send the revised proposal  \n";
        // Case and typographic quotation marks do not stand in the way of a match.
        QTest::newRow("quote inside a line") << "x" << Opt("“budget APPROVED”") << body << Opt("- Budget approved for Q3 rollout");
        // Here the quote is longer than either line; the first line it covers is the answer.
        QTest::newRow("quote that joins two lines")
            << "x" << Opt("Budget approved for Q3 rollout. Pricing review with procurement next month") << body
            << Opt("- Budget approved for Q3 rollout");
        // "Q3" does stand in the budget line, but so short a quote proves little, so the shared
        // words of the text decide.
        QTest::newRow("a two-character quote is ignored") << "revised proposal" << Opt("Q3") << body
                                                          << Opt("Anna to send the revised proposal");
        // Such a quote is empty in normal form, and an empty text lies within every line. Unless
        // it is ignored, the first line would always win.
        QTest::newRow("a quote of punctuation names no line") << "revised proposal" << Opt("...") << body
                                                              << Opt("Anna to send the revised proposal");
        QTest::newRow("few words need one in common") << "procurement" << Opt() << body
                                                      << Opt("Pricing review with procurement next month");
        // Only "procurement" is shared: "approval" does not equal the "approved" of the budget
        // line, so one word in four is not enough.
        QTest::newRow("more words need two in common") << "procurement approval deadline unclear" << Opt() << body << Opt();
        QTest::newRow("two in common is enough") << "procurement pricing deadline unclear" << Opt() << body
                                                 << Opt("Pricing review with procurement next month");
        QTest::newRow("the first of equal lines") << "acme" << Opt() << "Acme one\nAcme two" << Opt("Acme one");
        QTest::newRow("no words") << "the" << Opt() << body << Opt();
        QTest::newRow("no lines") << "budget" << Opt("budget") << "\n  \n" << Opt();
    }

    void aFindingsSourceIsTheLineItQuotesOrSharesWordsWith()
    {
        QFETCH(QString, text);
        QFETCH(Opt, quote);
        QFETCH(QString, body);
        QFETCH(Opt, line);
        QCOMPARE(AdviceRules::source(text, quote, body), line);
        // Prepared once for many findings, the answer is the same.
        const AdviceRules::PageLines page(body);
        // Asked twice, so that an answer which changed the prepared page would show up in the
        // second call.
        QCOMPARE(page.source(text, quote), line);
        QCOMPARE(page.source(text, quote), line);
    }

    void taskLinesNameTheirOwners()
    {
        // Headings and questions are no tasks even when they begin with a task verb. A ticked box
        // alone is not enough either: "Send contract" is listed, "Lunch was fine" is not.
        const QString body = "# Send\nSend the deck?\n- [ ] call Bob\nSend the deck\nNext steps: Anna to book the room\n"
                             "Follow-up with legal\n- [x] Send contract\n- [x] Lunch was fine\nBob said hi";
        QCOMPARE(AdviceRules::taskLines(body), (QStringList{"- [ ] call Bob", "Send the deck", "Next steps: Anna to book the room",
                                                            "Follow-up with legal", "- [x] Send contract"}));
        // The label before the colon is skipped, so "Next steps" is not taken for the owner.
        QCOMPARE(AdviceRules::owner("Next steps: Anna will send the deck"), Opt("Anna"));
        QCOMPARE(AdviceRules::owner("Bob Lee to book"), Opt("Bob Lee"));
        // A weekday stands where a name would, but is not accepted as one.
        QCOMPARE(AdviceRules::owner("Friday to ship"), Opt());
        QCOMPARE(AdviceRules::owner("Monday to send invoices"), Opt());
        // Nobody is named ahead of the verb here, and of the two names in the line the last is
        // taken.
        QCOMPARE(AdviceRules::owner("Send the deck to Jane Doe and Anna Lopez"), Opt("Anna Lopez"));
    }

    void ownersAndDatesAreKeptOnlyAsThePageWritesThem_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Opt>("value");
        QTest::addColumn<Opt>("line");
        QTest::addColumn<Opt>("result");
        // A placeholder gives no owner even though the line names one. Only an overlong value, as
        // in the wordy rows below, falls back to the line.
        QTest::newRow("owner placeholder") << "owner" << Opt("TBD") << Opt("Bob Lee to book the room") << Opt();
        QTest::newRow("owner with a role") << "owner" << Opt("Anna (PM)") << Opt() << Opt("Anna");
        QTest::newRow("owner with a label") << "owner" << Opt("Bob: sales") << Opt() << Opt("Bob");
        QTest::newRow("owner with a dash") << "owner" << Opt(u"Bob Lee \u2014 sales"_qs) << Opt() << Opt("Bob Lee");
        QTest::newRow("owner too wordy") << "owner" << Opt("the platform team lead and her manager")
                                         << Opt("Bob Lee to book the room") << Opt("Bob Lee");
        QTest::newRow("owner too wordy, no line") << "owner" << Opt("the platform team lead and her manager") << Opt() << Opt();
        // Both this value and the next are a single word, so length alone decides: 40 characters
        // pass, 41 do not.
        QTest::newRow("owner of 40 characters") << "owner" << Opt(QString(40, u'a')) << Opt() << Opt(QString(40, u'a'));
        QTest::newRow("owner of 41 characters") << "owner" << Opt(QString(41, u'a')) << Opt() << Opt();
        // Of the two dates in the value only the weekday is in the line, so the other is dropped.
        QTest::newRow("due keeps what the line writes") << "due" << Opt("Friday, March 14") << Opt("Send the deck by Friday")
                                                        << Opt("Friday");
        // The comparison ignores case, and the result keeps the spelling of the value rather than
        // that of the line.
        QTest::newRow("due loses its preposition") << "due" << Opt("by EOD") << Opt("wrap up eod") << Opt("EOD");
        // No date phrase is recognised, so there is nothing to check against the line and the
        // value stays as it is.
        QTest::newRow("due without a date phrase") << "due" << Opt("end of month") << Opt("Send it") << Opt("end of month");
        // With no line to compare, the value is returned whole, preposition included.
        QTest::newRow("due without a line") << "due" << Opt("by next week") << Opt() << Opt("by next week");
        QTest::newRow("due none of which is written") << "due" << Opt("March 14") << Opt("Send it") << Opt();
        QTest::newRow("due placeholder") << "due" << Opt("n/a") << Opt("Send it Friday") << Opt();
    }

    void ownersAndDatesAreKeptOnlyAsThePageWritesThem()
    {
        QFETCH(QString, kind);
        QFETCH(Opt, value);
        QFETCH(Opt, line);
        QFETCH(Opt, result);
        // Any kind other than "owner" is tested as a due date.
        QCOMPARE(kind == "owner" ? AdviceRules::ownerName(value, line) : AdviceRules::dueAsWritten(value, line), result);
    }

    void peopleAreCapitalisedNamePairsOutsideHeadings()
    {
        QCOMPARE(AdviceRules::people("Met Anna Lopez and Bob Smith\n  # Jane Doe"), (QStringList{"Anna Lopez", "Bob Smith"}));
        // Pairs may overlap: the second word ends one name and begins the next.
        QCOMPARE(AdviceRules::people("Anna Maria Lopez"), (QStringList{"Anna Maria", "Maria Lopez"}));
        // Only ASCII capitals followed by ASCII lower case make a name here.
        QCOMPARE(AdviceRules::people(u"Mary McKay and Jos\u00e9 Diaz, ANNA LOPEZ"_qs), QStringList{});
        QCOMPARE(AdviceRules::people("Next Steps, Friday Review, May Chen"), QStringList{"May Chen"});
    }

    void placeholderValuesReadAsNone_data()
    {
        QTest::addColumn<Opt>("value");
        QTest::addColumn<Opt>("result");
        QTest::newRow("absent") << Opt() << Opt();
        QTest::newRow("quoted n/a with spaces") << Opt("  'n/a'  ") << Opt();
        QTest::newRow("TBD in parentheses") << Opt("(TBD)") << Opt();
        QTest::newRow("empty") << Opt("") << Opt();
        QTest::newRow("em dash") << Opt(u"\u2014"_qs) << Opt();
        QTest::newRow("parentheses unwrap") << Opt(" ( Anna )") << Opt("Anna");
        // Only parentheses with none inside them are unwrapped.
        QTest::newRow("inner parentheses stop") << Opt("((x))") << Opt("((x))");
        // The value starts and ends with parentheses that do not belong together; stripping them
        // would leave "a) or (b".
        QTest::newRow("two groups stay") << Opt("(a) or (b)") << Opt("(a) or (b)");
        QTest::newRow("case kept") << Opt("\n\"Anna\" ") << Opt("Anna");
        // Case is ignored when looking up a placeholder but, as the row above shows, kept in the
        // result.
        QTest::newRow("placeholder in capitals") << Opt("Not Yet Assigned") << Opt();
    }

    void placeholderValuesReadAsNone()
    {
        QFETCH(Opt, value);
        QFETCH(Opt, result);
        QCOMPARE(AdviceRules::field(value), result);
    }

    void findingsAndItemNamesAreTheSameOnlyInSubstance_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("same point, other words") << "finding" << "Send deck to Acme by Friday" << "Send the deck to Acme on Friday" << true;
        QTest::newRow("other company") << "finding" << "Send deck to Acme" << "Send deck to Globex" << false;
        // All the other words agree, so a differing number must be enough to keep two findings
        // apart.
        QTest::newRow("other number") << "finding" << "Budget approved for Q3 rollout" << "Budget approved for Q4 rollout" << false;
        QTest::newRow("other leading owner") << "finding" << "Anna to send the pricing deck" << "Bob to send the pricing deck" << false;
        QTest::newRow("other date word") << "finding" << "pricing deck due tomorrow" << "pricing deck due today" << false;
        // Equal normal forms settle it before any stems are needed.
        QTest::newRow("equal normal forms") << "finding" << "the" << "THE!" << true;
        // Two texts without stems share everything and nothing; they must not count as the same.
        QTest::newRow("no stems") << "finding" << "a b" << "c d" << false;
        // Word order plays no part, and "blocks" meets "blocked" through a common stem.
        QTest::newRow("mostly the same stems") << "finding" << "security review blocks pricing approval"
                                               << "pricing approval blocked by security review" << true;
        QTest::newRow("attendees listed against roles") << "item" << "Attendees listed" << "Attendees and roles" << false;
        QTest::newRow("one holds the other") << "item" << "Decisions recorded" << "Decisions" << true;
        // "Need" lies within "Needs met", but a name this short would be held by too many others.
        QTest::newRow("short names are not held") << "item" << "Need" << "Needs met" << false;
        QTest::newRow("same stems") << "item" << "Next steps have owners" << "Every next step has an owner" << true;
    }

    void findingsAndItemNamesAreTheSameOnlyInSubstance()
    {
        QFETCH(QString, test);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        if (test == "finding") {
            QCOMPARE(AdviceRules::sameFinding(a, b), same);
            // Asked both ways round, since being the same must not depend on which text comes
            // first.
            QCOMPARE(AdviceRules::sameFinding(b, a), same);
        } else {
            QCOMPARE(AdviceRules::alike(a, b), same);
            QCOMPARE(AdviceRules::alike(b, a), same);
        }
    }
};

QTEST_GUILESS_MAIN(TestAdviceWords)
#include "tst_advicewords.moc"
