/*
 * Checks the table of note types and what hangs on it: exact raw values, labels, outlines, title
 * suggestions and the checklist read from each type's template. The second half works on real
 * files. ModeTemplates seeds a modes folder with one file per type, reads the user's version when
 * it can and falls back to the text in the code when it cannot. A seeded file has one line break
 * more than the text in the code, and the tests use that difference to tell which of the two was
 * returned. The last tests cover the rules that recognise meeting notes by points and names.
 */
#include "Advice/ModeTemplates.h"
#include "Advice/NoteMode.h"
#include "Advice/NoteTypeRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened gives "<missing>" rather than empty bytes, so a test can tell a
// file that is gone from one the user emptied.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// WriteOnly alone empties an existing file first, so an old text never shows behind a shorter new
// one. The file is closed when f goes out of scope, so the bytes are on their way to disk before
// the caller reads them back. A short write returns false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Tests that touch the disk each make their own QTemporaryDir, which is removed at the end of the
// slot. No test sees another one's edits, and the order of the slots does not matter.
class TestNoteTypes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawValuesAreExactAndRoundTrip()
    {
        QStringList raws;
        for (const NoteMode mode : allNoteModes()) {
            raws << toRaw(mode);
            QCOMPARE(noteModeFromRaw(toRaw(mode)), mode);
        }
        // These strings are stored values: a notebook's mode line holds them and the template
        // files are named after them. Changing one would leave the notebooks that use it without a
        // type and the user's edited template unread under its old name.
        QCOMPARE(raws, (QStringList{"general", "meeting", "sales", "research", "build", "bant", "spiced", "kickoff",
                                    "discovery", "demo", "qbr", "one-on-one"}));
        // The lookup does not trim, unquote or change case, so the caller must pass the value
        // already cleaned, for instance by the YAML reader.
        QCOMPARE(noteModeFromRaw(u"Sales"), std::nullopt);
        QCOMPARE(noteModeFromRaw(u" sales"), std::nullopt);
        QCOMPARE(noteModeFromRaw(u"\"sales\""), std::nullopt);
        // The enumerator's name is not the raw value; that one is written "one-on-one".
        QCOMPARE(noteModeFromRaw(u"oneOnOne"), std::nullopt);
        // A type that was removed is no type; its former label is still known.
        QCOMPARE(noteModeFromRaw(u"recruiting"), std::nullopt);
        QCOMPARE(removedNoteModes().at(0), (QPair<QString, QString>{"recruiting", "Recruiting Interview"}));
        QCOMPARE(removedNoteModes().at(1), (QPair<QString, QString>{"consulting", "Consulting Discovery"}));
    }

    void eachTypeHasItsLabelSymbolAndMethodology()
    {
        // The lists are collected in the order of allNoteModes and compared as a whole, so a type
        // that is added, moved or removed shows up here at once.
        QStringList labels, icons, methodologies;
        for (const NoteMode mode : allNoteModes()) {
            labels << label(mode);
            icons << icon(mode);
            if (isMethodology(mode))
                methodologies << toRaw(mode);
        }
        QCOMPARE(labels, (QStringList{"General", "Meeting", "Sales Call", "Research", "Build / Tech", "BANT", "SPICED",
                                      "Project Kickoff", "Discovery Call", "Demo", "QBR", "1:1"}));
        QCOMPARE(icons, (QStringList{"doc.text", "person.3", "chart.line.uptrend.xyaxis", "books.vertical", "hammer",
                                     "dollarsign.circle", "flame", "flag.checkered", "magnifyingglass.circle",
                                     "play.rectangle", "chart.bar.doc.horizontal", "person.2"}));
        // Discovery, demo and QBR speak of budgets and deciders but are no methodologies.
        QCOMPARE(methodologies, (QStringList{"sales", "bant", "spiced"}));
    }

    void aMeetingTemplateGivesItsOutlineAndItsSentence_data()
    {
        QTest::addColumn<NoteMode>("mode");
        QTest::addColumn<bool>("isTemplate");
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("description");
        // An outline starts with a line to fill in, followed by headings with an empty line after
        // each. The blank after "Attendees:" is part of the text and has to stay.
        QTest::newRow("discovery") << NoteMode::discovery << true
                                   << QStringLiteral("Attendees: \n\n## Situation\n\n## Needs\n\n## Budget\n\n"
                                                     "## Decision makers\n\n## Objections\n\n## Next steps\n\n")
                                   << QStringLiteral("A first call: their situation, needs, budget and who decides.");
        QTest::newRow("demo") << NoteMode::demo << true
                              << QStringLiteral("Attendees: \n\n## What we showed\n\n## Reactions\n\n## Objections\n\n"
                                                "## Decision makers\n\n## Next steps\n\n")
                              << QStringLiteral(
                                     "Showing the product: what they liked, what they pushed back on, what's next.");
        QTest::newRow("qbr") << NoteMode::qbr << true
                             << QStringLiteral("Attendees: \n\n## Results since last quarter\n\n## Risks and concerns\n\n"
                                               "## Renewal and growth\n\n## Decision makers\n\n## Next steps\n\n")
                             << QStringLiteral("A quarterly review: results, risks, renewal and growth.");
        // This outline starts with "With:" instead of "Attendees:", and it has no heading for
        // decision makers.
        QTest::newRow("one-on-one")
            << NoteMode::oneOnOne << true
            << QStringLiteral("With: \n\n## Updates\n\n## Concerns\n\n## Feedback\n\n## Next steps\n\n")
            << QStringLiteral("Two people: updates, concerns, and who does what next.");
        // A type that is no meeting template still gives usable texts: the bare attendees line as
        // its outline and its label as its description.
        QTest::newRow("meeting is no template") << NoteMode::meeting << false << QStringLiteral("Attendees: \n\n")
                                                << QStringLiteral("Meeting");
        QTest::newRow("sales is no template") << NoteMode::sales << false << QStringLiteral("Attendees: \n\n")
                                              << QStringLiteral("Sales Call");
    }

    void aMeetingTemplateGivesItsOutlineAndItsSentence()
    {
        QFETCH(NoteMode, mode);
        QFETCH(bool, isTemplate);
        QCOMPARE(isMeetingTemplate(mode), isTemplate);
        // QTEST compares with the column of that name in the current row, so these two columns
        // need no QFETCH.
        QTEST(outline(mode), "outline");
        QTEST(plainDescription(mode), "description");
        // Does not depend on the row. It fixes which types are meeting templates, and their order.
        QCOMPARE(meetingTemplates(), (QList<NoteMode>{NoteMode::discovery, NoteMode::demo, NoteMode::qbr,
                                                      NoteMode::oneOnOne}));
    }

    void aMeetingTitleSuggestsTheFirstKindWhoseWordsItHolds_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<NoteMode>>("suggested");
        // Given a type of its own because the column holds std::optional<NoteMode>; a bare
        // std::nullopt has another type, and QtTest insists that the data match the column's type.
        const std::optional<NoteMode> none;
        QTest::newRow("qbr word") << "Acme QBR" << std::optional(NoteMode::qbr);
        QTest::newRow("qbr phrase") << "Q3 Quarterly Business Review" << std::optional(NoteMode::qbr);
        QTest::newRow("1:1") << "Sam / Ann 1:1" << std::optional(NoteMode::oneOnOne);
        // The hyphen is read as a blank, so "1-1" matches as the two words "1 1".
        QTest::newRow("1-1 reads as 1 1") << "1-1 with Sam" << std::optional(NoteMode::oneOnOne);
        QTest::newRow("one-on-one") << "One-on-one" << std::optional(NoteMode::oneOnOne);
        QTest::newRow("demo") << "Product demo" << std::optional(NoteMode::demo);
        QTest::newRow("several kinds: the table's order") << "QBR demo" << std::optional(NoteMode::qbr);
        // The phrase is what counts: "intro call" suggests a discovery call, while "Intro" alone,
        // further down, suggests nothing.
        QTest::newRow("intro call") << "Acme intro call" << std::optional(NoteMode::discovery);
        // Whole words are compared, so the plural does not match "demo".
        QTest::newRow("demos is no word") << "Demos" << none;
        QTest::newRow("intro alone") << "Intro" << none;
        QTest::newRow("weekly sync") << "Weekly sync" << none;
    }

    void aMeetingTitleSuggestsTheFirstKindWhoseWordsItHolds()
    {
        QFETCH(QString, title);
        QTEST(suggestedForTitle(title), "suggested");
    }

    void theBuiltInTemplatesGiveTheirChecklists_data()
    {
        QTest::addColumn<NoteMode>("mode");
        QTest::addColumn<QStringList>("items");
        // The general template has no checklist items, so an empty list is a normal result here
        // and not a failure.
        QTest::newRow("general") << NoteMode::general << QStringList{};
        QTest::newRow("meeting") << NoteMode::meeting
                                 << QStringList{"Attendees listed", "Decisions recorded", "Every next step has an owner",
                                                "Every next step has a date"};
        // Items keep the template's own capitals and lose their parentheses. Methodology::entries
        // reads the same line but capitalises the words, so "Economic buyer" here is "Economic
        // Buyer" there.
        QTest::newRow("sales") << NoteMode::sales
                               << QStringList{"Metrics",       "Economic buyer", "Decision criteria", "Decision process",
                                              "Paper process", "Identify pain",  "Champion",          "Competition"};
        QTest::newRow("research") << NoteMode::research
                                  << QStringList{"Research question stated", "Sources recorded for each claim",
                                                 "Open questions listed", "Conclusion or current answer"};
        QTest::newRow("build") << NoteMode::build
                               << QStringList{"Problem stated",          "Goals and non-goals",     "Requirements",
                                              "Design or approach",      "Milestones with owners",  "Risks and open questions"};
        // The parenthesised group before the colon is skipped: only the text after the first colon counts.
        QTest::newRow("bant") << NoteMode::bant << QStringList{"Budget", "Authority", "Need", "Timeline"};
        QTest::newRow("spiced") << NoteMode::spiced
                                << QStringList{"Situation", "Pain", "Impact", "Critical event", "Decision"};
        // Just semicolons part the items; words such as "and" stay inside one.
        QTest::newRow("kickoff") << NoteMode::kickoff
                                 << QStringList{"Goals and success measures", "Scope and out of scope", "Team and roles",
                                                "Timeline and milestones",    "Risks and dependencies", "Communication plan",
                                                "Decisions made",             "Next steps with owners and dates"};
        QTest::newRow("discovery") << NoteMode::discovery
                                   << QStringList{"Attendees and roles", "Their situation", "The problem and what it costs them",
                                                  "Budget", "Who decides", "Timeline", "Next steps with owners and dates"};
        QTest::newRow("demo") << NoteMode::demo
                              << QStringList{"Attendees and roles", "What was shown", "What they liked", "Their objections",
                                             "Who decides", "Next steps with owners and dates"};
        QTest::newRow("qbr") << NoteMode::qbr
                             << QStringList{"Attendees and roles",  "Results since last quarter", "Risks and concerns",
                                            "Renewal date and terms", "Growth opportunities",     "Next steps with owners and dates"};
        QTest::newRow("one-on-one") << NoteMode::oneOnOne
                                    << QStringList{"Updates shared", "Concerns or blockers raised", "Feedback given",
                                                   "Next steps with owners and dates"};
    }

    void theBuiltInTemplatesGiveTheirChecklists()
    {
        QFETCH(NoteMode, mode);
        QFETCH(QStringList, items);
        QCOMPARE(checklistItems(defaultTemplate(mode)), items);
    }

    void onlyTheFirstChecklistLineAfterItsColonCounts_data()
    {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("no checklist line") << "Treat this as notes.\nStructure: A, B." << QStringList{};
        // The colon marks where the items begin; without it the line gives none.
        QTest::newRow("no colon") << "Checklist items Agenda; Owners" << QStringList{};
        // The line has to start with exactly these words. A leading blank is enough to hide it,
        // and so are small letters, as the next row shows.
        QTest::newRow("a blank before the words") << " Checklist items: Agenda" << QStringList{};
        QTest::newRow("lower case words") << "checklist items: Agenda" << QStringList{};
        // Reading stops after the first such line; a second one is neither added nor preferred.
        QTest::newRow("only the first line counts") << "Checklist items: Agenda; Owners\nChecklist items: Other"
                                                    << QStringList{"Agenda", "Owners"};
        // The line is parted at the semicolons first, and each piece is then cut at its opening
        // parenthesis. In the other order the unclosed parenthesis would swallow "Need".
        QTest::newRow("unclosed parenthesis") << "Checklist items: Budget (how much; Need" << QStringList{"Budget", "Need"};
        // "Agenda." loses its full stop, the empty piece and the one of blanks are dropped, and
        // "Owners ." is trimmed again once its stop is gone.
        QTest::newRow("full stops and empty pieces") << "Checklist items: Agenda.;; \t ;Owners ." << QStringList{"Agenda", "Owners"};
        // Blanks around an item go, and so does the group in parentheses, but capitals stay as
        // typed.
        QTest::newRow("case and wording kept") << "Checklist items:  decisions MADE ; who (the boss)"
                                               << QStringList{"decisions MADE", "who"};
        // The carriage return before the line break must not stick to the last item, or "Owners"
        // would not compare equal.
        QTest::newRow("windows line ends") << "Intro\r\nChecklist items: Agenda; Owners\r\nMore" << QStringList{"Agenda", "Owners"};
    }

    void onlyTheFirstChecklistLineAfterItsColonCounts()
    {
        QFETCH(QString, templateText);
        QFETCH(QStringList, items);
        QCOMPARE(checklistItems(templateText), items);
    }

    void anEmptyDataFolderIsSeededWithEveryBuiltInText()
    {
        QTemporaryDir dir;
        // A folder that does not exist yet, so seeding has to make it as well as the modes folder
        // inside it.
        const QString data = dir.path() + "/.velt";
        // The added line break shows that the text was read from the freshly written file; the
        // fallback would return it without one.
        QCOMPARE(ModeTemplates::modeTemplate(NoteMode::meeting, data), defaultTemplate(NoteMode::meeting) + "\n");
        const QStringList files = QDir(data + "/modes").entryList(QDir::Files, QDir::Name);
        // Asking for a single type seeds the files of all twelve.
        QCOMPARE(files.size(), 12);
        for (const NoteMode mode : allNoteModes())
            QCOMPARE(contentOf(data + "/modes/" + toRaw(mode) + ".md"), (defaultTemplate(mode) + "\n").toUtf8());
    }

    void theUsersFileIsReadAsItStands()
    {
        QTemporaryDir dir;
        const QString data = dir.path();
        // Seeding first makes the folder and an existing file for the edit to replace.
        ModeTemplates::seedModes(data);
        const QString meeting = data + "/modes/meeting.md";
        QVERIFY(writeFile(meeting, "Meeting rules.\nChecklist items: Agenda; Owners\n"));
        const QString text = ModeTemplates::modeTemplate(NoteMode::meeting, data);
        // The text comes back unchanged, with its final line break and nothing added.
        QCOMPARE(text, QString("Meeting rules.\nChecklist items: Agenda; Owners\n"));
        QCOMPARE(checklistItems(text), (QStringList{"Agenda", "Owners"}));
        // Seeding again leaves the edit alone.
        ModeTemplates::seedModes(data);
        QCOMPARE(contentOf(meeting), QByteArray("Meeting rules.\nChecklist items: Agenda; Owners\n"));

        // An emptied file stays empty: the user took the checklist away.
        QVERIFY(writeFile(meeting, ""));
        // Just a missing file is seeded. An empty one counts as the user's choice, so the built-in
        // text must neither be returned nor written back.
        QCOMPARE(ModeTemplates::modeTemplate(NoteMode::meeting, data), QString());
        QCOMPARE(contentOf(meeting), QByteArray());
    }

    void aDeletedFileComesBack()
    {
        QTemporaryDir dir;
        ModeTemplates::seedModes(dir.path());
        const QString bant = dir.path() + "/modes/bant.md";
        QVERIFY(QFile::remove(bant));
        // The missing file is written again before it is read, which is why the result has the
        // line break of a seeded file.
        QCOMPARE(ModeTemplates::modeTemplate(NoteMode::bant, dir.path()), defaultTemplate(NoteMode::bant) + "\n");
        QCOMPARE(contentOf(bant), (defaultTemplate(NoteMode::bant) + "\n").toUtf8());
    }

    void anUnreadableFileGivesTheBuiltInText()
    {
        QTemporaryDir dir;
        ModeTemplates::seedModes(dir.path());
        // Not UTF-8: the built-in text is used and the file is left as it is.
        const QString sales = dir.path() + "/modes/sales.md";
        // The byte E9 opens a sequence of three bytes in UTF-8, and a line break cannot continue
        // it, so the text does not decode.
        QVERIFY(writeFile(sales, "Checklist items: Caf\xe9\n"));
        // No line break at the end: this is the text from the code and not a file seeded anew.
        QCOMPARE(ModeTemplates::modeTemplate(NoteMode::sales, dir.path()), defaultTemplate(NoteMode::sales));
        // The bytes must stay untouched, since they are the user's own text and writing the
        // built-in one over them would lose it.
        QCOMPARE(contentOf(sales), QByteArray("Checklist items: Caf\xe9\n"));
        // A folder where the file should be cannot be read (nor replaced by seeding).
        const QString demo = dir.path() + "/modes/demo.md";
        // The seeded file has to go first, because a folder cannot be made where a file of that
        // name exists.
        QVERIFY(QFile::remove(demo));
        QVERIFY(QDir().mkpath(demo));
        QCOMPARE(ModeTemplates::modeTemplate(NoteMode::demo, dir.path()), defaultTemplate(NoteMode::demo));
        // A byte-order mark an editor put first does not hide the checklist line.
        const QString qbr = dir.path() + "/modes/qbr.md";
        // The literal is written in two parts because a hexadecimal escape takes in every hex
        // digit after it: "\xbfC" would be read as one number.
        QVERIFY(writeFile(qbr, "\xef\xbb\xbf" "Checklist items: Renewal\n"));
        // The checklist line must begin its line exactly, so the mark has to be gone before the
        // text is searched.
        QCOMPARE(checklistItems(ModeTemplates::modeTemplate(NoteMode::qbr, dir.path())), QStringList{"Renewal"});
        // Without a library there is no folder to read.
        QCOMPARE(ModeTemplates::modeTemplate(NoteMode::qbr, QString()), defaultTemplate(NoteMode::qbr));
    }

    void aFolderThatCannotBeMadeStillGivesTheBuiltInText()
    {
        QTemporaryDir dir;
        // An ordinary file takes the place of the data folder, so no folder can be made below it,
        // whatever the rights of the user running the test.
        QVERIFY(writeFile(dir.path() + "/file", "x"));
        QCOMPARE(ModeTemplates::modeTemplate(NoteMode::general, dir.path() + "/file"), defaultTemplate(NoteMode::general));
    }

    void meetingNotesAreRecognisedByWordsAndNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("meeting");
        // Two title points and the meeting word make 3; one name counts.
        QTest::newRow("sync with a name") << "Weekly sync" << "Talked to Anna Lopez about the plan." << true;
        // Plenty of meeting words are not enough: a page must also name someone.
        QTest::newRow("meeting words but no name") << "Notes"
                                                   << "agenda, next steps, action items, recap, minutes of the call" << false;
        // The title gives enough points, so this row fails for want of a name: names in headings
        // are not counted.
        QTest::newRow("a heading name does not count") << "Weekly sync" << "# Anna Lopez\nplans" << false;
        // Pairs of capitalised words look like first and last names, so the common ones that are
        // not people are listed in notNames and passed over.
        QTest::newRow("not-name pairs do not count") << "Weekly sync" << "Next Steps\nAction Items\nGoogle Docs" << false;
        // A single capitalised word is no full name, but after "with" it is taken as a person.
        QTest::newRow("a with-mention counts") << "Weekly sync" << "met with Bob" << true;
        // Here the label in front of "Bob" makes him count as a name.
        QTest::newRow("attendees label counts") << "Notes" << "Agenda\nattendees: Bob\nrecap" << true;
        // A title word inside a longer word counts, a meeting word inside one does not: "recall" gives 2 only.
        QTest::newRow("title word inside a word is not enough alone") << "Recall" << "Anna Lopez" << false;
        // The date adds the point that the row above lacks: 2 for the title word and 1 for the
        // date make 3.
        QTest::newRow("title word inside a word with a date") << "Recall" << "Anna Lopez on 2025-03-14" << true;
        QTest::newRow("weekday adds one") << "Recall" << "Anna Lopez on Friday" << true;
        // "May" is also an ordinary word, so it does not count as a date and the page stays at 2
        // points.
        QTest::newRow("May alone adds none") << "Recall" << "Anna Lopez in May" << false;
        // "attendees" and "sync" make 2. If "attendee" were also found inside "attendees", the sum
        // would be 3 and the page would wrongly pass.
        QTest::newRow("attendee inside attendees counts once") << "Plan" << "attendees\nsync\nAnna Lopez" << false;
        // Accented letters are letters to \b: "Renée" is no capitalised ASCII word, and no "Ren" is found in it.
        QTest::newRow("an accented first name is no name") << "Weekly sync" << "Talked to Renée Lopez" << false;
        // The accented letter continues the word, so "monday" is not found as a whole word and the
        // point for a weekday is missing.
        QTest::newRow("an accented date word is no weekday") << "Recall" << "Anna Lopez on mondayé" << false;
        QTest::newRow("empty page") << "" << "" << false;
    }

    void meetingNotesAreRecognisedByWordsAndNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, meeting);
        // For these rows the answer is either meeting or nothing; no other type is expected from
        // the rules.
        QCOMPARE(NoteTypeRules::detect(title, body), meeting ? std::optional(NoteMode::meeting) : std::nullopt);
    }

    void theSharedWordListsAreComplete()
    {
        // The sizes are fixed so that an entry lost or added by accident is noticed. Whoever
        // changes a list on purpose has to change its number here too.
        QCOMPARE(NoteTypeRules::notNames().size(), 40);
        // Entries are in lower case, so a word from a page has to be lowered before it is looked
        // up.
        QVERIFY(NoteTypeRules::notNames().contains("amazon"));
        QCOMPARE(NoteTypeRules::meetingSignals().size(), 22);
        // The first and last entries are checked along with the size, so a list cut short or
        // reordered at either end fails.
        QCOMPARE(NoteTypeRules::meetingSignals().first(), QString("demo"));
        QCOMPARE(NoteTypeRules::meetingSignals().last(), QString("action items"));
    }
};

QTEST_GUILESS_MAIN(TestNoteTypes)
#include "tst_notetypes.moc"
