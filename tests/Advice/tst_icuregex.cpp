/*
 * Checks the two helpers the rules are built on: IcuRegex, which runs ICU patterns under a limit,
 * and TextUnits, which counts and cuts text by characters as a reader sees them. The regex tests
 * go from groups and syntax to replacing and escaping, then to searches that run out of their
 * limit. A search that fails, whether from a bad pattern or a spent limit, looks to the caller
 * like one that found nothing.
 */
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <QtTest>

class TestIcuRegex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesListEveryGroupOfEveryMatch()
    {
        // An optional group that took no part gives an empty string, as for "b", so every list has
        // the same length and can be indexed without checks.
        const QList<QStringList> found = IcuRegex::matches("a1 b c3", R"(([a-z])(\d)?)");
        QCOMPARE(found, (QList<QStringList>{{"a1", "a", "1"}, {"b", "b", ""}, {"c3", "c", "3"}}));
        QCOMPARE(IcuRegex::matches("abc", "x"), QList<QStringList>{});
        // A pattern that does not compile matches nothing, whatever the text.
        QCOMPARE(IcuRegex::matches("abc", "(a"), QList<QStringList>{});
        QVERIFY(!IcuRegex::contains("abc", "[a"));
        QCOMPARE(IcuRegex::replaced("abc", "(a", [](const QStringList &) { return QString("x"); }), QString("abc"));
    }

    // The places where ICU's syntax and meaning differ from other engines are the ones the rules rely on.
    void icuSyntaxAndUnicodeClassesAreHonoured_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("first");
        // The "call" inside "recall" is skipped because a letter stands before it.
        QTest::newRow("look-behind") << "(?<![a-z0-9])call(?![a-z0-9])" << "recall, call" << "call";
        // Intersects all letters with everything that is not Latin, which leaves only the Cyrillic
        // one.
        QTest::newRow("set subtraction") << R"([\p{L}&&[^\p{Latin}]])" << "ab\u0436c" << "\u0436";
        QTest::newRow("unicode word boundary") << R"(\bcafé\b)" << "un café noir" << "café";
        QTest::newRow("unicode digits") << R"(\d+)" << "x\u0663\u0664" << "\u0663\u0664";
        QTest::newRow("unicode space") << R"(a\sb)" << "a\u00a0b" << "a\u00a0b";
        QTest::newRow("case-insensitive inline") << "(?i)eod" << "by EOD" << "EOD";
        // Without (?m) the anchor ignores line breaks, so nothing is found here; the next row is
        // its counterpart.
        QTest::newRow("anchors at the text ends") << "^b" << "a\nb" << "";
        QTest::newRow("multi-line inline") << "(?m)^b" << "a\nb" << "b";
    }

    void icuSyntaxAndUnicodeClassesAreHonoured()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(QString, first);
        const std::optional<IcuRegex::Match> m = IcuRegex::first(text, pattern);
        // No match is compared as an empty text, which is what the anchor row expects.
        QCOMPARE(m ? m->groups[0] : QString(), first);
    }

    void replacingTakesEachMatchsGroups()
    {
        // Group 0 is the whole match, so g[1] is the indentation that has to be put back.
        QCOMPARE(IcuRegex::replaced("  * one\n+ two", R"((?m)^(\s*)[*+]\s+)", [](const QStringList &g) -> QString { return g[1] + "- "; }),
                 QString("  - one\n- two"));
        // The pattern also takes the blanks before a mark; otherwise two spaces would be left in
        // the middle.
        QCOMPARE(IcuRegex::removed("Budget [implied] ok [Inferred]", R"((?i)\s*\[(?:implied|inferred)\])"), QString("Budget ok"));
        // Matching is case-sensitive unless the pattern says otherwise, so "TBD" is not counted.
        QCOMPARE(IcuRegex::count("tbd, TBD, tbd.", "tbd"), 2);
    }

    void escapedLiteralsMatchThemselves_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::newRow("signs") << R"(a.b*c+d?(e)[f]{g}^h$i|j\k/l-m)";
        QTest::newRow("dash and question") << "—?";
        QTest::newRow("phrase") << "by end of";
        // A quoted section of \Q...\E would be ended early by this text.
        QTest::newRow("backslash E") << R"(\Q\E)";
    }

    void escapedLiteralsMatchThemselves()
    {
        QFETCH(QString, literal);
        const QString text = "x " + literal + " y";
        const std::optional<IcuRegex::Match> m = IcuRegex::first(text, IcuRegex::escaped(literal));
        QVERIFY(m);
        QCOMPARE(m->groups[0], literal);
        // The match starts after the two characters put in front, so it is the literal itself that
        // was found.
        QCOMPARE(m->starts[0], 2);
    }

    // A pattern driven to backtrack over a long line stops at its limit and counts as no match, instead of
    // hanging the rule that asked.
    void aRunawaySearchCountsAsNoMatch()
    {
        // From each of the 30,000 blanks the pattern can try every shorter run before giving up,
        // roughly 450 million attempts.
        const QString line = QString(30000, u' ') + "x";
        QVERIFY(!IcuRegex::contains(line, R"((\s*[,;]\s*|\s+)(?:owner|due)\s*:)"));
        // Forty letters can be split into runs in 2^39 ways, and the "!" makes every one of them
        // fail.
        const QString nested = QString(40, u'a') + "!";
        QVERIFY(!IcuRegex::contains(nested, "^(a+)+$"));
        // The limit belongs to one search: the next one on the same thread works as before.
        QVERIFY(IcuRegex::contains("owner: Bob", R"((\s*[,;]\s*|\s+|^)(?:owner|due)\s*:)"));
    }

    void aRulesSearchesShareOneBudget()
    {
        const QString line = QString(30000, u' ') + "x";
        {
            // The budget holds as long as this variable lives, so it needs a name and its own
            // braces.
            const IcuRegex::Budget rule(300);
            {
                const IcuRegex::Budget inner(1000000); // adds nothing to the rule's own limit
                QVERIFY(!IcuRegex::contains(line, R"((\s*[,;]\s*|\s+)(?:owner|due)\s*:)"));
            }
            // Spent: even an easy search finds nothing now.
            QVERIFY(!IcuRegex::contains("owner: Bob", "owner"));
        }
        // With the outer budget gone, the same easy search succeeds again.
        QVERIFY(IcuRegex::contains("owner: Bob", "owner"));
    }

    void textUnitsCountUserPerceivedCharacters()
    {
        // Five code units, but three characters: each accent belongs to the letter before it.
        QCOMPARE(TextUnits::length(u"e\u0301te\u0301"), 3);
        QCOMPARE(TextUnits::length(u"a\r\nb"), 3);
        // The joined family is eight code units and one character; the exclamation mark is the
        // second.
        QCOMPARE(TextUnits::length(u"\U0001F469\u200D\U0001F469\u200D\U0001F466!"), 2);
        QCOMPARE(TextUnits::left(u"e\u0301te\u0301"_qs, 1), u"e\u0301"_qs);
        QCOMPARE(TextUnits::left("abc", 5), QString("abc"));
        QCOMPARE(TextUnits::lower(u"\u0130STANBUL \u03A3\u039F\u03A3"_qs), u"i\u0307stanbul \u03C3\u03BF\u03C2"_qs);
        // Folding also drops accents and turns full-width letters into ASCII.
        QCOMPARE(TextUnits::folded(u"Jos\u00e9 \uFF21\uFF34&T \u00c9"_qs), u"jose at&t e"_qs);
        // A line break is not whitespace here: it stops the trimming at the end, so the em space
        // before it stays too.
        QCOMPARE(TextUnits::trimWhitespace(u"\t\u00a0 a b \u2003\n"), u"a b \u2003\n"_qs);
        QCOMPARE(TextUnits::trimWhitespaceAndLineBreaks(u"\n\u2028 a \r\n"), QString("a"));
    }
};

QTEST_GUILESS_MAIN(TestIcuRegex)
#include "tst_icuregex.moc"
