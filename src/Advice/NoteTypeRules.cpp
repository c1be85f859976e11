/*
 * Decides whether a page reads as meeting notes by adding up points and then asking for a person.
 * `detect` gives a point for each signal phrase found, one for a date in the body and two for a
 * meeting word in the title; a score of two or less ends the work. Above that, the body without
 * its headings must still name someone, or the page gets no type.
 */
#include "Advice/NoteTypeRules.h"

#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

namespace NoteTypeRules {
namespace {

const QStringList &titleWords()
{
    static const QStringList words{u"meeting"_qs, u"call"_qs,     u"sync"_qs,      u"kickoff"_qs, u"kick-off"_qs,
                                   u"1:1"_qs,     u"demo"_qs,     u"standup"_qs,   u"stand-up"_qs, u"check-in"_qs,
                                   u"interview"_qs, u"recap"_qs,  u"discovery"_qs, u"pov"_qs,     u"poc"_qs};
    return words;
}

// A weekday matches only when written out: "Tuesday" does, "Tue" does not.
const QString datePattern = QStringLiteral(
    R"((?i)\b(\d{1,2}/\d{1,2}(/\d{2,4})?|\d{4}-\d{2}-\d{2}|(mon|tue|wed|thu|fri|sat|sun)[a-z]*day|jan(uary)?|feb(ruary)?|mar(ch)?|apr(il)?|jun(e)?|jul(y)?|aug(ust)?|sept?(ember)?|oct(ober)?|nov(ember)?|dec(ember)?)\b)");
// Case-sensitive, since the two capitals are what marks a name; it has to run on the original
// body, not on the lowered text.
const QString personPattern = QStringLiteral(R"(\b([A-Z][a-z]+) ([A-Z][a-z]+)\b)");
const QString withListPattern = QStringLiteral(R"(\b(w/|[Ww]ith|[Aa]ttendees?:)\s+[A-Z][a-z]+)");

// The body without its heading lines.
QString nameText(const QString &body)
{
    // Headings such as "## Pricing Review" are capitalised pairs too and would pass for a person.
    QStringList kept;
    for (const QString &line : body.split(u'\n'))
        if (!TextUnits::trimWhitespace(line).startsWith(u'#'))
            kept.append(line);
    return kept.join(u'\n');
}

} // namespace

const QSet<QString> &notNames()
{
    static const QSet<QString> words{
        u"next"_qs,    u"steps"_qs,    u"step"_qs,    u"action"_qs,  u"items"_qs,   u"key"_qs,      u"takeaways"_qs,
        u"the"_qs,     u"and"_qs,      u"our"_qs,     u"their"_qs,   u"this"_qs,    u"that"_qs,     u"new"_qs,
        u"open"_qs,    u"questions"_qs, u"notes"_qs,  u"summary"_qs, u"success"_qs, u"criteria"_qs, u"follow"_qs,
        u"up"_qs,      u"to"_qs,       u"do"_qs,      u"meeting"_qs, u"call"_qs,    u"demo"_qs,     u"weekly"_qs,
        u"daily"_qs,   u"monthly"_qs,  u"project"_qs, u"team"_qs,    u"status"_qs,  u"update"_qs,   u"product"_qs,
        u"sales"_qs,   u"google"_qs,   u"microsoft"_qs, u"apple"_qs, u"amazon"_qs};
    return words;
}

const QStringList &meetingSignals()
{
    static const QStringList words{u"demo"_qs,     u"call"_qs,       u"cadence"_qs,   u"attendees"_qs,  u"attendee"_qs,
                                   u"agenda"_qs,   u"next steps"_qs, u"next step"_qs, u"kickoff"_qs,    u"kick-off"_qs,
                                   u"meeting"_qs,  u"sync"_qs,       u"standup"_qs,   u"stand-up"_qs,   u"1:1"_qs,
                                   u"one-on-one"_qs, u"met with"_qs, u"follow-up"_qs, u"follow up"_qs,  u"recap"_qs,
                                   u"minutes"_qs,  u"action items"_qs};
    return words;
}

std::optional<NoteMode> detect(const QString &title, const QString &body)
{
    const IcuRegex::Budget budget;
    const QString lowered = TextUnits::lower(title + u'\n' + body);
    int score = 0;
    // A signal counts once however often it occurs, so repeating "call" does not raise the score.
    for (const QString &word : meetingSignals())
        if (IcuRegex::contains(lowered, IcuRegex::standingAlone(word)))
            ++score;
    if (IcuRegex::contains(body, datePattern))
        score += 1;
    const QString lowerTitle = TextUnits::lower(title);
    // The first word found gives the bonus and ends the loop. The title is part of `lowered` as
    // well, so "Weekly sync" earns 1 as a signal and 2 here, which is 3 and passes the threshold.
    for (const QString &word : titleWords()) {
        if (lowerTitle.contains(word)) {
            score += 2;
            break;
        }
    }
    if (score <= 2)
        return std::nullopt;
    const QString names = nameText(body);
    qsizetype people = 0;
    // One listed word is enough to drop the pair: "Status Report" is no person because of
    // "status".
    for (const QStringList &m : IcuRegex::matches(names, personPattern))
        if (!notNames().contains(TextUnits::lower(m[1])) && !notNames().contains(TextUnits::lower(m[2])))
            ++people;
    const qsizetype withs = IcuRegex::count(names, withListPattern);
    return people + withs > 0 ? std::optional(NoteMode::meeting) : std::nullopt;
}

} // namespace NoteTypeRules
