/*
 * Reads people and their companies out of typed notes, line by line. find() splits the text, and
 * readLine() tries the line shapes in a fixed order: attendee list, dash, role at company,
 * parentheses, comma, name alone. The first shape that matches settles the line. Names must pass
 * looksLikeName() and companies company(), both asked through a memo that lives for one find()
 * call. Each attendee item goes through the same reading again with that memo. containerCompany()
 * draws a company from a section or notebook title instead.
 */
#include "AI/Links/TypedPeople.h"

#include "AI/Links/LinkMatch.h"
#include "AI/Links/NameTagger.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <QHash>
#include <QRegularExpression>

#include <functional>

namespace {

// Splits at spaces, so an entry that itself holds a space cannot be given this way; generic()
// splits at semicolons for that reason.
QSet<QString> setOf(const char *words)
{
    QSet<QString> set;
    for (const QString &word : QString::fromUtf8(words).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        set.insert(word);
    return set;
}

// One capitalised word and one to three more, each with at most one lower-case particle before it:
// "Vincent van Gogh" fits, "Anna" alone does not. It has no capturing group, so the patterns built
// around it can count groups by their own parentheses.
const QString kName = QStringLiteral(
    "[\\p{Lu}][\\p{L}'\u2019.-]*(?: (?:(?:de|van|von|der|den|da|del|della|di|du|la|le|bin|al|dos|das) )?[\\p{Lu}][\\p{L}'\u2019.-]*){1,3}");
const QString kAttendees = QStringLiteral("^(?i:attendees|participants|with|present|people)\\s*:\\s*(.+)$");
// White space is required on both sides of the dash, so the hyphen in "Anna-Maria Lopez" stays
// part of the name.
const QString kDash = QStringLiteral("^(") + kName + QStringLiteral(")\\s+[-\u2013\u2014]\\s+(.+)$");
const QString kRoleAt = QStringLiteral("^(") + kName + QStringLiteral("),\\s*(.+?)\\s+at\\s+(.+)$");
// There is no end anchor, so text after the closing parenthesis does not matter.
const QString kParens = QStringLiteral("^(") + kName + QStringLiteral(")\\s*\\(([^)]+)\\)");
const QString kComma = QStringLiteral("^(") + kName + QStringLiteral("),\\s*(.+)$");
const QString kAlone = QStringLiteral("^(") + kName + QStringLiteral(")$");
// The marker needs white space after it, so "3.5" at the start of a line is left alone. A task box
// goes with it: "- [x] Anna Lopez" becomes "Anna Lopez".
const QString kListMarker = QStringLiteral("^(?:[-*\u2022+]|\\d+[.)])\\s+(?:\\[[ xX]\\]\\s+)?");
// A single "*" or "_" goes only at the edge of a word: "_Anna_" loses both marks, while
// "snake_case" keeps its own.
const QString kEmphasis = QStringLiteral("\\*\\*|__|(?<!\\w)[*_](?!\\s)|(?<!\\s)[*_](?!\\w)");

bool isTypedLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A "\r\n" pair counts as two breaks and gives an extra empty line, which readLine() skips. Text
// without a break comes back as one line.
QStringList typedLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isTypedLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QString trimTypedLine(const QString &text)
{
    return TextUnits::trimChars(text, u" \t");
}

// Empty parts stay in the list; looksLikeName() and company() both turn them down.
QStringList trimmedParts(const QString &text)
{
    QStringList parts;
    for (const QString &part : text.split(QLatin1Char(',')))
        parts.append(TextUnits::trimWhitespace(part));
    return parts;
}

bool upperFirst(const QString &text)
{
    return !text.isEmpty() && QChar::isUpper(TextUnits::firstCodePoint(text));
}

// Two names are one person when they agree in their first and last words; each person's words are made once,
// as every line of a long note is checked against everyone found before it.
bool sameWords(const QStringList &a, const QStringList &b)
{
    // Middle words do not count: [anna, lopez] and [anna, maria, lopez] are one person. A single
    // word never matches, not even itself.
    return a.size() >= 2 && b.size() >= 2 && a.first() == b.first() && a.last() == b.last();
}

// What one reading of a note has worked out about a string, as a long note repeats the same few names and
// companies line after line. Shared by the attendee items read inside it.
struct TypedMemo {
    QHash<QString, bool> likeName;
    QHash<QString, QStringList> words;
    // A refusal is stored as well, so text that is no company is not examined again.
    QHash<QString, std::optional<QString>> companies;

    bool looksLikeName(const QString &text)
    {
        const auto known = likeName.constFind(text);
        return known != likeName.constEnd() ? *known : *likeName.insert(text, TypedPeople::looksLikeName(text));
    }
    // The reference points into the hash, and a later insert may move the entries. Finish with it
    // before asking for another name, as holds() does.
    const QStringList &nameWords(const QString &text)
    {
        const auto known = words.constFind(text);
        return known != words.constEnd() ? *known : *words.insert(text, LinkMatch::nameWords(text));
    }
    std::optional<QString> company(const QString &text)
    {
        const auto known = companies.constFind(text);
        return known != companies.constEnd() ? *known : *companies.insert(text, TypedPeople::company(text));
    }
};

// people and words run in step, entry by entry, so both must grow through append() alone; holds()
// compares against words only. The company and the memo are borrowed and must outlive this object.
struct TypedFound {
    QList<LinkEntity> people;
    QList<QStringList> words;
    const std::optional<QString> &company;
    TypedMemo &memo;

    bool holds(const QString &name) const
    {
        const QStringList &named = memo.nameWords(name);
        return std::any_of(words.cbegin(), words.cend(), [&](const QStringList &w) { return sameWords(w, named); });
    }
    void append(LinkEntity person)
    {
        words.append(memo.nameWords(person.name.value_or(QString())));
        people.append(std::move(person));
    }
    // The first mention wins: a later line about the same person is dropped, even if it names a
    // company. Without a company on the line, the one given for the whole text is used.
    void add(const QString &name, const std::optional<QString> &lineCompany, const QString &quote)
    {
        if (holds(name) || !memo.looksLikeName(name))
            return;
        append({QStringLiteral("person"), name, lineCompany ? lineCompany : company, std::nullopt, quote});
    }
};

// Searched from the end, so "Sales, Acme" gives "Acme". A part that company() refuses gives way to
// the one before it.
std::optional<QString> companyOfParts(const QStringList &parts, TypedMemo &memo)
{
    for (qsizetype i = parts.size() - 1; i >= 0; --i)
        if (std::optional<QString> found = memo.company(parts.at(i)))
            return found;
    return std::nullopt;
}

// Only a line opening with a list marker has one to remove, and only one holding "*" or "_" has emphasis.
QString withoutMarkup(const QString &line)
{
    QString out = line;
    const QChar first = out.isEmpty() ? QChar() : out.front();
    if (first == u'-' || first == u'*' || first == u'+' || first == u'\u2022' || first.isDigit())
        out = IcuRegex::removed(out, kListMarker);
    if (out.contains(u'*') || out.contains(u'_'))
        out = IcuRegex::removed(out, kEmphasis);
    return out;
}

// Declared ahead because readLine() and peopleOf() call each other.
QList<LinkEntity> peopleOf(const QString &text, const std::optional<QString> &company, TypedMemo &memo);

void readLine(TypedFound &found, const QString &line)
{
    QString cleaned = trimTypedLine(line);
    // Judged on the trimmed line before its markup is removed; headings, quotes, fence lines,
    // table rows and lines with a web address are skipped.
    if (cleaned.isEmpty() || cleaned.startsWith(QLatin1Char('#')) || cleaned.startsWith(QLatin1Char('>')) ||
        cleaned.startsWith(QLatin1String("```")) || cleaned.startsWith(QLatin1Char('|')) ||
        cleaned.contains(QLatin1String("://")))
        return;
    cleaned = trimTypedLine(withoutMarkup(cleaned));
    if (const std::optional<QStringList> m = Rx::first(kAttendees, cleaned)) {
        // A comma inside parentheses does not split: "Anna Lopez (CTO, Acme), Bob Stone" gives two
        // items. Every item is shorter than its line, as the label is gone, so the recursion comes
        // to an end.
        for (const QStringList &item : Rx::all(QStringLiteral("(?:[^,(]|\\([^)]*\\))+"), m->at(1))) {
            for (const LinkEntity &person : peopleOf(TextUnits::trimWhitespace(item.at(0)), found.company, found.memo)) {
                const QString name = person.name.value_or(QString());
                // The inner reading knows only its own item, so people already found on this or
                // earlier lines must be checked here.
                if (found.holds(name))
                    continue;
                // The company already includes the fallback for the whole text, as add() filled it
                // in. The quote is the full line, not the item.
                found.append({QStringLiteral("person"), name, person.company, std::nullopt, line});
            }
        }
        // An attendee line ends here even if it named nobody, and is not tried against the other
        // shapes.
        return;
    }
    if (const std::optional<QStringList> m = Rx::first(kDash, cleaned)) {
        QString candidate = m->at(2);
        // "Anna Lopez - CTO at Acme" leaves "CTO at Acme" after the dash, and this narrows it to
        // "Acme". Without an "at" the whole remainder is offered as the company.
        if (const std::optional<QStringList> at = Rx::first(QStringLiteral("^(.+?)\\s+at\\s+(.+)$"), candidate))
            candidate = at->at(2);
        return found.add(m->at(1), found.memo.company(candidate), line);
    }
    // Must come before the comma shape, which also matches such a line and would take "CTO at
    // Acme" as a single part.
    if (const std::optional<QStringList> m = Rx::first(kRoleAt, cleaned))
        return found.add(m->at(1), found.memo.company(m->at(3)), line);
    if (const std::optional<QStringList> m = Rx::first(kParens, cleaned))
        return found.add(m->at(1), companyOfParts(trimmedParts(m->at(2)), found.memo), line);
    if (const std::optional<QStringList> m = Rx::first(kComma, cleaned)) {
        const QStringList parts = trimmedParts(m->at(2));
        // The parts are further people only if all of them look like names. "Anna Lopez, Bob
        // Stone" gives two people; in "Anna Lopez, CFO, Acme" the single words fail, so Anna gets
        // the company "Acme".
        if (!std::all_of(parts.cbegin(), parts.cend(), [&](const QString &p) { return found.memo.looksLikeName(p); }))
            return found.add(m->at(1), companyOfParts(parts, found.memo), line);
        found.add(m->at(1), std::nullopt, line);
        for (const QString &part : parts)
            found.add(part, std::nullopt, line);
        return;
    }
    if (Rx::first(kAlone, cleaned))
        found.add(cleaned, std::nullopt, line);
}

QList<LinkEntity> peopleOf(const QString &text, const std::optional<QString> &company, TypedMemo &memo)
{
    TypedFound found{{}, {}, company, memo};
    if (text.isEmpty())
        return {};
    for (const QString &line : typedLines(text))
        readLine(found, line);
    return found.people;
}

} // namespace

namespace TypedPeople {

// looksLikeName() refuses a name that holds any of these words, while company() refuses only a
// text made up of nothing else. Adding a word therefore costs names far sooner than companies.
const QSet<QString> &titleWords()
{
    static const QSet<QString> set = setOf(
        "ceo cfo cto coo cmo cio ciso cro cpo vp svp evp avp md gm head director manager lead engineer founder "
        "cofounder co-founder president partner analyst owner chief officer executive account sales marketing finance "
        "financial operations security product engineering senior sr principal associate consultant advisor architect "
        "specialist coordinator administrator admin recruiter counsel legal procurement buyer champion sponsor it of "
        "and the global regional deputy assistant intern phd mba cpa esq jr ii iii dds rn pe pmp cissp");
    return set;
}

// Refuses headings that have the shape of a name, such as "Next Steps". The months April, May,
// June and August are absent, so a name like "April Jones" is not refused by this list. Entries
// must be lower case, as words are lowered before the lookup.
const QSet<QString> &noteWords()
{
    static const QSet<QString> set = setOf(
        "next steps step action actions items item intro introduction call calls meeting meetings notes note review "
        "update updates sync demo kickoff agenda follow up budget pricing summary recap plan status team teams project "
        "decision decisions questions question open issues risks timeline overview discussion attendees goals "
        "objectives outcome outcomes todo to-do todos transcript background context topics q1 q2 q3 q4 monday tuesday "
        "wednesday thursday friday saturday sunday january february march july september october november december "
        "customer customers success support roadmap requirements pilot contract renewal proposal integration "
        "onboarding training feedback notes: key takeaways highlights pain points use case cases deal opportunity "
        "pipeline forecast quote invoice order kick off weekly daily monthly quarterly annual planning strategy "
        "research competitors competition pricing: price costs cost value benefits features feature release launch "
        "beta met meet spoke speak called talked emailed with and from to for by per cc asked saw introduced intro'd "
        "joined mentioned told said contacted pinged sent thanks thank hi hello dear see via re fwd fw also then today "
        "yesterday tomorrow we i our my they he she their his her new old first last looking forward regards "
        "sincerely cheers best warm warmly");
    return set;
}

// The same words stand in kName and in the tagger's joiningParticles(), and the three must change
// together. One added only here would still break the line pattern and split the tagger's run.
const QSet<QString> &particles()
{
    static const QSet<QString> set = setOf("de van von der den da del della di du la le bin al dos das");
    return set;
}

// Whole titles in lower case that say nothing about a company; containerCompany() compares the
// complete lowered title, not its words.
const QSet<QString> &generic()
{
    static const QSet<QString> set = [] {
        QSet<QString> names;
        for (const QString &name :
             QStringLiteral("notes;quick notes;general;untitled;inbox;misc;miscellaneous;personal;meetings;my notebook;"
                            "work;ideas;journal;archive;drafts;sales;customers;accounts;prospects;calls;new section;"
                            "new notebook;unfiled;clients;deals;leads;partners;vendors;suppliers;interviews;hiring;"
                            "recruiting;candidates;projects;tasks;todo;to-do;team;teams;people;contacts;research;reading;"
                            "learning;travel;home;family;finance;admin;operations;marketing;engineering;product;support;"
                            "legal;hr;one-on-ones;1:1s;1:1;standups;reviews;events;conferences")
                 .split(QLatin1Char(';')))
            names.insert(name);
        return names;
    }();
    return set;
}

// The memo is local to the call, so calls share no remembered answers and its memory goes when the
// reading ends.
QList<LinkEntity> find(const QString &text, const std::optional<QString> &company)
{
    TypedMemo memo;
    return peopleOf(text, company, memo);
}

// Cheap tests of shape come first, then the word lists, and the tagger has the last word. The
// first and last words must open with a capital, so a lower-case particle can stand only between
// them.
bool looksLikeName(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2 || words.size() > 5)
        return false;
    if (!upperFirst(words.constFirst()) || !upperFirst(words.constLast()))
        return false;
    int named = 0;
    for (const QString &word : words) {
        const bool particle = particles().contains(word);
        if (!upperFirst(word) && !particle)
            return false;
        named += particle ? 0 : 1;
        bool first = true;
        bool fine = true;
        TextUnits::forEachCharacter(word, [&](QStringView, char32_t c) {
            // The first character is exempt, as the capital or particle test above has already
            // accepted it. Digits and other signs further on refuse the whole text.
            if (!first && !QChar::isLetter(c) && c != U'\'' && c != U'\u2019' && c != U'-' && c != U'.')
                fine = false;
            first = false;
        });
        if (!fine)
            return false;
    }
    // Five words therefore pass only if at least one is a particle.
    if (named > 4)
        return false;
    QStringList lowered;
    int single = 0;
    for (const QString &word : words) {
        // Full stops at the ends go before the lookup, so "Jr." meets "jr" and an initial such as
        // "M." counts as one letter.
        lowered.append(TextUnits::trimChars(TextUnits::lower(word), u"."));
        single += TextUnits::length(lowered.constLast()) == 1 ? 1 : 0;
    }
    // One middle initial is allowed: "Anna M. Lopez" counts one single letter and passes. "Anna M.
    // K. Lopez" counts two and fails, and "J. Lopez" fails because its first word is a single
    // letter.
    if (single >= 2 || TextUnits::length(lowered.constFirst()) < 2 || TextUnits::length(lowered.constLast()) < 2)
        return false;
    for (const QString &word : std::as_const(lowered))
        if (noteWords().contains(word) || titleWords().contains(word) || LinkMatch::legalForms().contains(word))
            return false;
    return isPersonName(text);
}

bool isPersonName(const QString &name)
{
    using NameTagger::Tag;
    // The lower-case words on both sides make the name a run of its own: "I" closes at "met". Only
    // a token equal to the whole name counts, so a name with a comma or a double space inside
    // finds no match.
    for (const NameTagger::Token &token : NameTagger::tag(QStringLiteral("I met ") + name + QStringLiteral(" yesterday."))) {
        if (token.text != name)
            continue;
        if (token.tag == Tag::personalName)
            return true;
        // A place or an organization settles it, and the second sentence is not asked.
        if (token.tag == Tag::placeName || token.tag == Tag::organizationName)
            return false;
    }
    // Reached only when no token of the first sentence was the whole name. Here the name opens the
    // sentence.
    for (const NameTagger::Token &token : NameTagger::tag(name + QStringLiteral(" said the budget is approved.")))
        if (token.text == name && token.tag == Tag::personalName)
            return true;
    return false;
}

std::optional<QString> company(const QString &candidate)
{
    // Marks and spaces at both ends go first, so "- Acme Inc." becomes "Acme Inc" and the limits
    // below count only what is left.
    const QString text = TextUnits::trimWhitespace(TextUnits::trimChars(candidate, u" .;:\u2014\u2013-"));
    // Sixty characters and six words are still accepted; anything longer is refused as running
    // text.
    if (text.isEmpty() || TextUnits::length(text) > 60)
        return std::nullopt;
    if (text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() > 6)
        return std::nullopt;
    if (!upperFirst(text) || text.contains(QLatin1String("://")) || text.contains(QLatin1Char('@')))
        return std::nullopt;
    const QStringList words = LinkMatch::words(text);
    // A text of titles alone is a role, not an employer; a single other word is enough to keep it.
    if (words.isEmpty() || std::all_of(words.cbegin(), words.cend(), [](const QString &w) { return titleWords().contains(w); }))
        return std::nullopt;
    // The pattern only raises a suspicion, since "Marriott" opens like "Mar" too. A word made of
    // digits or shorter than three characters confirms a date: "March 2024" is refused for its
    // "2024", while "Marriott" has neither and stays.
    if (IcuRegex::contains(text, QStringLiteral("^(?i)(q[1-4]|jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\\b"))) {
        for (const QString &word : words) {
            bool digitsOnly = true;
            TextUnits::forEachCharacter(word, [&](QStringView, char32_t c) { digitsOnly = digitsOnly && QChar::isDigit(c); });
            if (digitsOnly || TextUnits::length(word) < 3)
                return std::nullopt;
        }
    }
    if (IcuRegex::contains(text, QStringLiteral("^(?i)q[1-4]$")))
        return std::nullopt;
    return text;
}

// The section is asked before the notebook. With the section "Quick Notes" and the notebook
// "Acme", the first is generic and passed over, so "Acme" is returned in its own spelling, without
// the outer white space.
std::optional<QString> containerCompany(const std::optional<QString> &section, const std::optional<QString> &notebook)
{
    for (const std::optional<QString> &title : {section, notebook}) {
        if (!title)
            continue;
        const QString text = TextUnits::trimWhitespace(*title);
        const QString lower = text.toLower();
        // Possessive notebook titles are tested with both the straight and the curly apostrophe,
        // as either may be typed.
        if (text.isEmpty() || generic().contains(lower) || lower.endsWith(QLatin1String("'s notebook")) ||
            lower.endsWith(QStringLiteral("\u2019s notebook")) || lower.startsWith(QLatin1String("from ")) ||
            lower.endsWith(QLatin1String(" notes")) || lower.endsWith(QLatin1String(" meetings")) ||
            lower.endsWith(QLatin1String(" calls")))
            continue;
        bool digit = false;
        TextUnits::forEachCharacter(text, [&](QStringView, char32_t c) { digit = digit || QChar::isDigit(c); });
        // Any digit rules a title out: "Acme 2024" is passed over and the search moves on to the
        // next title.
        if (!digit)
            return text;
    }
    return std::nullopt;
}

} // namespace TypedPeople
