/*
 * Checks the clean-up of a polished section: inference marks, a repeated heading, odd bullets, and
 * placeholders for owners and due dates. Each test builds a section, passes it to the rules with
 * the raw page and compares the text that comes back. The page decides what counts as invented,
 * since a mark or placeholder it writes itself is kept. When several sections belong to one page,
 * an OwnPlaceholders object carries the page's remaining placeholders from call to call, so the
 * order of the sections matters.
 */
#include "Advice/AdviceRules.h"

#include <QtTest>

namespace {

// The id, source line and accepted flag hold fixed values other than the defaults, so a test can
// tell whether the clean-up carried them over or built a fresh section.
PolishedSection section(const QString &heading, const QString &markdown)
{
    return PolishedSection{"S1", heading, markdown, {"raw line"}, true};
}

// Runs the placeholder step alone, without the heading and bullet rules of tidy. The default page
// has no placeholder, so one in the markdown counts as invented unless the test passes its own
// page. No OwnPlaceholders is shared, so each call counts the page's placeholders afresh.
QString cleaned(const QString &markdown, const QString &rawPage = "A plain page.")
{
    return AdviceRules::withoutPlaceholders(section("Next steps", markdown), rawPage).markdown;
}

} // namespace

// Qt Test pairs a slot with the slot of the same name plus "_data" and runs it once per row, so
// the two must be renamed together.
class TestAdviceTidy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inventedInferenceMarksGo()
    {
        const PolishedSection tidied =
            AdviceRules::tidy(section("Budget [implied]", u"Approved in March [inferred]\nSigned [IMPLICIT] \u0436 ok"_qs), "Budget: yes");
        QCOMPARE(tidied.heading, QString("Budget"));
        QCOMPARE(tidied.markdown, QString("Approved in March\nSigned ok"));
        // What a section is apart from its text is kept.
        QCOMPARE(tidied.id, QString("S1"));
        QCOMPARE(tidied.source, QStringList{"raw line"});
        QVERIFY(tidied.accepted);
        // A page that itself writes such a mark keeps every mark.
        const PolishedSection kept = AdviceRules::tidy(section("Budget [implied]", "Approved [inferred]"), "we [Assumed] so");
        // The page's mark is a different word from the two in the section, yet both stay: one mark
        // on the page is enough.
        QCOMPARE(kept.heading, QString("Budget [implied]"));
        QCOMPARE(kept.markdown, QString("Approved [inferred]"));
    }

    void thePagesOwnMarksAreKnownThroughItsPlaceholdersForEverySection()
    {
        // A streamed clean-up tidies section after section with the page's placeholders; the page's marks,
        // in any case, are read from them once and hold for every section.
        AdviceRules::OwnPlaceholders marking("We [ASSUMED] so");
        // The second round shows that asking about marks uses nothing up, unlike placeholders,
        // which are counted down.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(AdviceRules::tidy(section("Budget [implied]", "Approved"), "We [ASSUMED] so", &marking).heading,
                     QString("Budget [implied]"));
        AdviceRules::OwnPlaceholders plain("We agreed");
        for (int i = 0; i < 2; ++i)
            QCOMPARE(AdviceRules::tidy(section("Budget [implied]", "Approved"), "We agreed", &plain).heading, QString("Budget"));
    }

    void aRepeatedHeadingAndOddBulletsGo()
    {
        // The heading is recognised despite the leading blank line, the hashes and the closing
        // colon, and the blank lines around it go with it.
        QCOMPARE(AdviceRules::tidy(section("Next steps", "\n## Next steps:\n\n* Send deck"), "x").markdown, QString("- Send deck"));
        // Only the first repeat is dropped. The second line says the same but stays, as it may be
        // text.
        QCOMPARE(AdviceRules::tidy(section("Next steps", "**Next Steps**\nNext steps\n+ one"), "x").markdown,
                 QString("Next steps\n- one"));
        // Indentation is kept and the tab after the star becomes one space. "--" and "**bold**"
        // are no bullets to rewrite, because no blank follows their first sign.
        QCOMPARE(AdviceRules::tidy(section("Plan", u"  \u2022 sub item\n-- item\n**bold** text\n*\titem"_qs), "x").markdown,
                 QString("  - sub item\n-- item\n**bold** text\n- item"));
        QCOMPARE(AdviceRules::tidy(section("Plan", ""), "x").markdown, QString());
    }

    void inventedPlaceholdersGo_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("clean");
        // Only the placeholder field and its comma go; the parentheses stay for the due date that
        // is left.
        QTest::newRow("in parentheses, partly") << "- Send the deck (owner: TBD, due: Friday)" << "- Send the deck (due: Friday)";
        QTest::newRow("in parentheses, wholly") << "- Send the deck (TBD)" << "- Send the deck";
        QTest::newRow("a labelled field") << "Send the deck, owner: n/a" << "Send the deck";
        QTest::newRow("a labelled field after a dash") << u"Send the deck \u2014 due: unknown"_qs << "Send the deck";
        QTest::newRow("a name before a dash") << u"- TBD \u2014 Send the deck"_qs << "- Send the deck";
        // The number and the checkbox belong to the list, so the cut starts after them. An en dash
        // separates as an em dash does.
        QTest::newRow("a name before a dash in a task") << u"1. [ ] Unassigned \u2013 Book"_qs << "1. [ ] Book";
        QTest::newRow("a tail after a dash") << u"- Send the deck \u2014 unassigned"_qs << "- Send the deck";
        // Same shape as the placeholder rows above, so it is the word beside the dash that
        // decides, not the dash.
        QTest::newRow("a real name before") << u"- Anna \u2014 Send the deck"_qs << u"- Anna \u2014 Send the deck"_qs;
        QTest::newRow("a real name after") << u"Send the deck \u2014 Anna"_qs << u"Send the deck \u2014 Anna"_qs;
        QTest::newRow("other text in parentheses") << "Sign it (see the contract)" << "Sign it (see the contract)";
        QTest::newRow("emphasised placeholder") << "Send it (owner: **TBD**)" << "Send it";
    }

    void inventedPlaceholdersGo()
    {
        QFETCH(QString, line);
        QFETCH(QString, clean);
        QCOMPARE(cleaned(line), clean);
    }

    void theUsersOwnPlaceholdersStay()
    {
        // Typed once on the page: the first line that says it keeps it, a later one loses it.
        QCOMPARE(cleaned("- Deck, owner: TBD\n- Room, owner: TBD", "Owner: TBD\nmore"), QString("- Deck, owner: TBD\n- Room"));
        // One line that says it twice keeps both and uses one occurrence.
        QCOMPARE(cleaned("- Deck (owner: TBD), due: TBD\n- Room, owner: TBD", "Owner: TBD"),
                 QString("- Deck (owner: TBD), due: TBD\n- Room"));
        // Shared across the sections of one pass: the page's one occurrence is used up by the first section.
        AdviceRules::OwnPlaceholders own("owner: tbd");
        // The case of the placeholder does not matter here. Were the two sections tidied in the
        // other order, B would keep its owner and A would lose it.
        QCOMPARE(AdviceRules::tidy(section("A", "Deck, owner: TBD"), "owner: tbd", &own).markdown, QString("Deck, owner: TBD"));
        QCOMPARE(AdviceRules::tidy(section("B", "Room, owner: TBD"), "owner: tbd", &own).markdown, QString("Room"));
        // A placeholder of punctuation counts only where the page shows it as a value.
        QCOMPARE(cleaned(u"Deck, owner: \u2014"_qs, u"It went well \u2014 mostly"_qs), QString("Deck"));
        // Alone in a table cell the dash is a value; in the sentence above it is mere punctuation.
        QCOMPARE(cleaned(u"Deck, owner: \u2014"_qs, u"| Owner | \u2014 |"_qs), u"Deck, owner: \u2014"_qs);
        // The question mark follows a label and ends at the comma, so the page shows it as a
        // value.
        QCOMPARE(cleaned("Deck (?)", "Owner: ?, later"), QString("Deck (?)"));
    }

    void tablesLosePlaceholderColumns_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("clean");
        // Both columns hold nothing but placeholders. The separator row is written anew, so the
        // alignment colon of ":---" is lost.
        QTest::newRow("placeholder columns go") << u"| Task | Owner | Due |\n|:---|---|---|\n| Deck | TBD | \u2014 |"_qs << "x"
                                                << "| Task |\n| --- |\n| Deck |";
        // One real name saves the column, but the placeholder beside it is still blanked. The
        // header is recognised through its bold signs.
        QTest::newRow("a column with one name stays") << "| Task | **Owner** |\n|---|---|\n| Deck | TBD |\n| Room | Anna |" << "x"
                                                       << "| Task | **Owner** |\n| --- | --- |\n| Deck |  |\n| Room | Anna |";
        // Without a separator row these lines are no table and come back unchanged, placeholder
        // included.
        QTest::newRow("no separator row") << "| Task | Owner |\n| Deck | TBD |" << "x" << "| Task | Owner |\n| Deck | TBD |";
        // The separator keeps its original spacing here, which shows that the table was not
        // rebuilt at all.
        QTest::newRow("no owner or due column") << "| Task | Notes |\n|---|---|\n| Deck | TBD |" << "x"
                                                << "| Task | Notes |\n|---|---|\n| Deck | TBD |";
        // A due column without any cells counts as having no value and goes.
        QTest::newRow("no body rows") << "| Task | Due |\n|---|---|" << "x" << "| Task |\n| --- |";
        // The page's own placeholder keeps the column, though the table is still written anew.
        QTest::newRow("the user's own placeholder") << "| Task | Owner |\n|---|---|\n| Deck | TBD |" << "| Deck | TBD |"
                                                    << "| Task | Owner |\n| --- | --- |\n| Deck | TBD |";
        QTest::newRow("a single bar line is a line") << "Intro\n| Deck, owner: TBD\nEnd" << "x" << "Intro\n| Deck\nEnd";
        // The one-cell row is not padded. Due goes because its only value is n/a, while Owner
        // stays for the name in the last row.
        QTest::newRow("a short row") << "| Task | Owner | Due |\n|---|---|---|\n| Deck |\n| Room | Anna | n/a |" << "x"
                                     << "| Task | Owner |\n| --- | --- |\n| Deck |\n| Room | Anna |";
    }

    void tablesLosePlaceholderColumns()
    {
        QFETCH(QString, table);
        QFETCH(QString, page);
        QFETCH(QString, clean);
        QCOMPARE(cleaned(table, page), clean);
    }

    // Text built to make the patterns backtrack still comes back, cleaned as far as the rules got.
    void longLinesDoNotHangTheRules()
    {
        const QString spaces = QString(100000, u' ') + "x";
        // Three kinds of bait: a long run of blanks, a parenthesis that is never closed, and a
        // long row of bars.
        const QString markdown = spaces + "\n- Deck (" + QString(50000, u' ') + "\n| " + QString(50000, u'|');
        const PolishedSection tidied = AdviceRules::tidy(section("H", markdown), spaces);
        // Only the size is checked, because how far the cleaning gets depends on the search
        // limits. The ten characters are slack for small rewrites.
        QVERIFY(tidied.markdown.size() <= markdown.size() + 10);
    }
};

QTEST_GUILESS_MAIN(TestAdviceTidy)
#include "tst_advicetidy.moc"
