/*
 * Pins down how search tokens are matched against a section title: the exact score, the
 * highlighted characters and the edit distance behind tolerated typos. The query goes through
 * tokens() and the title through prepare(); both meet in match(), whose ranges are then cut out of
 * the prepared title. Two units of position are in play, folded characters and UTF-16 offsets, and
 * the accent and emoji cases keep them apart. Qt Test runs a slot ending in _data first, then its
 * partner once per row.
 */
#include "App/Organize/SectionMatch.h"

#include <QtTest>

using SectionMatch::TextRange;

Q_DECLARE_METATYPE(QList<SectionMatch::TextRange>)

class TestSectionMatch : public QObject {
    Q_OBJECT

    static QStringList highlighted(const SectionMatch::Prepared &title, const QList<TextRange> &ranges)
    {
        // Ranges are half-open offsets into the trimmed title kept in Prepared, not into the raw
        // text. For "  Plan\n" the range 0 to 4 yields "Plan"; cut from the raw string it would
        // yield "  Pl".
        QStringList out;
        for (const TextRange &r : ranges)
            out << title.title.mid(r.start, r.end - r.start);
        return out;
    }

private Q_SLOTS:
    void queriesScoreAndHighlight_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("score"); // -1: no match
        QTest::addColumn<QStringList>("highlight");
        QTest::newRow("prefix of the title") << "note" << "Notes" << 150 << QStringList{"Note"};
        // Exact hits lose points with distance from the start: a word start at character 3 gives
        // 117, an inside hit at 4 gives 96. In "Plan and" the word start at 5 gives 115, so it
        // wins over the inside hit at 2.
        QTest::newRow("word start") << "plan" << "Q3 Plan" << 117 << QStringList{"Plan"};
        QTest::newRow("inside a word") << "lan" << "Q3 Plan" << 96 << QStringList{"lan"};
        QTest::newRow("a later word start beats an earlier inside hit") << "an" << "Plan and" << 115 << QStringList{"an"};
        // Token scores add up, 117 for "plan" plus 150 for "q3", and the ranges follow the query's
        // order, not the title's.
        QTest::newRow("words in any order") << "plan q3" << "Q3 Plan" << 267 << QStringList{"Plan", "Q3"};
        QTest::newRow("case and accents folded, the title's own characters highlighted")
            << "cafe" << "Café" << 150 << QStringList{"Café"};
        QTest::newRow("accent typed, title without") << "CAFÉ" << "cafe corner" << 150 << QStringList{"cafe"};
        // Five characters match but six UTF-16 units are highlighted, because the combining accent
        // belongs to the letter before it.
        QTest::newRow("decomposed accent in the title")
            << "creme" << QString::fromUtf8("Cre\u0300me brulee") << 150 << QStringList{QString::fromUtf8("Cre\u0300me")};
        // A typo is measured against the beginning of a word: "meetng" is one edit from "meeting"
        // but two from "meetings", so the highlight stops before the "s".
        QTest::newRow("one letter missing") << "meetng" << "Team meetings" << 40 << QStringList{"meeting"};
        QTest::newRow("swapped letters in the first word") << "clinet" << "Client notes" << 45 << QStringList{"Client"};
        QTest::newRow("swapped letters in a later word") << "clinet" << "Old client notes" << 40 << QStringList{"client"};
        QTest::newRow("two mistakes in a long word") << "rezearcg" << "Research notes" << 25 << QStringList{"Research"};
        QTest::newRow("short tokens must appear exactly") << "mtg" << "Meetings" << -1 << QStringList{};
        QTest::newRow("empty query") << "" << "Notes" << -1 << QStringList{};
        QTest::newRow("blank query") << "   \t" << "Notes" << -1 << QStringList{};
        QTest::newRow("blank title") << "note" << "   " << -1 << QStringList{};
        QTest::newRow("one token of two fails") << "notes zebra" << "Notes" << -1 << QStringList{};
        QTest::newRow("numbers are word characters") << "2024" << "Plans2024" << 95 << QStringList{"2024"};
        QTest::newRow("title trimmed before positions") << "plan" << "  Plan\n" << 150 << QStringList{"Plan"};
        QTest::newRow("a non-Latin letter starts no word after a letter")
            << QString::fromUtf8("мир") << QString::fromUtf8("Имир") << 99 << QStringList{QString::fromUtf8("мир")};
        // The joined emoji takes five UTF-16 units but one position, so "x" sits at 1. It scores
        // as a word start because the emoji is not a word character.
        QTest::newRow("an emoji is one character") << "x" << QString::fromUtf8("👩‍💻x") << 119 << QStringList{"x"};
        QTest::newRow("the same characters for two tokens") << "plan pla" << "Plan" << 300 << QStringList{"Plan", "Pla"};
    }
    void queriesScoreAndHighlight()
    {
        QFETCH(QString, query);
        QFETCH(QString, title);
        QFETCH(int, score);
        QFETCH(QStringList, highlight);
        const SectionMatch::Prepared prepared = SectionMatch::prepare(title);
        const auto result = SectionMatch::match(SectionMatch::tokens(query), prepared);
        // Agreement on whether there is a match comes first, since QCOMPARE leaves the function on
        // failure and the lines below dereference the result.
        QCOMPARE(result.has_value(), score >= 0);
        if (!result)
            return;
        QCOMPARE(result->score, score);
        QCOMPARE(highlighted(prepared, result->ranges), highlight);
    }

    void preparedTitleKeepsOnePositionPerCharacterAndTheEnd()
    {
        const SectionMatch::Prepared p = SectionMatch::prepare(QString::fromUtf8(" Q3 – Café 👩‍💻 "));
        QCOMPARE(p.title, QString::fromUtf8("Q3 – Café 👩‍💻"));
        QCOMPARE(p.chars.size(), 11);
        // The extra entry is the end of the title, so a range reaching the last character can look
        // up its end like any other: 12 entries for 11 characters here.
        QCOMPARE(p.indices.size(), p.chars.size() + 1);
        QCOMPARE(p.indices.last(), p.title.size());
        QCOMPARE(p.chars[5], QStringLiteral("c"));
        QCOMPARE(p.chars[8], QStringLiteral("e"));
        // Word ranges count characters, end exclusive; the dash and the emoji form no word.
        QCOMPARE(p.words, (QList<SectionMatch::CharRange>{{0, 2}, {5, 9}}));
    }

    void editDistance_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expected");
        QTest::newRow("equal") << "meeting" << "meeting" << 1 << 0;
        // Plain insert, delete and replace steps would need two edits here; a swap of neighbours
        // counts as one.
        QTest::newRow("adjacent swap costs one") << "client" << "clinet" << 1 << 1;
        QTest::newRow("deletion") << "meeting" << "meetng" << 1 << 1;
        QTest::newRow("lengths too far apart") << "a" << "abcd" << 2 << 3;
        QTest::newRow("empty side") << "" << "ab" << 2 << 2;
        // Past the limit the result is limit + 1, not the true distance: six replacements are
        // needed, but 2 is returned for a limit of 1.
        QTest::newRow("cut off past the limit") << "abcdef" << "uvwxyz" << 1 << 2;
    }
    void editDistance()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, limit);
        QFETCH(int, expected);
        const auto chars = [](const QString &s) {
            // Splits by UTF-16 unit, which equals one character for the ASCII rows above; accented
            // or emoji rows would need a different split.
            QList<QString> out;
            for (QChar c : s)
                out << QString(c);
            return out;
        };
        QCOMPARE(SectionMatch::distance(chars(a), chars(b), limit), expected);
    }
};

QTEST_GUILESS_MAIN(TestSectionMatch)
#include "tst_sectionmatch.moc"
