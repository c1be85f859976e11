/*
 * Holds the fixed facts about note types and the small parsers that go with them. The enum value
 * is the key: switches turn it into a stored word, a label, an icon, a template and an outline,
 * and allNoteModes gives the list that the reverse lookup walks. The built-in templates and
 * checklistPieces depend on each other, because the checklist is read back out of the template's
 * own text by its opening words and its separators. A new type therefore needs an entry in the
 * list as well as in the switches.
 */
#include "Advice/NoteMode.h"

#include "Advice/TextUnits.h"

// These words are stored and also name the template files, so changing one cuts the link to what
// was saved under it. The switch has no default, which lets a compiler warn when an enum value has
// no case; the return after it covers a value outside the enum.
QString toRaw(NoteMode mode)
{
    switch (mode) {
    case NoteMode::general:
        return QStringLiteral("general");
    case NoteMode::meeting:
        return QStringLiteral("meeting");
    case NoteMode::sales:
        return QStringLiteral("sales");
    case NoteMode::research:
        return QStringLiteral("research");
    case NoteMode::build:
        return QStringLiteral("build");
    case NoteMode::bant:
        return QStringLiteral("bant");
    case NoteMode::spiced:
        return QStringLiteral("spiced");
    case NoteMode::kickoff:
        return QStringLiteral("kickoff");
    case NoteMode::discovery:
        return QStringLiteral("discovery");
    case NoteMode::demo:
        return QStringLiteral("demo");
    case NoteMode::qbr:
        return QStringLiteral("qbr");
    case NoteMode::oneOnOne:
        return QStringLiteral("one-on-one");
    }
    return QStringLiteral("general");
}

// Searches through toRaw, so the two directions cannot drift apart. The match is exact: "sales"
// gives the type, while "Sales" or an empty word gives none, and the caller decides what to use
// instead.
std::optional<NoteMode> noteModeFromRaw(QStringView word)
{
    for (const NoteMode mode : allNoteModes())
        if (word == toRaw(mode))
            return mode;
    return std::nullopt;
}

// A type left out here still has its label and template, but noteModeFromRaw does not find it and
// seedModes writes no file for it. The order is also the order in which the files are seeded.
const QList<NoteMode> &allNoteModes()
{
    static const QList<NoteMode> all{NoteMode::general, NoteMode::meeting,  NoteMode::sales,     NoteMode::research,
                                     NoteMode::build,   NoteMode::bant,     NoteMode::spiced,    NoteMode::kickoff,
                                     NoteMode::discovery, NoteMode::demo,   NoteMode::qbr,       NoteMode::oneOnOne};
    return all;
}

// Text for display, which can differ from the stored word ("1:1" against "one-on-one"), so it
// cannot be passed to noteModeFromRaw. A value outside the enum gives an empty string, where toRaw
// gives "general".
QString label(NoteMode mode)
{
    switch (mode) {
    case NoteMode::general:
        return QStringLiteral("General");
    case NoteMode::meeting:
        return QStringLiteral("Meeting");
    case NoteMode::sales:
        return QStringLiteral("Sales Call");
    case NoteMode::research:
        return QStringLiteral("Research");
    case NoteMode::build:
        return QStringLiteral("Build / Tech");
    case NoteMode::bant:
        return QStringLiteral("BANT");
    case NoteMode::spiced:
        return QStringLiteral("SPICED");
    case NoteMode::kickoff:
        return QStringLiteral("Project Kickoff");
    case NoteMode::discovery:
        return QStringLiteral("Discovery Call");
    case NoteMode::demo:
        return QStringLiteral("Demo");
    case NoteMode::qbr:
        return QStringLiteral("QBR");
    case NoteMode::oneOnOne:
        return QStringLiteral("1:1");
    }
    return {};
}

// Gives a symbol's name, not a path or a picture; a value outside the enum gives an empty string.
QString icon(NoteMode mode)
{
    switch (mode) {
    case NoteMode::general:
        return QStringLiteral("doc.text");
    case NoteMode::meeting:
        return QStringLiteral("person.3");
    case NoteMode::sales:
        return QStringLiteral("chart.line.uptrend.xyaxis");
    case NoteMode::research:
        return QStringLiteral("books.vertical");
    case NoteMode::build:
        return QStringLiteral("hammer");
    case NoteMode::bant:
        return QStringLiteral("dollarsign.circle");
    case NoteMode::spiced:
        return QStringLiteral("flame");
    case NoteMode::kickoff:
        return QStringLiteral("flag.checkered");
    case NoteMode::discovery:
        return QStringLiteral("magnifyingglass.circle");
    case NoteMode::demo:
        return QStringLiteral("play.rectangle");
    case NoteMode::qbr:
        return QStringLiteral("chart.bar.doc.horizontal");
    case NoteMode::oneOnOne:
        return QStringLiteral("person.2");
    }
    return {};
}

// The line that begins "Checklist items" is data as well as prose: checklistPieces takes what
// follows its first colon and splits it at semicolons, and checklistItems ends a name at its first
// "(". A semicolon inside a hint would therefore cut one item into two, while commas do no harm.
// The general text has no such line and yields no items. A changed text reaches new files and the
// fallback, not a template file already on disk.
QString defaultTemplate(NoteMode mode)
{
    switch (mode) {
    case NoteMode::general:
        return QStringLiteral(
            "Treat this as general notes. Organise by topic.");
    case NoteMode::meeting:
        return QStringLiteral(
            "These are meeting notes. Structure the clean version as: Attendees, Agenda or Topics, Discussion, Decisions, Next Steps (owner and date for each).\n"
            "Checklist items: Attendees listed; Decisions recorded; Every next step has an owner; Every next step has a date.");
    // The brackets after "Checklist items" hold no colon, so the first colon is the one before
    // "Metrics" and the split gives eight pieces, one per element.
    case NoteMode::sales:
        return QStringLiteral(
            "These are sales call notes. Check them against MEDDPICC and flag each element that's missing or vague as a gap.\n"
            "Checklist items (one per MEDDPICC element): Metrics (quantified value the customer expects); Economic buyer (who signs, have we met them); Decision criteria; Decision process (steps, people, timeline); Paper process (legal, procurement, security review); Identify pain (the business problem and its cost); Champion (who sells for us inside); Competition (alternatives, including doing nothing).\n"
            "Structure the clean version as: Account and contacts, Situation, Pain and impact, MEDDPICC, Next steps.");
    case NoteMode::research:
        return QStringLiteral(
            "These are research notes. Separate findings from opinions, keep every source, and flag claims that need a source.\n"
            "Checklist items: Research question stated; Sources recorded for each claim; Open questions listed; Conclusion or current answer.\n"
            "Structure the clean version as: Question, Sources, Findings, Open questions.");
    case NoteMode::build:
        return QStringLiteral(
            "These are build / technical notes. Shape them into a structured spec.\n"
            "Checklist items: Problem stated; Goals and non-goals; Requirements; Design or approach; Milestones with owners; Risks and open questions.\n"
            "Structure the clean version as: Problem, Goals, Non-goals, Requirements, Design, Milestones, Risks, Open questions.");
    case NoteMode::bant:
        return QStringLiteral(
            "These are sales qualification notes. Check them against BANT and flag each element that's missing or vague as a gap, saying what to ask next time.\n"
            "Checklist items (one per BANT element): Budget (is money set aside, and how much); Authority (who decides and who signs); Need (the business problem and how urgent it is); Timeline (when they need it, and what drives that date).\n"
            "Structure the clean version as: Account and contacts, Situation, BANT, Next steps.");
    case NoteMode::spiced:
        return QStringLiteral(
            "These are sales discovery notes. Check them against SPICED and flag each element that's missing or vague as a gap, saying what to ask next time.\n"
            "Checklist items (one per SPICED element): Situation (their current setup and context); Pain (what's going wrong); Impact (what the pain costs, in numbers if possible); Critical event (the date or event that forces a decision); Decision (who decides, their criteria and process).\n"
            "Structure the clean version as: Account and contacts, Situation, Pain, Impact, Critical event, Decision, Next steps.");
    case NoteMode::kickoff:
        return QStringLiteral(
            "These are project kickoff notes. Shape them into a kickoff record and flag each missing element as a gap.\n"
            "Checklist items: Goals and success measures; Scope and out of scope; Team and roles; Timeline and milestones; Risks and dependencies; Communication plan; Decisions made; Next steps with owners and dates.\n"
            "Structure the clean version as: Goals, Scope, Team, Timeline, Risks, Communication, Decisions, Next steps.");
    // In the meeting templates the "Advice looks for" line also has semicolons, but it stands on
    // its own line, so its entries do not become checklist items.
    case NoteMode::discovery:
        return QStringLiteral(
            "These are notes from a discovery call: a first conversation about the customer's situation and needs.\n"
            "Checklist items: Attendees and roles; Their situation; The problem and what it costs them; Budget; Who decides; Timeline; Next steps with owners and dates.\n"
            "Advice looks for: next steps; objections; budget signals; decision makers.\n"
            "Structure the clean version as: Attendees, Situation, Needs, Budget, Decision makers, Objections, Next steps.");
    case NoteMode::demo:
        return QStringLiteral(
            "These are notes from a product demo: what was shown and how the customer reacted.\n"
            "Checklist items: Attendees and roles; What was shown; What they liked; Their objections; Who decides; Next steps with owners and dates.\n"
            "Advice looks for: next steps; objections; budget signals; decision makers.\n"
            "Structure the clean version as: Attendees, What we showed, Reactions, Objections, Decision makers, Next steps.");
    case NoteMode::qbr:
        return QStringLiteral(
            "These are notes from a quarterly business review with a customer: results, risks, renewal and growth.\n"
            "Checklist items: Attendees and roles; Results since last quarter; Risks and concerns; Renewal date and terms; Growth opportunities; Next steps with owners and dates.\n"
            "Advice looks for: next steps; objections (risks and concerns raised); budget signals (renewal, expansion, cuts); decision makers.\n"
            "Structure the clean version as: Attendees, Results, Risks and concerns, Renewal and growth, Decision makers, Next steps.");
    case NoteMode::oneOnOne:
        return QStringLiteral(
            "These are notes from a one-on-one between two people: updates, concerns and who does what next.\n"
            "Checklist items: Updates shared; Concerns or blockers raised; Feedback given; Next steps with owners and dates.\n"
            "Advice looks for: next steps; objections (concerns or blockers raised).\n"
            "Structure the clean version as: Updates, Concerns, Feedback, Next steps.");
    }
    return {};
}

// Lists the types by hand, so a new methodology has to be added here; having a checklist line is
// not enough, as the kickoff template shows.
bool isMethodology(NoteMode mode)
{
    return mode == NoteMode::sales || mode == NoteMode::bant || mode == NoteMode::spiced;
}

// The one list behind isMeetingTemplate. The same four types have their own cases in
// plainDescription and outlineHeadings, so a type added here needs a case there too, or it gets
// its bare label and no headings.
const QList<NoteMode> &meetingTemplates()
{
    static const QList<NoteMode> all{NoteMode::discovery, NoteMode::demo, NoteMode::qbr, NoteMode::oneOnOne};
    return all;
}

bool isMeetingTemplate(NoteMode mode) { return meetingTemplates().contains(mode); }

QString plainDescription(NoteMode mode)
{
    switch (mode) {
    case NoteMode::discovery:
        return QStringLiteral("A first call: their situation, needs, budget and who decides.");
    case NoteMode::demo:
        return QStringLiteral("Showing the product: what they liked, what they pushed back on, what's next.");
    case NoteMode::qbr:
        return QStringLiteral("A quarterly review: results, risks, renewal and growth.");
    case NoteMode::oneOnOne:
        return QStringLiteral("Two people: updates, concerns, and who does what next.");
    default:
        return label(mode);
    }
}

// Follows the "Structure the clean version as" line of the built-in template, with "Results since
// last quarter" for its "Results". "Attendees" is left out because outline writes it as the first
// line. This is a fixed list: a user's edit of the template file does not change it.
QStringList outlineHeadings(NoteMode mode)
{
    switch (mode) {
    case NoteMode::discovery:
        return {QStringLiteral("Situation"), QStringLiteral("Needs"), QStringLiteral("Budget"),
                QStringLiteral("Decision makers"), QStringLiteral("Objections"), QStringLiteral("Next steps")};
    case NoteMode::demo:
        return {QStringLiteral("What we showed"), QStringLiteral("Reactions"), QStringLiteral("Objections"),
                QStringLiteral("Decision makers"), QStringLiteral("Next steps")};
    case NoteMode::qbr:
        return {QStringLiteral("Results since last quarter"), QStringLiteral("Risks and concerns"),
                QStringLiteral("Renewal and growth"), QStringLiteral("Decision makers"), QStringLiteral("Next steps")};
    case NoteMode::oneOnOne:
        return {QStringLiteral("Updates"), QStringLiteral("Concerns"), QStringLiteral("Feedback"),
                QStringLiteral("Next steps")};
    default:
        return {};
    }
}

// The blank line after a heading leaves room to write and separates it from the next one. For
// one-on-ones the text begins "## Updates", blank line, "## Concerns"; a type without headings
// gives an empty string.
QString headingsMarkdown(NoteMode mode)
{
    QString out;
    for (const QString &heading : outlineHeadings(mode))
        out += QStringLiteral("## ") + heading + QStringLiteral("\n\n");
    return out;
}

// A demo starts with "Attendees: ", a blank line and "## What we showed"; a one-on-one starts with
// "With: " instead. A type without headings still gets the "Attendees: " line.
QString outline(NoteMode mode)
{
    const QString first = mode == NoteMode::oneOnOne ? QStringLiteral("With: ") : QStringLiteral("Attendees: ");
    return first + QStringLiteral("\n\n") + headingsMarkdown(mode);
}

std::optional<NoteMode> suggestedForTitle(QStringView title)
{
    // The spaces inside the words belong to them: " demo " never matches "demos".
    static const QList<QPair<NoteMode, QStringList>> kinds{
        {NoteMode::qbr,
         {QStringLiteral(" qbr "), QStringLiteral("quarterly business review"), QStringLiteral("quarterly review"),
          QStringLiteral(" business review")}},
        {NoteMode::oneOnOne,
         {QStringLiteral(" 1:1 "), QStringLiteral(" 1 1 "), QStringLiteral(" 1on1 "), QStringLiteral(" one on one "),
          QStringLiteral(" 1x1 ")}},
        {NoteMode::demo,
         {QStringLiteral(" demo "), QStringLiteral(" demonstration "), QStringLiteral(" walkthrough "),
          QStringLiteral(" product tour ")}},
        {NoteMode::discovery,
         {QStringLiteral(" discovery "), QStringLiteral(" intro call "), QStringLiteral(" introductory "),
          QStringLiteral(" first call "), QStringLiteral(" qualification ")}},
    };
    // The added spaces let a word at the very start or end of the title match its spaced form.
    // Hyphens become spaces, so "Weekly 1-1" is searched as " weekly 1 1 " and matches " 1 1 ",
    // and "one-on-one" matches " one on one ". The colon in "1:1" is left alone.
    const QString prepared = u' ' + title.toString().toLower().replace(u'-', u' ') + u' ';
    // The order of the kinds decides when a title fits several: "QBR and demo" gives qbr, because
    // that kind is tested first.
    for (const auto &[mode, words] : kinds)
        for (const QString &word : words)
            if (prepared.contains(word))
                return mode;
    return std::nullopt;
}

// Lower-case names, and a set lookup is exact: "Inbox" is found once it has been lower-cased.
const QSet<QString> &genericSectionNames()
{
    static const QSet<QString> names{QStringLiteral("notes"),   QStringLiteral("quick notes"), QStringLiteral("untitled"),
                                   QStringLiteral("general"), QStringLiteral("inbox"),       QStringLiteral("misc"),
                                   QStringLiteral("journal"), QStringLiteral("journals"),    QStringLiteral("pages")};
    return names;
}

// Pairs of stored word and label for types that are no longer in the enum. noteModeFromRaw gives
// none for these words, so this table is what still ties them to a readable name.
const QList<QPair<QString, QString>> &removedNoteModes()
{
    static const QList<QPair<QString, QString>> removed{{QStringLiteral("recruiting"), QStringLiteral("Recruiting Interview")},
                                                        {QStringLiteral("consulting"), QStringLiteral("Consulting Discovery")}};
    return removed;
}

// The pieces are views into the caller's text, so that text must outlive them. They come back raw,
// with their spaces, hints and final full stop: "Checklist items: Budget (how much); Need." gives
// " Budget (how much)" and " Need.".
QList<QStringView> checklistPieces(QStringView templateText)
{
    for (QStringView line : templateText.split(u'\n')) {
        // A template saved with Windows line ends is read as the same lines.
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Case and position count: an indented line or one in lower case is passed over.
        if (!line.startsWith(u"Checklist items"))
            continue;
        const qsizetype colon = line.indexOf(u':');
        // The first matching line settles the result. Without a colon it gives an empty list, and
        // later lines are not searched.
        return colon < 0 ? QList<QStringView>() : line.mid(colon + 1).split(u';');
    }
    return {};
}

QStringList checklistItems(QStringView templateText)
{
    QStringList out;
    for (QStringView piece : checklistPieces(templateText)) {
        QString item = TextUnits::trimWhitespace(piece);
        // Cuts at the first bracket, so the hint and whatever follows it go: "Identify pain (the
        // business problem and its cost)" leaves "Identify pain " for the trim below.
        if (const qsizetype open = item.indexOf(u'('); open >= 0)
            item.truncate(open);
        // Takes off the full stop that ends the line, so a last piece such as " Next steps with
        // owners and dates." loses it.
        item = TextUnits::trimWhitespace(TextUnits::trimChars(item, u" ."));
        // A semicolon at the end of the line, or a piece that is nothing but a hint, leaves an
        // empty name, which is not an item.
        if (!item.isEmpty())
            out.append(item);
    }
    return out;
}
