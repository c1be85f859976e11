/*
 * Pins down how plain note text becomes advice without a model: hints about gaps, the block they
 * are gathered in, a fallback summary, verdicts on checklist items, and the fitting of an AI
 * checklist to a template. Most checks come in pairs, where a slot ending in _data fills a table
 * and the slot of the same name runs once per row. Expected strings are compared whole, so
 * wording, order, punctuation and cut lengths all count. The calls take text or records and return
 * values, and nothing is kept between rows.
 */
#include "Advice/AdviceRules.h"

#include <QtTest>

using Hint = AdviceRules::Hint;
using CheckState = AdviceRules::CheckState;
using Verdict = std::optional<std::pair<CheckState, QString>>;
// Lets a table column hold a Verdict, since QtTest stores cells as QVariant. The alias is needed
// here because the commas in the full type would split the macro's argument.
Q_DECLARE_METATYPE(Verdict)

namespace {

// Keeps the order and the number of hints, so comparing with a QStringList also catches a hint
// that is extra, repeated or out of place.
QStringList texts(const QList<Hint> &hints)
{
    QStringList out;
    for (const Hint &h : hints)
        out << h.text;
    return out;
}

// Wraps a state and its note as a verdict that was reached. A row where no rule can judge uses an
// empty Verdict() instead, which differs from a verdict of missing.
Verdict verdict(CheckState state, const QString &note) { return std::pair(state, note); }

} // namespace

class TestAdviceHints : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void peopleWithoutARoleAreNoted_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("hints");
        // A role in brackets counts only for the name before it, so the second attendee's role
        // does not cover the first.
        QTest::newRow("a role only for the second") << "Attendees: Anna Lopez, Bob Smith (CTO)"
                                                   << QStringList{"Anna Lopez has no role noted."};
        QTest::newRow("roles for both") << "Attendees: Anna Lopez (PM), Bob Smith (CTO)" << QStringList{};
        QTest::newRow("a dash") << "Anna Lopez - CTO" << QStringList{};
        QTest::newRow("an em dash") << u"Anna Lopez \u2014 finance"_qs << QStringList{};
        QTest::newRow("a role word") << "Anna Lopez: head of IT" << QStringList{};
        // What follows a comma is read as the next entry, so this title is not credited to the
        // name before it. With a dash, as two rows above, it is.
        QTest::newRow("the comma ends the role") << "Anna Lopez, CTO" << QStringList{"Anna Lopez has no role noted."};
        // Role words must match as whole words: "leads" is not enough to give this person a role.
        QTest::newRow("a word holding a role word") << "Anna Lopez leads it" << QStringList{"Anna Lopez has no role noted."};
    }

    void peopleWithoutARoleAreNoted()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, hints);
        // The heading above the line must add no hint of its own, or the rows expecting an empty
        // list would fail.
        const QList<Hint> found = AdviceRules::hints("Call", "# Acme\n" + line);
        QCOMPARE(texts(found), hints);
        // Each hint must be a gap and carry the complete source line as its third value, not just
        // the name it is about. Rows without hints skip the loop.
        for (const Hint &h : found)
            QCOMPARE(h, (Hint{AdviceItem::Kind::gap, h.text, line}));
    }

    void taskLinesWithoutOwnerOrDateAreNoted_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("hints");
        QTest::newRow("neither") << "Send the contract" << QStringList{u"\u201CSend the contract\u201D has no owner or date."_qs};
        QTest::newRow("a date") << "Send the contract by Friday" << QStringList{u"\u201CSend the contract by Friday\u201D has no owner."_qs};
        QTest::newRow("an owner") << "Bob to send the contract" << QStringList{u"\u201CBob to send the contract\u201D has no date."_qs};
        QTest::newRow("both") << "Bob to send the contract by Friday" << QStringList{};
        // A line ending in a question mark gives one open question and is not also reported as a
        // task without an owner, although it asks for something to be sent.
        QTest::newRow("a question is only open") << "Can we send the contract by Friday?"
                                                 << QStringList{"Still open: Can we send the contract by Friday?"};
        QTest::newRow("a heading") << "# Next steps" << QStringList{};
        // The list marker and the empty box are removed before the line is quoted.
        QTest::newRow("an open box, marker dropped") << "- [ ] call the bank" << QStringList{u"\u201Ccall the bank\u201D has no owner or date."_qs};
        // "we will" is enough for an owner and 3/14 for a date, so nothing is left to note.
        QTest::newRow("we will") << "- we will review it on 3/14" << QStringList{};
        // The missing role is the only hint here; the line is not reported for lacking an owner.
        QTest::newRow("a person named") << "Review with Anna Lopez on Monday" << QStringList{"Anna Lopez has no role noted."};
        // The input has 105 characters. The quote keeps the first 80: the 5 of "Send " and 75 of
        // the x's, with no ellipsis.
        QTest::newRow("cut at 80 characters") << "Send " + QString(100, u'x')
                                              << QStringList{u"\u201CSend "_qs + QString(75, u'x') + u"\u201D has no owner or date."_qs};
        // Open questions have a longer limit than quoted tasks. Of 121 characters the first 100
        // stay, so the closing question mark is cut off too.
        QTest::newRow("cut at 100 characters") << QString(120, u'y') + "?" << QStringList{"Still open: " + QString(100, u'y')};
    }

    void taskLinesWithoutOwnerOrDateAreNoted()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, hints);
        QCOMPARE(texts(AdviceRules::hints("", line)), hints);
    }

    void theHintsBlockKeepsTheFirstHintsDatesAndSignals()
    {
        // Without any observation the result is an empty string, not an empty pair of hints tags.
        QCOMPARE(AdviceRules::hintsBlock("Plan", "Nothing much here.\n"), QString());
        QString body;
        // Twelve questions go in and ten come out, which shows the limit on hint lines.
        for (int i = 1; i <= 12; ++i)
            body += QString("Question %1?\n").arg(i);
        // Five dated lines go in and four are quoted. One arg(i) call fills both places marked %1,
        // giving "Deadline 1/14 for part 1".
        for (int i = 1; i <= 5; ++i)
            body += QString("Deadline %1/14 for part %1\n").arg(i);
        // The title is searched for signals as well: "sync" occurs only there. The six signals
        // listed do not follow the order of the text, and "minutes" and "recap" are not among
        // them.
        const QString block = AdviceRules::hintsBlock("Weekly sync", body + "agenda, minutes, recap, demo, call, standup, kickoff");
        QCOMPARE(block,
                 u"<hints note=\"rule-based observations; use them only where they matter\">\n"
                 "- Still open: Question 1?\n- Still open: Question 2?\n- Still open: Question 3?\n- Still open: Question 4?\n"
                 "- Still open: Question 5?\n- Still open: Question 6?\n- Still open: Question 7?\n- Still open: Question 8?\n"
                 "- Still open: Question 9?\n- Still open: Question 10?\n"
                 "- Dates mentioned: \u201CDeadline 1/14 for part 1\u201D, \u201CDeadline 2/14 for part 2\u201D, "
                 "\u201CDeadline 3/14 for part 3\u201D, \u201CDeadline 4/14 for part 4\u201D\n"
                 "- Meeting signals: demo, call, agenda, kickoff, sync, standup\n"
                 "</hints>\n"_qs);
    }

    void theFallbackReadNamesTitlePeopleAndStart_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("read");
        // The heading is passed over when looking for the first line, and the people are sorted by
        // name rather than by where they appear.
        QTest::newRow("two people and a first line") << "Acme renewal" << "# Acme\nPricing review\nBob Smith and Anna Lopez joined"
                                                      << u"Acme renewal, with Anna Lopez and Bob Smith. It starts: \u201CPricing review\u201D."_qs;
        // Four names are given but only the first three in sorted order are used. The start is
        // left out because that line already names people in the summary.
        QTest::newRow("three people, the first line names one") << "Sync" << "- Jane Doe, Bob Smith, Anna Lopez, Zed Young"
                                                                << "Sync, with Anna Lopez, Bob Smith, and Jane Doe.";
        QTest::newRow("an empty page") << "" << "" << "These notes.";
        // The opening quote keeps 90 of the 95 characters, again without an ellipsis.
        QTest::newRow("a first line cut at 90") << "Plan" << QString(95, u'z')
                                                << u"Plan. It starts: \u201C"_qs + QString(90, u'z') + u"\u201D."_qs;
    }

    void theFallbackReadNamesTitlePeopleAndStart()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, read);
        QCOMPARE(AdviceRules::fallbackRead(title, body), read);
    }

    void rulesJudgeAttendeesOwnersAndDates_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Verdict>("verdict");
        // The wording of the item picks the rule, and the body is then judged by it. A body with
        // nothing to count gives no verdict, as in the rows for no people and no tasks.
        QTest::newRow("some names without role") << "Attendees and roles" << "Attendees: Anna Lopez, Bob Smith (CTO)"
                                                 << verdict(CheckState::partial, "Some names have no role.");
        QTest::newRow("names and roles") << "Attendees and roles" << "Attendees: Anna Lopez (PM), Bob Smith (CTO)"
                                         << verdict(CheckState::done, "Names and roles listed.");
        QTest::newRow("names only") << "Attendees listed" << "Anna Lopez, Bob Smith" << verdict(CheckState::partial, "Names only, no roles.");
        QTest::newRow("no people") << "Team and roles" << "someone" << Verdict();
        QTest::newRow("no rule applies") << "Decisions recorded" << "Send the deck" << Verdict();
        // All three lines count as tasks. The weekday and 3/14 are dates and the last line has
        // none, hence 2 of 3 and a partial state.
        QTest::newRow("two of three dated") << "Every next step has a date" << "Send the deck Friday\nBook the room on 3/14\nShare notes"
                                            << verdict(CheckState::partial, "2 of 3 next steps have a date.");
        QTest::newRow("no tasks") << "Every next step has a date" << "Nothing to do" << Verdict();
        QTest::newRow("every owner") << "Every next step has an owner" << "Anna to send the deck\nBob will book the room"
                                     << verdict(CheckState::done, "Every next step has an owner.");
        QTest::newRow("no owner") << "Every next step has an owner" << "Send the deck" << verdict(CheckState::missing, "No next step has an owner.");
        // Owners and dates are counted apart. The first task has both and the second neither, so
        // each count is 1 of 2.
        QTest::newRow("owners and dates, partly") << "Next steps with owners and dates" << "Anna to send the deck Friday\nBook the room"
                                                  << verdict(CheckState::partial, "1 of 2 next steps have an owner; 1 of 2 have a date.");
        QTest::newRow("owners and dates, none") << "Next steps with owners and dates" << "Book the room"
                                                << verdict(CheckState::missing, "No next step has an owner or a date.");
        QTest::newRow("owners and dates, all") << "Next steps with owners and dates" << "Anna to book the room on Friday"
                                               << verdict(CheckState::done, "Every next step has an owner and a date.");
    }

    void rulesJudgeAttendeesOwnersAndDates()
    {
        QFETCH(QString, item);
        QFETCH(QString, body);
        QFETCH(Verdict, verdict);
        QCOMPARE(AdviceRules::ruleCheck(item, body), verdict);
    }

    void theAIsChecklistIsFittedToTheTemplate()
    {
        const QString templateText = "Meeting.\nChecklist items: Attendees listed; Decisions recorded";
        const QList<ChecklistItem> ai{{"decisions recorded", true, "Two decisions", "done"}, {"Budget", false, {}, "missing"}};
        // The template decides which rows exist, their order and their spelling. "decisions
        // recorded" matches despite its case and keeps its note and state, "Budget" is dropped,
        // and the unanswered attendees item is added as missing.
        QCOMPARE(AdviceRules::completeChecklist(ai, templateText),
                 (QList<ChecklistItem>{{"Attendees listed", false, {}, "missing"}, {"Decisions recorded", true, "Two decisions", "done"}}));
        // Without template items the AI's rows stay as they are; one row may serve two template items.
        QCOMPARE(AdviceRules::completeChecklist(ai, "General notes."), ai);
        QCOMPARE(AdviceRules::completeChecklist({{"Decisions", true, {}, "done"}}, "Checklist items: Decisions recorded; Decisions made").size(), 2);

        const QString meeting = defaultTemplate(NoteMode::meeting);
        // Here rows are only renamed: order, count and values stay, and a row like "Budget" with
        // no counterpart keeps its name. The expected name comes from the default meeting
        // template, so rewording that item there breaks this check.
        const QList<ChecklistItem> named = AdviceRules::namedLikeTemplate(
            {{"Next steps have owners", false, {}, "partial"}, {"Budget", true, {}, "done"}, {"Attendees listed", true, {}, "done"}}, meeting);
        QCOMPARE(named, (QList<ChecklistItem>{{"Every next step has an owner", false, {}, "partial"},
                                              {"Budget", true, {}, "done"},
                                              {"Attendees listed", true, {}, "done"}}));
    }
};

// Runs the tests without a GUI application. The moc file included after it is needed because a
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAdviceHints)
#include "tst_advicehints.moc"
