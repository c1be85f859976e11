/*
 * Reduces a finished Markdown report to the short fields of a card. The report is walked once, and
 * its lines are gathered by lower-cased "### " heading. The summary sentence, the fallback facts
 * and the source count are read from those groups, while labelled values, the place phrase and the
 * date are searched for in the whole raw text. A labelled value wins over a sentence taken from a
 * section. The helpers keep no state, and a part that isn't found leaves its field empty or zero.
 */
#include "AI/Research/ResearchSummary.h"

#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace {

QString trimSpacesAndTabsOfCardText(QStringView text) { return TextUnits::trimChars(text, u" \t"); }

// One Markdown line as the card's plain text: links become their text, a list marker and emphasis go.
QString cardPlainText(const QString &markdown)
{
    QString text = IcuRegex::replaced(markdown, QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"),
                                      [](const QStringList &groups) { return groups.value(1); });
    // The marker needs whitespace after it, so "2. Item" loses its number while "2.5 million" and
    // "**Bold**" pass this step unchanged.
    text = IcuRegex::removed(text, QStringLiteral("^([-*+]|\\d+[.)])\\s+"));
    // Marks go wherever they stand, paired or not: "snake_case" becomes "snakecase". A single "="
    // stays.
    for (const char16_t *mark : {u"**", u"__", u"*", u"_", u"`", u"=="})
        text.remove(QString::fromUtf16(mark));
    return trimSpacesAndTabsOfCardText(text);
}

QString cutToCharacters(const QString &text, qsizetype limit)
{
    if (TextUnits::length(text) <= limit)
        return text;
    // One character is given up for the ellipsis: at limit 70, a text of 71 characters keeps at
    // most 69 and the result stays within 70.
    return trimSpacesAndTabsOfCardText(TextUnits::left(text, limit - 1)) + QStringLiteral("\u2026");
}

// A decimal point ("2.5") does not end the sentence: the mark must be followed by a space or the end.
std::optional<QString> firstSentence(const QStringList *lines, qsizetype limit)
{
    // A null list is a section the report doesn't have, so callers can pass a lookup's result
    // unchecked.
    if (!lines)
        return std::nullopt;
    QStringList plain;
    for (const QString &line : *lines)
        plain << cardPlainText(line);
    // Joined with spaces, so a sentence that runs over several lines is read as one.
    QString text = plain.join(u' ');
    if (text.isEmpty())
        return std::nullopt;
    // The lookbehind takes no characters, so the match starts at the mark itself. left() drops the
    // mark and a full stop replaces it: "Ready? Yes." gives "Ready.". With no match the whole text
    // goes on to the cut.
    const auto end = IcuRegex::first(text, QStringLiteral("(?<=[A-Za-z0-9)\\]])[.!?](\\s|$)"));
    if (end)
        text = text.left(end->starts.at(0)) + u'.';
    return cutToCharacters(text, limit);
}

// "Industry: Software" or "**Industry:** Software"; a value after a full-width colon alone keeps its label,
// as the match is taken whole when it holds no ASCII colon.
std::optional<QString> labelledValue(const QStringList &labels, const QString &report)
{
    // The order of the labels decides, not their place in the report: a "Revenue" line wins over
    // an earlier "Employees" line. A label whose value comes out empty gives way to the next one.
    for (const QString &label : labels) {
        const auto match = IcuRegex::first(report, QStringLiteral("(?i)\\**") + label +
                                                       QStringLiteral("\\**\\s*[:\uff1a]\\**\\s*[^\\n]+"));
        if (!match)
            continue;
        const QString &whole = match->groups.at(0);
        // For "**Industry:** Software" this leaves "** Software"; the stray asterisks go in
        // cardPlainText below.
        const qsizetype colon = whole.indexOf(u':');
        QString value = colon >= 0 ? whole.mid(colon + 1) : whole;
        // Ends the value where another statement or field begins: "Software; 40 staff" gives
        // "Software". A stop inside a number survives, as "$2.5 billion. Growing" gives "$2.5
        // billion".
        if (const auto cut = IcuRegex::first(value, QStringLiteral("(\\.\\s|;|\\||\\s\\*\\*|\\.$)")))
            value.truncate(cut->starts.at(0));
        value = cardPlainText(value);
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// Drops the stop that firstSentence puts at the end of a sentence, since a fact is shown as a bare
// value. Two or more final dots are kept.
QString withoutFinalStop(const QString &value)
{
    if (value.endsWith(u'.') && !value.endsWith(QStringLiteral("..")))
        return value.chopped(1);
    return value;
}

} // namespace

ResearchSummary ResearchSummary::of(const QString &report, const QString &subject)
{
    ResearchSummary summary;
    summary.name = subject;
    QHash<QString, QStringList> sections;
    QString current;
    for (const QString &raw : report.split(u'\n')) {
        const QString line = trimSpacesAndTabsOfCardText(raw);
        if (line.startsWith(QStringLiteral("## Research:"))) {
            // 12 is the length of "## Research:". A title line with no name after it leaves the
            // earlier name in place.
            const QString name = trimSpacesAndTabsOfCardText(QStringView(line).mid(12));
            if (!name.isEmpty())
                summary.name = name;
        } else if (line.startsWith(QStringLiteral("### "))) {
            // Lower case makes the lookups below independent of the heading's capitals. A repeated
            // heading adds to the same group.
            current = TextUnits::lower(trimSpacesAndTabsOfCardText(QStringView(line).mid(4)));
        } else if (!line.isEmpty()) {
            // Lines before the first "### " heading gather under the empty key, which no lookup
            // below asks for.
            sections[current].append(line);
        }
    }
    // The pointer leads into `sections`, so the hash must not be changed once lookups begin.
    const auto section = [&sections](const QString &name) -> const QStringList * {
        const auto found = sections.constFind(name);
        return found == sections.cend() ? nullptr : &*found;
    };

    summary.line = firstSentence(section(QStringLiteral("overview")), 140)
                       .value_or(firstSentence(section(QStringLiteral("what they do")), 140).value_or(QString()));

    std::optional<QString> industry = labelledValue({QStringLiteral("Industry"), QStringLiteral("Sector")}, report);
    if (!industry)
        industry = firstSentence(section(QStringLiteral("what they do")), 70);
    std::optional<QString> size =
        labelledValue({QStringLiteral("Revenue"), QStringLiteral("Employees"), QStringLiteral("Headcount")}, report);
    if (!size)
        size = firstSentence(section(QStringLiteral("size and revenue")), 70);
    std::optional<QString> hq = labelledValue(
        {QStringLiteral("Headquarters"), QStringLiteral("HQ"), QStringLiteral("Headquartered")}, report);
    if (!hq) {
        // "Based in Oslo, Norway. It sells" matches up to the stop, and removing the lead phrase
        // leaves "Oslo, Norway". The place part is at most 51 characters.
        if (const auto match = IcuRegex::first(
                report, QStringLiteral("(?i)(headquartered|based)\\s+in\\s+([A-Z][^.;(\\n]{1,50})")))
            hq = TextUnits::trimWhitespace(
                IcuRegex::removed(match->groups.at(0), QStringLiteral("(?i)^(headquartered|based)\\s+in\\s+")));
    }
    if (industry)
        summary.facts.append({QStringLiteral("Industry"), withoutFinalStop(*industry)});
    if (size)
        summary.facts.append({QStringLiteral("Size"), withoutFinalStop(*size)});
    if (hq)
        summary.facts.append({QStringLiteral("HQ"), TextUnits::left(withoutFinalStop(*hq), 50)});
    // A value found but emptied by the trimming is no fact.
    summary.facts.removeIf([](const std::pair<QString, QString> &fact) { return fact.second.isEmpty(); });

    if (const QStringList *sources = section(QStringLiteral("sources")))
        for (const QString &line : *sources)
            if (IcuRegex::contains(line, QStringLiteral("\\]\\(https?://")))
                ++summary.sources;

    // The match ends with the date, whose pattern is ten characters long, so the last ten are the
    // date alone.
    if (const auto date = IcuRegex::first(report, QStringLiteral("Researched on (\\d{4}-\\d{2}-\\d{2})")))
        summary.date = date->groups.at(0).right(10);
    return summary;
}
