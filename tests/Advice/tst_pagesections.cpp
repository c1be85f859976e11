/*
 * Checks how a page is cut into sections, how two versions of it are compared, and how a cleaned
 * section is merged back without losing the page's tasks. The merge is covered in steps: stripping
 * list markers so that lines can be matched by their words, replacing the matched lines, then
 * carrying tick boxes over into the new text. Most cases state the full expected text, since blank
 * lines, final newlines and letter case are part of the result. Data-driven tests take their rows
 * from the function of the same name ending in _data.
 */
#include "Advice/IcuRegex.h"
#include "Advice/PageSections.h"
#include "Advice/PolishedMerge.h"

#include <QtTest>

using Section = PageSections::Section;

namespace {

// The id and the last flag stay fixed, so cases differ only in heading, text and the source lines
// the section claims to rewrite.
PolishedSection clean(const QString &heading, const QString &markdown, const QStringList &source)
{
    return PolishedSection{"S1", heading, markdown, source, false};
}

// Leaves the bodies out, for cases where only the place of the cuts matters. Sections without a
// heading show up as empty strings.
QStringList headings(const QList<Section> &sections)
{
    QStringList out;
    for (const Section &s : sections)
        out << s.heading;
    return out;
}

} // namespace

class TestPageSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pagesAreCutAtHeadingsOutsideFences()
    {
        // Text ahead of the first heading still becomes a section, with an empty heading.
        QCOMPARE(PageSections::split("Just text\nmore"), (QList<Section>{{"", "Just text\nmore"}}));
        QCOMPARE(PageSections::split(""), QList<Section>{});
        QCOMPARE(PageSections::split(" \n\t\n"), QList<Section>{});
        // One to six hashes followed by a space make a heading; seven hashes, a missing space, a
        // tab or a lone hash leave the line as text of the section above. The heading is trimmed
        // to "One" while the section's text keeps the two trailing spaces, and "## " opens a
        // section whose heading is empty. Blank lines between sections belong to neither.
        QCOMPARE(PageSections::split("\n\nIntro\n\n# One  \nText\n\n## \n###### Six\n####### Seven\n#Tight\n#\tTab\n#"),
                 (QList<Section>{{"", "Intro"},
                                 {"One", "# One  \nText"},
                                 {"", "## "},
                                 {"Six", "###### Six\n####### Seven\n#Tight\n#\tTab\n#"}}));
        // Inside a fence "# " is code; an unclosed fence makes every later line text.
        QCOMPARE(headings(PageSections::split("# A\n```sh\n# comment\n```\n# B\n```\n# C")), (QStringList{"A", "B"}));
        // A fence marker indented by one space opens no fence here, so "# B" still starts a
        // section.
        QCOMPARE(PageSections::split("# A\n ```\n# B"), (QList<Section>{{"A", "# A\n ```"}, {"B", "# B"}}));
    }

    void twoVersionsAreComparedSectionBySection()
    {
        const QString page = "Top\n# Intro\nHello\n# intro\nAgain\n# Plan\nA\n";
        const PageSections::Changes same = PageSections::changes(page, page);
        QVERIFY(same.changed.isEmpty());
        QVERIFY(same.removed.isEmpty());
        // The text before the first heading is compared too, under the empty heading, and both
        // spellings of the repeated heading are reported as written.
        QCOMPARE(same.unchanged, (QStringList{"", "Intro", "intro", "Plan"}));

        // The second "Intro" (any case) is told apart by its number; a heading's new case changes its text;
        // a renamed heading is a new section and a removed one.
        const PageSections::Changes changed =
            PageSections::changes(page, "Top\n# INTRO\nHello\n# intro\nAgain, more\n# Steps\nA\n# Extra\n");
        // Entries follow the order of the second page and carry its text, heading line included,
        // without the final newline.
        QCOMPARE(changed.changed, (QList<PageSections::Change>{{"INTRO", "changed", "# INTRO\nHello"},
                                                                {"intro", "changed", "# intro\nAgain, more"},
                                                                {"Steps", "new", "# Steps\nA"},
                                                                {"Extra", "new", "# Extra"}}));
        // Removed means found only in the first argument, so swapping the arguments would report
        // "Plan" as new.
        QCOMPARE(changed.removed, QStringList{"Plan"});
        QCOMPARE(changed.unchanged, QStringList{""});
    }

    // The hand-written marker removal is the pattern's, on the lines where they could part.
    void listMarkersGoAsThePatternRemovesThem_data()
    {
        QTest::addColumn<QString>("line");
        // Several rows lose nothing: "-item", "3.x" and "10)" lack the space after the marker, and
        // "[ ] box" has no marker. The Arabic digit, no-break space and em space are there because
        // a check limited to ASCII could disagree with \d and \s.
        for (const char *line : {"- item", "-item", "* [ ] task", "+ [x]task", "12. [X]  done", "3) x", "3.x", "- [ ]", "-  [y] z",
                                 "\u0663. arabic digit", "1.\u00a0nbsp", "-\u2003[ ]\u2003em", "-\t[x]\ttab", "[ ] box", ".", "- ", "10)"})
            QTest::newRow(line) << QString::fromUtf8(line);
    }

    void listMarkersGoAsThePatternRemovesThem()
    {
        QFETCH(QString, line);
        // The expected value is computed by the pattern, so both sides must change together. "12.
        // [X]  done" becomes "done", "-  [y] z" loses only its bullet, and "- [ ]" keeps "[ ]"
        // because the box needs a space after it.
        QCOMPARE(PolishedMerge::withoutListMarker(line),
                 IcuRegex::removed(line, QStringLiteral(R"(^([-+*]|\d+[.)])\s+(\[( |x|X)\]\s+)?)")));
    }

    void aCleanSectionReplacesTheLinesItRewrites_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QString>("merged");
        // Marker and box are ignored when matching, so "- [ ] send the deck" is found by its words
        // alone. The section takes the place of both lines, set off by one blank line on each
        // side.
        QTest::newRow("words of an open task and a numbered item")
            << "# Plan\n- [ ] send the deck\n2. book the room\nKeep this\n" << QStringList{"send the deck", "book the room"}
            << "# Plan\n\n## Next steps\n\n- Send the deck\n- Book the room\n\nKeep this\n";
        // The backslash that ends the page's line does not stop the match either.
        QTest::newRow("a bullet in the source matches plain words")
            << "Intro\nsend the deck\\\nend" << QStringList{"- send the deck"}
            << "Intro\n\n## Next steps\n\n- Send the deck\n- Book the room\n\nend\n";
        // The line "b" lies between the two matches but was not quoted, so it survives and moves
        // below the section.
        QTest::newRow("an unmatched source line is skipped")
            << "a\nsend the deck\nb\nbook the room\n" << QStringList{"send the deck", "nowhere", "book the room"}
            << "a\n\n## Next steps\n\n- Send the deck\n- Book the room\n\nb\n";
        QTest::newRow("the run that matches more lines wins")
            << "send the deck\nx\n\nsend the deck\nbook the room\n" << QStringList{"send the deck", "book the room"}
            << "send the deck\nx\n\n## Next steps\n\n- Send the deck\n- Book the room\n";
        QTest::newRow("with as many, the tighter run wins")
            << "send the deck\na\nb\nbook the room\nsend the deck\nbook the room" << QStringList{"send the deck", "book the room"}
            << "send the deck\na\nb\nbook the room\n\n## Next steps\n\n- Send the deck\n- Book the room\n";
        QTest::newRow("nothing matches: added at the end")
            << "# Plan\n\nText\n\n\n" << QStringList{"elsewhere"} << "# Plan\n\nText\n\n## Next steps\n\n- Send the deck\n- Book the room\n";
        // Spaces or a lone backslash leave no words to look for, so such source lines must not
        // match blank lines of the page.
        QTest::newRow("no source lines: added at the end") << "" << QStringList{"  ", "\\"}
                                                           << "## Next steps\n\n- Send the deck\n- Book the room\n";
        QTest::newRow("blank lines collapse and lead nowhere")
            << "\n\n   \nsend the deck\n\n\n\nend\n\n" << QStringList{"send the deck"}
            << "## Next steps\n\n- Send the deck\n- Book the room\n\nend\n";
    }

    void aCleanSectionReplacesTheLinesItRewrites()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, source);
        QFETCH(QString, merged);
        const QString result = PolishedMerge::apply(clean("Next steps", "- Send the deck\n- Book the room", source), page);
        QCOMPARE(result, merged);
        // These hold for every row whatever its expected text: no leading newline, never two blank
        // lines in a row, and exactly one newline at the end.
        QVERIFY(!result.startsWith(u'\n'));
        QVERIFY(!result.contains("\n\n\n"));
        QVERIFY(result.endsWith(u'\n') && !result.endsWith("\n\n"));
    }

    void aSectionWithoutHeadingIsItsMarkdown()
    {
        // A heading of spaces counts as none, so no "## " line is written.
        QCOMPARE(PolishedMerge::apply(clean(" ", "Tidy text", {"messy text"}), "a\nmessy text\nb"), QString("a\n\nTidy text\n\nb\n"));
    }

    void aCleanSectionKeepsEveryTaskOfThePageWithItsTick_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QString>("kept");
        QTest::newRow("a plain bullet takes the ticked box back")
            << "- Share the slides\n- Book the room" << QStringList{"- [x] Share the slides"}
            << "- [x] Share the slides\n- Book the room";
        // Indent, bullet, letter case and a final full stop are ignored when matching, but the
        // clean line keeps its own wording and only gains the box.
        QTest::newRow("an open box, whatever the case and full stop") << "- Call bob." << QStringList{"  * [ ] call Bob"}
                                                                       << "- [ ] Call bob.";
        // The page decides the state of the box, here against an unticked clean line and in the
        // next row against a ticked one. A capital X comes back as a small x.
        QTest::newRow("a box the AI unticked") << "- [ ] Share the slides" << QStringList{"- [X] Share the slides"}
                                               << "- [x] Share the slides";
        QTest::newRow("a box the AI ticked") << "- [x] Share the slides" << QStringList{"- [ ] Share the slides"}
                                             << "- [ ] Share the slides";
        QTest::newRow("a numbered line keeps its number") << "1. Share the slides" << QStringList{"- [x] Share the slides"}
                                                          << "1. [x] Share the slides";
        // A plain line gains a bullet as well as the box, behind its existing indent.
        QTest::newRow("a line of text becomes a task") << "Notes\n  Share the slides" << QStringList{"- [x] Share the slides"}
                                                       << "Notes\n  - [x] Share the slides";
        QTest::newRow("a heading never takes a box") << "### Share the slides" << QStringList{"- [x] Share the slides"}
                                                     << "### Share the slides\n- [x] Share the slides";
        QTest::newRow("a task no line says is added as it was")
            << "- Phone Robert\n" << QStringList{"- [ ] Call Bob"} << "- Phone Robert\n- [ ] Call Bob";
        // A line can answer for one task only. The first task takes it with its tick, and the
        // second is added below instead of overwriting that tick.
        QTest::newRow("two tasks alike need two lines") << "- Share the slides"
                                                        << QStringList{"- [x] Share the slides", "- [ ] Share the slides"}
                                                        << "- [x] Share the slides\n- [ ] Share the slides";
    }
    void aCleanSectionKeepsEveryTaskOfThePageWithItsTick()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, tasks);
        QFETCH(QString, kept);
        QCOMPARE(PolishedMerge::keepingTasks({clean("Plan", markdown, {})}, tasks).first().markdown, kept);
    }

    // An unmatched task goes to the section whose source quotes it, here the middle one. A task
    // that no section quotes goes to the last, so "water the plants" ends up under "Later".
    void aTaskNoCleanLineSaysStaysInTheSectionThatQuotesIt()
    {
        const QList<PolishedSection> sections = PolishedMerge::keepingTasks(
            {clean("Plan", "- Ship it", {"ship it"}), clean("Calls", "- Phone Robert", {"- [ ] call Bob"}),
             clean("Later", "- Rest", {"rest"})},
            {"- [ ] call Bob", "- [x] water the plants"});
        QCOMPARE(sections[0].markdown, QString("- Ship it"));
        QCOMPARE(sections[1].markdown, QString("- Phone Robert\n- [ ] call Bob"));
        QCOMPARE(sections[2].markdown, QString("- Rest\n- [x] water the plants"));
    }

    void aSectionReplacesOnlyTheTasksItsSourceQuotes()
    {
        const QString page = "# Plan\n- [x] Share the slides\n- [ ] Book the room\nShare notes\n";
        QCOMPARE(PolishedMerge::boxedLines(page), (QStringList{"- [x] Share the slides", "- [ ] Book the room"}));
        // "Share notes" is quoted and on the page but has no box, so it is no task. The result
        // holds the page's own lines, ticks included, the same form keepingTasks is given above.
        QCOMPARE(PolishedMerge::tasksReplaced(clean("Plan", "x", {"Share the slides", "Share notes"}), page),
                 QStringList{"- [x] Share the slides"});
        QVERIFY(PolishedMerge::ticked("- [x] Share the slides"));
        QVERIFY(!PolishedMerge::ticked("- [ ] Book the room"));
    }
};

QTEST_GUILESS_MAIN(TestPageSections)
#include "tst_pagesections.moc"
