/*
 * Writes the text a model is given for research and turns its reply into a report that can be
 * stored. `systemPrompt`, `prompt` and `resultsBlock` make the input, `problem` judges the reply,
 * and `finished` repairs title and sources before `dated` adds the closing date line. The title
 * mark and the Sources heading tie these steps together: the instructions ask for them, and the
 * check and the repair search for them by exact text. The functions share no changing state;
 * `researchSubject` stands apart and only reads a typed request.
 */
#include "AI/Research/ResearchReport.h"

#include "AI/Research/ResearchKindRules.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <unicode/uchar.h>

namespace {

const QString kTitleMark = QStringLiteral("## Research:");
const QString kSourcesHeading = QStringLiteral("### Sources");
const QString kWebLink = QStringLiteral("\\]\\(https?://");

// Whether the text after the first "### Sources" links a web page; false without that heading.
bool sourcesLinkTheWeb(const QString &text)
{
    // The search runs from the heading to the end of the text, so a link in a later section counts
    // too.
    const qsizetype at = text.indexOf(kSourcesHeading);
    return at >= 0 && IcuRegex::contains(text.mid(at + kSourcesHeading.size()), kWebLink);
}

QString fromTitleOn(const QString &text)
{
    const qsizetype at = text.indexOf(kTitleMark);
    // A title at 0 and a missing title (-1) both leave the text as it is; "Sure!\n## Research:
    // Acme" loses its first line.
    return at > 0 ? text.mid(at) : text;
}

QString quotedNames(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QStringLiteral("\u201c") + name + QStringLiteral("\u201d");
    return quoted.join(QStringLiteral(", "));
}

QString trimmedOfSubjectEdges(const QString &text)
{
    return TextUnits::trimmed(text, [](char32_t c) {
        return TextUnits::isWhitespaceOrLineBreak(c) || u_ispunct(UChar32(c));
    });
}

} // namespace

namespace ResearchReport {

// The title and Sources lines must stay in step with `kTitleMark` and `kSourcesHeading`, and the
// refusal word is the constant that `problem` looks for. A change to one side alone would make
// obedient replies fail the check.
const QString &systemPrompt()
{
    static const QString text =
        QStringLiteral("You research companies and topics on the web for the user's notes. Search the web and read "
                       "the pages you cite; never answer from memory alone, and never invent figures, names or links. "
                       "If you cannot search the web, reply with exactly: ") +
        noWebAccess + u'\n' +
        QStringList{
            QStringLiteral("Otherwise reply in Markdown with exactly this structure and nothing before or after it:"),
            QStringLiteral("## Research: <name of the company or topic>"),
            QStringLiteral("### Overview"),
            QStringLiteral("### What they do"),
            QStringLiteral("### Size and revenue"),
            QStringLiteral("(headcount, revenue and year, if public; say \"Not public\" otherwise)"),
            QStringLiteral("### Leadership"),
            QStringLiteral("### Recent news"),
            QStringLiteral("(dated items, newest first)"),
            QStringLiteral("### Security posture and tech-stack signals"),
            QStringLiteral("(breaches, certifications, security leadership, vendors and technologies they're known to use)"),
            QStringLiteral("### Relevance and suggested talking points"),
            QStringLiteral("(why this matters for the user's notes, and what to raise)"),
            QStringLiteral("### Sources"),
            QStringLiteral("- [Page title](https://\u2026) \u2014 what it supports"),
            QStringLiteral("_Researched on <the date you are given>._"),
            QStringLiteral("Keep each section short."),
        }.join(u'\n');
    return text;
}

QString prompt(const QString &request, const QString &subject, ResearchKind kind, const QDateTime &now)
{
    // Inserted as they are: the model reads the tags as a frame, not as markup to be parsed.
    return QStringList{
        QStringLiteral("<research-request kind=\"") + toRaw(kind) + QStringLiteral("\" date=\"") + day(now) +
            QStringLiteral("\">"),
        QStringLiteral("<subject>") + subject + QStringLiteral("</subject>"),
        QStringLiteral("<request>") + request + QStringLiteral("</request>"),
        QStringLiteral("</research-request>"),
    }.join(u'\n');
}

QString resultsBlock(const QList<WebResult> &results, bool small)
{
    const qsizetype most = small ? 4 : 10;
    const qsizetype pageText = small ? 500 : 1500;
    QString block = QStringLiteral("<web-results>\n");
    for (qsizetype i = 0; i < results.size() && i < most; ++i) {
        const WebResult &result = results.at(i);
        QString title = result.title;
        // A double quote in the title would end the title attribute early, so it becomes a single
        // one.
        title.replace(u'"', u'\'');
        // Results are numbered from 1. The snippet goes in whole and only the page's content is
        // cut to `pageText`; a result without content leaves an empty line there.
        block += QStringLiteral("<result n=\"") + QString::number(i + 1) + QStringLiteral("\" title=\"") + title +
                 QStringLiteral("\" url=\"") + result.url + QStringLiteral("\">\n") + result.snippet + u'\n' +
                 (result.content ? TextUnits::left(*result.content, pageText) : QString()) +
                 QStringLiteral("\n</result>\n");
    }
    return block + QStringLiteral("</web-results>");
}

std::optional<QString> problem(const QString &reply, ResearchKind kind)
{
    // Nothing is returned for the no-web answer as well as for a usable report, so a caller that
    // must tell them apart has to look for `noWebAccess` itself.
    if (reply.contains(noWebAccess))
        return std::nullopt;
    // Headings are gathered in lower case into a set, so letter case, order and repeats make no
    // difference to the section check.
    QSet<QString> headings;
    for (const QString &line : reply.split(u'\n')) {
        // Only spaces and tabs: a heading whose line ends in a carriage return keeps it, as the model wrote it.
        const QString trimmed = TextUnits::trimChars(line, u" \t");
        // The space is part of the test: "#### Overview" does not count, as its fourth character
        // is another "#".
        if (trimmed.startsWith(QStringLiteral("### ")))
            headings.insert(TextUnits::lower(TextUnits::trimChars(QStringView(trimmed).mid(4), u" \t")));
    }
    QStringList problems;
    // The title may stand anywhere in the reply, because `fromTitleOn` later cuts whatever
    // precedes it.
    if (!reply.contains(kTitleMark))
        problems << QStringLiteral("it didn't start with \u201c## Research: <name>\u201d");
    QStringList missing;
    for (const QString &section : ResearchKindRules::sections(kind))
        if (!headings.contains(TextUnits::lower(section)))
            missing << section;
    if (!missing.isEmpty())
        problems << QStringLiteral("it was missing the section") + (missing.size() > 1 ? QStringLiteral("s") : QString()) +
                        u' ' + quotedNames(missing);
    // Checked only when the heading is there; a reply without it has already been told that the
    // section is missing.
    if (reply.contains(kSourcesHeading) && !sourcesLinkTheWeb(reply))
        problems << QStringLiteral("its Sources section had no links");
    if (problems.isEmpty())
        return std::nullopt;
    return problems.join(QStringLiteral("; "));
}

QString dated(const QString &report, const QDateTime &date)
{
    const QString text = TextUnits::trimWhitespaceAndLineBreaks(fromTitleOn(report));
    // The phrase counts wherever it stands, so dating a report a second time adds no second line.
    if (text.contains(QStringLiteral("Researched on"), Qt::CaseInsensitive))
        return text;
    return text + QStringLiteral("\n\n_Researched on ") + day(date) + QStringLiteral("._");
}

QString finished(const QString &reply, const QList<Source> &sources, const QString &subject, const QDateTime &date,
                 const std::optional<QString> &footer)
{
    // The order of the steps matters. The title comes first so that the text starts with it, and
    // the model's closing date line must go before `dated` runs, or `dated` would find it and keep
    // the model's date.
    QString text = reply.contains(kTitleMark) ? fromTitleOn(reply)
                                              : QStringLiteral("## Research: ") + subject + QStringLiteral("\n\n") + reply;
    // The model's own date line goes: the stored one is always the day the research was done.
    text = TextUnits::trimWhitespaceAndLineBreaks(
        IcuRegex::removed(text, QStringLiteral("\\n*_Researched on [^_]*_\\.?\\s*$")));
    if (!sourcesLinkTheWeb(text) && !sources.isEmpty()) {
        QStringList lines;
        for (qsizetype i = 0; i < sources.size() && i < 8; ++i) {
            QString title = sources.at(i).title;
            // A closing bracket would end the link's text too soon, so "Acme [News]" is written as
            // "Acme [News)".
            title.replace(u']', u')');
            lines << QStringLiteral("- [") + title + QStringLiteral("](") + sources.at(i).url + u')';
        }
        const qsizetype heading = text.indexOf(kSourcesHeading);
        // The list goes directly below the first Sources heading, ahead of any text the model
        // wrote there; without a heading, both are added at the end.
        if (heading >= 0)
            text.insert(heading + kSourcesHeading.size(), u'\n' + lines.join(u'\n'));
        else
            text += QStringLiteral("\n\n") + kSourcesHeading + u'\n' + lines.join(u'\n');
    }
    if (footer)
        text += QStringLiteral("\n\n") + *footer;
    // Dating comes last so that a line added here stands below the footer.
    return dated(text, date);
}

QString day(const QDateTime &date)
{
    // The conversion comes before the date is taken: 23:30 UTC on 1 March is already 2 March in a
    // zone two hours ahead.
    return date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Finds a trigger phrase, drops one lead-in after it, then cuts at the tails. "Look into Acme
// Corp. before Tuesday" leaves " Acme Corp. before Tuesday", then "Acme Corp." after the tail "
// before ", and "Acme Corp" after the tail ".".
std::optional<QString> researchSubject(const QString &request)
{
    // The first trigger in list order wins, not the earliest in the request. "gather information"
    // must stay ahead of "gather info", which would otherwise leave "rmation" at the front of the
    // subject.
    static const QStringList triggers = {
        QStringLiteral("gather information"), QStringLiteral("gather info"),     QStringLiteral("research"),
        QStringLiteral("look into"),          QStringLiteral("find out about"),  QStringLiteral("find out more"),
        QStringLiteral("investigate"),        QStringLiteral("learn more about"), QStringLiteral("learn about"),
        QStringLiteral("background on"),      QStringLiteral("dig into"),        QStringLiteral("look up"),
        QStringLiteral("read up on"),         QStringLiteral("due diligence"),   QStringLiteral("profile of"),
    };
    static const QStringList leadIns = {
        QStringLiteral(" on "), QStringLiteral(" about "), QStringLiteral(" into "), QStringLiteral(" for "),
        QStringLiteral(" of "),
    };
    static const QStringList tails = {
        QStringLiteral(" before "), QStringLiteral(" ahead of "), QStringLiteral(" prior to "), QStringLiteral(" by "),
        QStringLiteral(" for the "), QStringLiteral(" so "),      QStringLiteral(" to "),       QStringLiteral("("),
        QStringLiteral(","),        QStringLiteral(";"),          QStringLiteral("."),          QStringLiteral(" \u2014 "),
        QStringLiteral(" - "),
    };
    QString rest;
    // Kept apart from `rest`, which is also empty when the request ends with its trigger.
    bool asked = false;
    for (const QString &trigger : triggers) {
        const qsizetype at = request.indexOf(trigger, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            rest = request.mid(at + trigger.size());
            asked = true;
            break;
        }
    }
    if (!asked)
        return std::nullopt;
    // A lead-in needs its spaces on both sides, so "research Onyx" keeps its "On".
    for (const QString &leadIn : leadIns)
        if (rest.startsWith(leadIn, Qt::CaseInsensitive)) {
            rest = rest.mid(leadIn.size());
            break;
        }
    // With the leading space gone, a tail that begins with a space cannot match at the very start
    // and empty the subject.
    rest = TextUnits::trimChars(rest, u" \t");
    // Each tail is tried on what the earlier ones left, so several can shorten the same subject.
    for (const QString &tail : tails) {
        const qsizetype at = rest.indexOf(tail, 0, Qt::CaseInsensitive);
        if (at >= 0)
            rest.truncate(at);
    }
    rest = trimmedOfSubjectEdges(rest);
    if (!rest.isEmpty())
        return rest;
    // Research was asked for but no subject is left, as in "do some research", so the whole
    // request stands in for it.
    return TextUnits::trimWhitespaceAndLineBreaks(request);
}

} // namespace ResearchReport
