/*
 * Sorts a research subject into a kind by word lists, patterns and capitalisation, and words the
 * prompt that asks an AI for that kind's report. The guess runs its tests in a fixed order and
 * returns at the first that fits, so moving a test changes which kind wins; topic is what remains.
 * The prompt takes its headings from the section lists and its instructions from the guidance
 * texts, which name some of those headings, so the two have to change together. The word lists are
 * lower case and built once, on first use, and text is lower-cased before it is looked up in them.
 */
#include "AI/Research/ResearchKindRules.h"

#include "AI/Research/ResearchReport.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace {

// A user-perceived character is upper case by the property of its one code point; one made of several is
// upper case when lower-casing changes it and upper-casing does not (and the reverse for lower case).
bool characterIsUpper(QStringView character, char32_t first)
{
    // One code point takes one UTF-16 unit, or two above U+FFFF, so this size means nothing
    // follows the first code point. An "E" with a separate combining accent has size 2 where 1 is
    // expected, and goes on to the comparison below.
    if (character.size() == QChar::requiresSurrogates(first) + 1)
        return u_isUUppercase(UChar32(first));
    const QString text = character.toString();
    return TextUnits::lower(text) != text && text.toUpper() == text;
}

// Digits and punctuation fail both this test and the upper-case one, so "not lower" must not be
// read as "upper".
bool characterIsLower(QStringView character, char32_t first)
{
    if (character.size() == QChar::requiresSurrogates(first) + 1)
        return u_isULowercase(UChar32(first));
    const QString text = character.toString();
    return text.toUpper() != text && TextUnits::lower(text) == text;
}

bool startsUpper(const QString &word)
{
    bool upper = false;
    bool seen = false;
    TextUnits::forEachCharacter(word, [&](QStringView character, char32_t first) {
        // The callback runs for later characters too, so the flag keeps the answer of the first.
        // An empty word never gets here and counts as not upper.
        if (!seen)
            upper = characterIsUpper(character, first);
        seen = true;
    });
    return upper;
}

// "Jane", "Doe", "Dr.", "O'Neil": at least two characters, a capital, then only lower case and - ' .
bool looksLikeNameWord(const QString &word)
{
    // Counts user-perceived characters, so a letter with a combining accent is one. "J" alone is
    // too short, while "Dr." passes with three.
    qsizetype count = 0;
    bool fits = true;
    TextUnits::forEachCharacter(word, [&](QStringView character, char32_t first) {
        // Once a character fails, the word stays failed, because the second branch is entered only
        // while it still fits. An empty word is turned down by the count instead.
        if (count == 0)
            fits = characterIsUpper(character, first);
        else if (fits && !characterIsLower(character, first))
            fits = character == u"-" || character == u"'" || character == u".";
        ++count;
    });
    return fits && count >= 2;
}

// Matched as substrings of the lower-cased subject, which is why phrases of two words such as
// "office at" can stand here beside single words.
const QStringList &placeCues()
{
    static const QStringList cues = {
        QStringLiteral("restaurant"), QStringLiteral("restaurants"), QStringLiteral("hotel"),
        QStringLiteral("hotels"),     QStringLiteral("cafe"),        QStringLiteral("caf\u00e9"),
        QStringLiteral("coffee"),     QStringLiteral("bar"),         QStringLiteral("venue"),
        QStringLiteral("near"),       QStringLiteral("nearby"),      QStringLiteral("address"),
        QStringLiteral("hours"),      QStringLiteral("book a"),      QStringLiteral("booking"),
        QStringLiteral("reservation"), QStringLiteral("parking"),    QStringLiteral("airport"),
        QStringLiteral("station"),    QStringLiteral("lunch"),       QStringLiteral("dinner"),
        QStringLiteral("breakfast"),  QStringLiteral("office at"),
    };
    return cues;
}

// Looked up by whole word, unlike the place cues, so the "is" inside "this" does not make a verb.
// A word with punctuation attached, such as "is,", does not match either.
const QSet<QString> &claimVerbs()
{
    static const QSet<QString> verbs = {
        QStringLiteral("is"),       QStringLiteral("are"),       QStringLiteral("was"),       QStringLiteral("were"),
        QStringLiteral("has"),      QStringLiteral("have"),      QStringLiteral("had"),       QStringLiteral("will"),
        QStringLiteral("grew"),     QStringLiteral("raised"),    QStringLiteral("costs"),     QStringLiteral("cost"),
        QStringLiteral("reported"), QStringLiteral("announced"), QStringLiteral("acquired"),  QStringLiteral("employs"),
        QStringLiteral("launched"), QStringLiteral("won"),       QStringLiteral("lost"),      QStringLiteral("said"),
        QStringLiteral("says"),     QStringLiteral("increased"), QStringLiteral("decreased"), QStringLiteral("rose"),
        QStringLiteral("fell"),
    };
    return verbs;
}

// The spaces around "vs" keep it from matching inside a longer word. They also mean that the text
// searched needs a space at both ends, which the guess adds.
const QStringList &competitorCues()
{
    static const QStringList cues = {
        QStringLiteral("competitor"), QStringLiteral("competitors"), QStringLiteral("competes"),
        QStringLiteral("compete"),    QStringLiteral("competing"),   QStringLiteral(" vs "),
        QStringLiteral(" vs. "),      QStringLiteral("versus"),      QStringLiteral("alternative to"),
        QStringLiteral("rival"),
    };
    return cues;
}

// The guess looks up the last word with its full stop still on, so "inc" and "inc." are separate
// entries. "co." is listed only with the full stop, so a bare "co" is no company ending.
const QSet<QString> &companyEndings()
{
    static const QSet<QString> endings = {
        QStringLiteral("inc"),        QStringLiteral("inc."),         QStringLiteral("corp"),
        QStringLiteral("corp."),      QStringLiteral("corporation"),  QStringLiteral("llc"),
        QStringLiteral("ltd"),        QStringLiteral("ltd."),         QStringLiteral("limited"),
        QStringLiteral("gmbh"),       QStringLiteral("ag"),           QStringLiteral("plc"),
        QStringLiteral("co."),        QStringLiteral("group"),        QStringLiteral("holdings"),
        QStringLiteral("technologies"), QStringLiteral("technology"), QStringLiteral("labs"),
        QStringLiteral("systems"),    QStringLiteral("software"),     QStringLiteral("partners"),
        QStringLiteral("bank"),       QStringLiteral("capital"),      QStringLiteral("sa"),
        QStringLiteral("s.a."),       QStringLiteral("bv"),           QStringLiteral("ab"),
    };
    return endings;
}

// Words that name a line of business rather than a family: a capitalised name holding one ("Acme Robotics",
// "Acme Labs Europe", "Initech Inc. Berlin") is a company, never a person. The company endings count anywhere
// in the name here, and the list leaves out words that are also common surnames.
const QSet<QString> &businessWords()
{
    static const QSet<QString> words = [] {
        // Works on a copy, so the words added below do not become company endings. The difference
        // shows in longer names: "Acme Delta Valley Robotics" has four words and no company
        // ending, so it is guessed as a topic.
        QSet<QString> all = companyEndings();
        for (const char *word : {"robotics", "industries", "solutions", "dynamics", "motors", "networks",
                                 "analytics", "energy", "pharma", "pharmaceuticals", "therapeutics", "biotech",
                                 "biosciences", "ventures", "studios", "consulting", "airlines", "foods",
                                 "semiconductor", "semiconductors", "electronics", "aerospace", "automotive",
                                 "insurance", "financial", "healthcare", "telecom", "communications", "devices",
                                 "instruments", "interactive", "entertainment", "engineering", "manufacturing",
                                 "materials", "chemicals", "logistics", "enterprises", "company", "corporation",
                                 "incorporated", "llp", "sarl"})
            all.insert(QString::fromLatin1(word));
        return all;
    }();
    return words;
}

bool holdsBusinessWord(const QStringList &words)
{
    return std::any_of(words.cbegin(), words.cend(), [](const QString &word) {
        QString bare = TextUnits::lower(word);
        // Commas and semicolons come off before the lookup, but the full stop stays for the first
        // try: "Inc.," becomes "inc.", which is listed as it is. "Robotics." is found only by the
        // second try, which drops the full stop.
        while (bare.endsWith(u',') || bare.endsWith(u';'))
            bare.chop(1);
        return businessWords().contains(bare) || (bare.endsWith(u'.') && businessWords().contains(bare.chopped(1)));
    });
}

// Matched as the whole subject or as its last word, with a space in front, so "Data Act" ends in
// "act" but "Contract" does not.
const QStringList &topicEndings()
{
    static const QStringList endings = {
        QStringLiteral("act"),          QStringLiteral("regulation"),    QStringLiteral("directive"),
        QStringLiteral("law"),          QStringLiteral("framework"),     QStringLiteral("standard"),
        QStringLiteral("protocol"),     QStringLiteral("compliance"),    QStringLiteral("certification"),
        QStringLiteral("methodology"),  QStringLiteral("policy"),        QStringLiteral("model"),
        QStringLiteral("architecture"), QStringLiteral("rule"),
        QStringLiteral("rules"),        QStringLiteral("guidelines"),
    };
    return endings;
}

// A claim is a sentence: a verb, and a figure, a superlative or a closing full stop. Only the first verb
// counts; the test does not go looking for a later one that would fit better.
bool readsAsClaim(const QString &subject, const QStringList &words)
{
    // Short names and phrases stop here even when they hold a verb and a figure: "Acme raised 40
    // million" has four words and is no claim, while "Acme raised 40 million in 2023" has six and
    // goes on.
    if (words.size() < 5)
        return false;
    const auto verb = std::find_if(words.cbegin(), words.cend(),
                                   [](const QString &word) { return claimVerbs().contains(TextUnits::lower(word)); });
    if (verb == words.cend())
        return false;
    // The caller passes the subject trimmed, so a closing full stop really is the last character.
    // "The office is closed today." is a claim through that full stop alone, having no figure and
    // none of the listed words.
    return IcuRegex::contains(subject, QStringLiteral("(?i)\\d|%|\\$|\u20ac|\u00a3|million|billion|first|largest|only")) ||
           subject.endsWith(u'.');
}

QString kindGuidance(ResearchKind kind)
{
    switch (kind) {
    // Company has no guidance here because the prompt adds its instructions after the headings
    // instead.
    case ResearchKind::company:
        return QString();
    case ResearchKind::person:
        return QStringLiteral("Public professional information only: role, employer, career background, public talks, "
                              "posts and press. Never include home address, family, health, age, contact details or "
                              "anything private. If the name is ambiguous, say which person you found and why.");
    case ResearchKind::topic:
        return QStringLiteral("Explain the topic, term, regulation, framework or product plainly. Under Who it applies "
                              "to, say who it affects or who uses it.");
    case ResearchKind::competitor:
        return QStringLiteral("Describe what they do and how they compare with the company in the user's notes. Give "
                              "the pricing model only if it's public; otherwise say \"Not public\".");
    case ResearchKind::claim:
        return QStringLiteral("Check the claim. Start Verdict with exactly one of: Confirmed, Partly true, Not "
                              "supported, Incorrect \u2014 then one sentence. Under Correction, give the accurate "
                              "statement, or \"None needed\". Cite the sources that settle it.");
    case ResearchKind::place:
        return QStringLiteral("Give practical options with addresses, opening hours and how to book (phone, website "
                              "or booking service). Say when hours may have changed.");
    }
    return QString();
}

} // namespace

namespace ResearchKindRules {

// The names go into the prompt word for word as headings, in this order. "Sources" has to stay
// last in each list, because the prompt leaves out the last name and writes that section itself.
// The lists are static, so the returned reference stays valid after the call.
const QStringList &sections(ResearchKind kind)
{
    static const QStringList company = {
        QStringLiteral("Overview"),   QStringLiteral("What they do"), QStringLiteral("Size and revenue"),
        QStringLiteral("Leadership"), QStringLiteral("Recent news"),  QStringLiteral("Security posture and tech-stack signals"),
        QStringLiteral("Relevance and suggested talking points"), QStringLiteral("Sources"),
    };
    static const QStringList person = {
        QStringLiteral("Overview"), QStringLiteral("Current role"), QStringLiteral("Background"),
        QStringLiteral("Recent public activity"), QStringLiteral("Relevance and suggested talking points"),
        QStringLiteral("Sources"),
    };
    static const QStringList topic = {
        QStringLiteral("Overview"), QStringLiteral("Key points"), QStringLiteral("Who it applies to"),
        QStringLiteral("Recent developments"), QStringLiteral("Relevance to your notes"), QStringLiteral("Sources"),
    };
    static const QStringList competitor = {
        QStringLiteral("Overview"),      QStringLiteral("What they do"),
        QStringLiteral("How they compare"), QStringLiteral("Pricing model"),
        QStringLiteral("Strengths and weaknesses"), QStringLiteral("Relevance and suggested talking points"),
        QStringLiteral("Sources"),
    };
    static const QStringList claim = {
        QStringLiteral("Verdict"), QStringLiteral("What the sources say"), QStringLiteral("Correction"),
        QStringLiteral("Sources"),
    };
    static const QStringList place = {
        QStringLiteral("Overview"), QStringLiteral("Options"), QStringLiteral("Hours"),
        QStringLiteral("How to book"), QStringLiteral("Getting there"), QStringLiteral("Sources"),
    };
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // without a list. The return after the switch covers a value outside the enumerators.
    switch (kind) {
    case ResearchKind::company: return company;
    case ResearchKind::person: return person;
    case ResearchKind::topic: return topic;
    case ResearchKind::competitor: return competitor;
    case ResearchKind::claim: return claim;
    case ResearchKind::place: return place;
    }
    return topic;
}

QString systemPrompt(ResearchKind kind, bool webResults)
{
    // Company research with the AI's own web search uses the report's prompt unchanged. A change
    // to the company wording below therefore reaches only the route that writes from given
    // results.
    if (kind == ResearchKind::company && !webResults)
        return ResearchReport::systemPrompt();
    // The plural is the title with an "s", "place or logisticss" included: the prompts were tuned as written.
    QString prompt = QStringLiteral("You research ") + TextUnits::lower(researchKindTitle(kind)) +
                     QStringLiteral("s for the user's notes. ");
    // The two branches exclude each other: an AI writing from given results is not told to search,
    // and one that searches is given an exact reply for when it cannot. That reply comes from the
    // shared constant, so its wording is kept in one place.
    if (webResults)
        prompt += QStringLiteral("Use only the web results you are given; cite their URLs. Never invent figures, "
                                 "names or links; if the results don't cover something, say so.");
    else
        prompt += QStringLiteral("Search the web and read the pages you cite; never answer from memory alone, and "
                                 "never invent figures, names or links. If you cannot search the web, reply with "
                                 "exactly: ") +
                  ResearchReport::noWebAccess;
    prompt += u'\n';
    prompt += kindGuidance(kind);
    prompt += QStringLiteral("\nReply in Markdown with exactly this structure and nothing before or after it:\n"
                             "## Research: <the subject>\n");
    QStringList headings;
    const QStringList &names = sections(kind);
    // Stops one short of the end to leave out "Sources", which follows below with its link format
    // and date line. For a claim this gives three headings: Verdict, What the sources say and
    // Correction.
    for (qsizetype i = 0; i + 1 < names.size(); ++i)
        headings << QStringLiteral("### ") + names.at(i);
    prompt += headings.join(u'\n');
    prompt += QStringLiteral("\n### Sources\n- [Page title](https://\u2026) \u2014 what it supports\n"
                             "_Researched on <the date you are given>._\nKeep each section short.");
    if (kind == ResearchKind::company)
        prompt += QStringLiteral("\n(Size and revenue: headcount, revenue and year, if public; say \"Not public\" "
                                 "otherwise. Recent news: dated items, newest first. Security posture and tech-stack "
                                 "signals: breaches, certifications, security leadership, known vendors and "
                                 "technologies.)");
    return prompt;
}

// Only the competitor test reads the line; the others judge the subject alone. The companies are
// names already known, and they decide cases that spelling cannot.
ResearchKind guess(const QString &subject, const QString &line, const QSet<QString> &companies)
{
    // Trimming matters to the tests tied to the ends of the text: the closing full stop of a
    // claim, the topic endings and the anchored acronym pattern.
    const QString s = TextUnits::trimWhitespaceAndLineBreaks(subject);
    const QString ls = TextUnits::lower(s);
    const QStringList words = TextUnits::splitAtWhitespace(s);

    // Place cues are plain substrings, so "Barclays" and "revenue" read as places: the rule is kept as tuned.
    for (const QString &cue : placeCues())
        if (ls.contains(cue))
            return ResearchKind::place;
    static const QString streetAddress = QStringLiteral(
        "\\b\\d{1,5}\\s+[A-Z][a-z]+(\\s[A-Z][a-z]+)*\\s+"
        "(St|Street|Ave|Avenue|Rd|Road|Blvd|Boulevard|Lane|Ln|Way|Drive|Dr|Place|Pl|Square|Sq)\\b");
    // The street name and its type need their capitals, as in "12 Baker Street". The original
    // spelling is searched for that reason, not the lower-cased copy.
    if (IcuRegex::contains(s, streetAddress))
        return ResearchKind::place;
    // Comes before the competitor and company tests, so a full sentence about a company is checked
    // as a claim rather than researched as a company.
    if (readsAsClaim(s, words))
        return ResearchKind::claim;

    // The added spaces let a cue such as " vs " match at either end: "vs Acme" becomes " vs acme "
    // and is found.
    const QString paddedLine = u' ' + TextUnits::lower(line) + u' ';
    const QString paddedSubject = u' ' + ls + u' ';
    // Comes before the known companies, so "Globex" on the line "Acme competes with Globex" is a
    // competitor even when Globex is a known company.
    for (const QString &cue : competitorCues())
        if (paddedLine.contains(cue) || paddedSubject.contains(cue))
            return ResearchKind::competitor;

    // The whole name has to match, apart from case. This comes before the acronym pattern, so
    // "IBM" is a company when it is known and a topic otherwise.
    for (const QString &company : companies)
        if (company.compare(s, Qt::CaseInsensitive) == 0)
            return ResearchKind::company;
    // Two words are needed, so that "bank" alone is not a company by its ending. The size test
    // also guards the call to last.
    if (words.size() >= 2 && companyEndings().contains(TextUnits::lower(words.last())))
        return ResearchKind::company;

    // Has to come before the name test: "Privacy Act" is two capitalised words and would otherwise
    // be taken for a person.
    for (const QString &ending : topicEndings())
        if (ls == ending || ls.endsWith(u' ' + ending))
            return ResearchKind::topic;
    // Takes short codes in capitals with an optional number, such as "GDPR" or "SOC 2". Without it
    // both would reach the last company test, being short and starting with a capital.
    if (IcuRegex::contains(s, QStringLiteral("^[A-Z0-9]{2,8}(\\s?[0-9]{1,5})?$")))
        return ResearchKind::topic;
    // This pattern is not anchored, so it also catches longer forms such as "SOC 2 Type II", which
    // the pattern above turns down.
    if (IcuRegex::contains(s, QStringLiteral("(ISO|SOC|NIST|PCI|GDPR|HIPAA|CCPA|DORA|NIS)\\s?[0-9A-Z\\-]*")))
        return ResearchKind::topic;

    // Only a name made of name words and no word of business is a person: a company the library doesn't know
    // yet reads like a name as often as not, and researched as a person its report can't be written.
    if ((words.size() == 2 || words.size() == 3) && std::all_of(words.cbegin(), words.cend(), looksLikeNameWord))
        return holdsBusinessWord(words) ? ResearchKind::company : ResearchKind::person;
    // Catches short capitalised names that are not made of name words, such as "Acme" alone or
    // "Acme 365". A lower-case start, or more than three words, leaves the subject a topic.
    if (!words.isEmpty() && words.size() <= 3 && startsUpper(words.first()))
        return ResearchKind::company;
    return ResearchKind::topic;
}

} // namespace ResearchKindRules
