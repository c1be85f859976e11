/*
 * Cleans one section of AI-written Markdown against the user's raw page. tidy works on the section
 * as a whole and hands its result to withoutPlaceholders, which sends runs of lines starting with
 * a bar to cleanTable and other lines to cleanLine. Both put each candidate value to says, which
 * keeps real values and asks OwnPlaceholders about the rest. That object is shared, changing
 * state: each placeholder kept uses up one typed on the page, so lines must be handled in page
 * order, with newLine called before each.
 */
#include "Advice/AdviceRules.h"

#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

const QString inferenceMark = QStringLiteral(R"((?i)\[(?:implied|inferred|assumed|implicit)\])");
// Also takes the blanks before the mark and a single non-Latin letter standing alone after it, so
// no stray character stays behind. A longer word after the mark is left whole.
const QString inferenceMarkAround =
    QStringLiteral(R"((?i)[ \t]*\[(?:implied|inferred|assumed|implicit)\](?:[ \t]*[\p{L}&&[^\p{Latin}]](?![\p{L}\p{N}]))?)");
const QString bullet = QStringLiteral(R"(^(\s*)[*•+]\s+)");
const QString parenthesised = QStringLiteral(R"(\s*\(([^()]*)\))");
const QString fieldLabel =
    QStringLiteral(R"((?i)^(?:owners?|assignee|assigned to|responsible|due date|due|deadline|date|when|by)\s*:\s*)");
const QString labelledField = QStringLiteral(
    R"((?i)(\s*[,;—–]\s*|\s+)(?:owners?|assignee|assigned to|responsible|due date|due|deadline|date|when|by)\s*:\s*([^,;()]*))");
// Group 1 is the list marker with its checkbox, group 2 the text before the dash: "- [ ] TBD —
// Send report" gives "- [ ] " and "TBD". A plain hyphen does not count as the dash.
const QString leadingName = QStringLiteral(R"(^(\s*(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\]\s+)?)([^—–]+?)\s+[—–]\s+)");
const QString trailingTail = QStringLiteral(R"(\s+[—–]\s+([^—–]+)$)");
const QString separatorRow = QStringLiteral(R"(^\s*\|?\s*:?-{3,})");
const QString ownerOrDate = QStringLiteral(
    R"((?i)^(owners?|assignee|assigned to|who|responsible|due|due date|date|deadline|when|by when|target date|by)$)");

bool holdsLetterOrNumber(const QString &text)
{
    for (const TextUnits::Word &w : TextUnits::words(text))
        if (w.length > 0)
            return true;
    return false;
}

// A table row's cells: without the outer bars, each trimmed.
QStringList cellsOf(const QString &line)
{
    // The outer bars go first, since splitting "| a | b |" as it stands would add an empty cell at
    // each end and shift the column indexes.
    QString row = TextUnits::trimWhitespace(line);
    if (row.startsWith(u'|'))
        row.remove(0, 1);
    if (row.endsWith(u'|'))
        row.chop(1);
    QStringList cells = row.split(u'|');
    for (QString &cell : cells)
        cell = TextUnits::trimWhitespace(cell);
    return cells;
}

QString rowOf(const QStringList &cells) { return u"| "_s + cells.join(u" | "_s) + u" |"_s; }

} // namespace

AdviceRules::OwnPlaceholders::OwnPlaceholders(const QString &rawPage) : m_own(TextUnits::lower(rawPage)) {}

bool AdviceRules::OwnPlaceholders::marksInferences() const
{
    // The marks are matched without regard to case, so the page in lower case answers as the page does.
    if (!m_marksInferences)
        m_marksInferences = IcuRegex::contains(m_own, inferenceMark);
    return *m_marksInferences;
}

qsizetype AdviceRules::OwnPlaceholders::count(const QString &placeholder) const
{
    const QString escaped = IcuRegex::escaped(placeholder);
    // A placeholder with letters or digits must stand alone: "tbd" is not counted inside "tbds".
    // One made of signs must fill a cell or follow a colon or opening parenthesis, so the dash in
    // "a — b" is not counted. The closing bar is only looked at, not consumed, so "| — | — |"
    // counts two.
    const QString pattern = holdsLetterOrNumber(placeholder)
                                ? u"(?m)(?<![a-z0-9])"_s + escaped + u"(?![a-z0-9])"_s
                                : u"(?m)(?:\\|\\s*|:\\s*|\\(\\s*)"_s + escaped + u"(?=\\s*(?:\\||$|[,;)]))"_s;
    return IcuRegex::count(m_own, pattern);
}

// The page is searched on the first request for a placeholder; later requests count down from
// there. With "tbd" twice on the page, m_left goes to 1, then 0, and the third line asking gets
// false.
bool AdviceRules::OwnPlaceholders::take(const QString &placeholder)
{
    if (const auto answered = m_thisLine.constFind(placeholder); answered != m_thisLine.constEnd())
        return answered.value();
    const auto left = m_left.constFind(placeholder);
    const qsizetype n = left != m_left.constEnd() ? left.value() : count(placeholder);
    m_left.insert(placeholder, std::max<qsizetype>(n - 1, 0));
    m_thisLine.insert(placeholder, n > 0);
    return n > 0;
}

// True means the value stays. An empty value gives false without using an occurrence; "(TBD)" is
// looked up as "tbd".
bool AdviceRules::says(const QString &value, OwnPlaceholders &own)
{
    const QString v = TextUnits::trimmed(value, [](char32_t c) { return TextUnits::isWhitespace(c) || c == u'*' || c == u'_'; });
    if (field(v))
        return true;
    const QString bare = TextUnits::lower(TextUnits::trimChars(v, u"()"));
    return !bare.isEmpty() && own.take(bare);
}

// Four passes, each over the result of the one before. In "Send report (Anna, due: TBD)" the parts
// are "Anna" and "due: TBD"; the second is judged without its label, and if the page has no "tbd"
// left the line becomes "Send report (Anna)".
QString AdviceRules::cleanLine(const QString &line, OwnPlaceholders &own)
{
    QString out = IcuRegex::replaced(line, parenthesised, [&](const QStringList &g) -> QString {
        QStringList parts;
        QString part;
        for (const QChar c : g[1]) {
            if (c == u',' || c == u';') {
                parts.append(TextUnits::trimWhitespace(part));
                part.clear();
            } else {
                part += c;
            }
        }
        parts.append(TextUnits::trimWhitespace(part));
        QStringList kept;
        for (const QString &p : std::as_const(parts))
            if (says(IcuRegex::removed(p, fieldLabel), own))
                kept.append(p);
        // With nothing to drop, the original text goes back, so its spacing and semicolons
        // survive.
        if (kept.size() == parts.size())
            return g[0];
        return kept.isEmpty() ? QString() : u" ("_s + kept.join(u", "_s) + u')';
    });
    // The value ends at the next comma, semicolon or parenthesis: "Send report, owner: TBD, due:
    // Friday" loses only ", owner: TBD".
    out = IcuRegex::replaced(out, labelledField, [&](const QStringList &g) { return says(g[2], own) ? g[0] : QString(); });
    // Group 1 is put back so that the line stays a list item.
    out = IcuRegex::replaced(out, leadingName, [&](const QStringList &g) { return says(g[2], own) ? g[0] : g[1]; });
    return IcuRegex::replaced(out, trailingTail, [&](const QStringList &g) { return says(g[1], own) ? g[0] : QString(); });
}

// Needs at least two lines, the header and the separator, which flush ensures. Without a separator
// row or an owner or date column the table returns untouched and uses no occurrences.
QStringList AdviceRules::cleanTable(const QStringList &lines, OwnPlaceholders &own)
{
    if (!IcuRegex::contains(lines[1], separatorRow))
        return lines;
    const QStringList header = cellsOf(lines[0]);
    QList<qsizetype> labels;
    for (qsizetype c = 0; c < header.size(); ++c)
        if (IcuRegex::contains(TextUnits::trimChars(header[c], u"*_ "), ownerOrDate))
            labels.append(c);
    if (labels.isEmpty())
        return lines;
    QList<QStringList> rows;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        QStringList row = cellsOf(lines[i]);
        own.newLine();
        for (const qsizetype c : std::as_const(labels))
            if (c < row.size() && !says(row[c], own))
                row[c].clear();
        rows.append(row);
    }
    // A column goes only when it is blank in all rows. With "TBD" and "Anna" under Owner, the
    // first cell is emptied and the column stays.
    QList<qsizetype> dropped;
    for (const qsizetype c : std::as_const(labels)) {
        const bool used = std::any_of(rows.cbegin(), rows.cend(), [c](const QStringList &row) { return c < row.size() && !row[c].isEmpty(); });
        if (!used)
            dropped.append(c);
    }
    // Header and rows lose the same indexes, which keeps them aligned even where a row is short.
    const auto without = [&](const QStringList &cells) {
        QStringList kept;
        for (qsizetype c = 0; c < cells.size(); ++c)
            if (!dropped.contains(c))
                kept.append(cells[c]);
        return kept;
    };
    const QStringList keptHeader = without(header);
    QStringList out{rowOf(keptHeader), rowOf(QStringList(keptHeader.size(), u"---"_s))};
    for (const QStringList &row : std::as_const(rows))
        out.append(rowOf(without(row)));
    return out;
}

PolishedSection AdviceRules::withoutPlaceholders(const PolishedSection &section, const QString &rawPage,
                                                             OwnPlaceholders *own)
{
    // Budgets nest per thread: when tidy is the caller, its budget is already running and this one
    // adds no ticks.
    const IcuRegex::Budget budget;
    // Without a caller's object the count starts afresh for this section alone.
    std::optional<OwnPlaceholders> made;
    if (!own)
        own = &made.emplace(rawPage);
    QStringList out, table;
    const auto flush = [&] {
        if (table.size() >= 2) {
            out += cleanTable(table, *own);
        } else if (table.size() == 1) {
            // A single line with a bar has no separator to read, so it is cleaned as ordinary
            // text.
            own->newLine();
            out.append(cleanLine(table[0], *own));
        }
        table.clear();
    };
    for (const QString &line : section.markdown.split(u'\n')) {
        if (TextUnits::trimWhitespace(line).startsWith(u'|')) {
            table.append(line);
            continue;
        }
        // The buffered table must come out before this line, to keep both the output and the use
        // of occurrences in page order.
        flush();
        own->newLine();
        out.append(cleanLine(line, *own));
    }
    // A table that ends the section has no later line to flush it.
    flush();
    PolishedSection cleaned = section;
    cleaned.markdown = out.join(u'\n');
    return cleaned;
}

PolishedSection AdviceRules::tidy(const PolishedSection &section, const QString &rawPage, OwnPlaceholders *own)
{
    const IcuRegex::Budget budget;
    PolishedSection tidied = section;
    if (!(own ? own->marksInferences() : IcuRegex::contains(rawPage, inferenceMark))) {
        if (IcuRegex::contains(tidied.heading, inferenceMark))
            tidied.heading = IcuRegex::removed(tidied.heading, inferenceMarkAround);
        if (IcuRegex::contains(tidied.markdown, inferenceMark))
            tidied.markdown = IcuRegex::removed(tidied.markdown, inferenceMarkAround);
    }
    QStringList lines = tidied.markdown.split(u'\n');
    const auto blank = [](const QString &line) { return TextUnits::trimWhitespace(line).isEmpty(); };
    while (!lines.isEmpty() && blank(lines.first()))
        lines.removeFirst();
    if (!lines.isEmpty()) {
        // "## **Next steps:**" is compared as "Next steps". Inference marks are already gone from
        // both sides, so they cannot hide a repeat.
        const QString first = TextUnits::trimmed(lines.first(), [](char32_t c) {
            return TextUnits::isWhitespace(c) || c == u'#' || c == u'*' || c == u'_' || c == u':';
        });
        if (!first.isEmpty() && normalized(first) == normalized(tidied.heading)) {
            lines.removeFirst();
            while (!lines.isEmpty() && blank(lines.first()))
                lines.removeFirst();
        }
    }
    // This must come before withoutPlaceholders, whose leadingName pattern does not know "•" as a
    // list marker. Bold text such as "**Note**" is left alone, as no white space follows its first
    // star.
    for (QString &line : lines)
        line = IcuRegex::replaced(line, bullet, [](const QStringList &g) -> QString { return g[1] + u"- "_s; });
    tidied.markdown = lines.join(u'\n');
    return withoutPlaceholders(tidied, rawPage, own);
}
