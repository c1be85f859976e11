#include "Advice/PolishedMerge.h"

#include "Advice/AdviceRules.h"
#include "Advice/TextUnits.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace PolishedMerge {
namespace {

// A raw or source line as it is matched: trimmed, without a Markdown hard break's trailing backslashes.
QStringView normalizedLine(QStringView line)
{
    qsizetype start = 0, end = line.size();
    const auto trim = [&] {
        while (start < end && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
            --end;
    };
    trim();
    while (end > start && line[end - 1] == u'\\') {
        --end;
        trim();
    }
    return line.mid(start, end - start);
}

bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// Where the list marker and its task box end (0 without a marker), as the pattern
// "^([-+*]|\d+[.)])\s+(\[( |x|X)\]\s+)?" matches.
qsizetype markerEnd(QStringView text)
{
    if (text.isEmpty())
        return 0;
    qsizetype at = 0;
    if (text[0] == u'-' || text[0] == u'+' || text[0] == u'*') {
        at = 1;
    } else {
        at = TextUnits::skipDecimalDigits(text, 0);
        if (at == 0 || at >= text.size() || (text[at] != u'.' && text[at] != u')'))
            return 0;
        ++at;
    }
    const qsizetype afterMarker = TextUnits::skipPatternSpaces(text, at);
    if (afterMarker == at)
        return 0;
    at = afterMarker;
    // The task box counts only with white space after it.
    if (at + 2 < text.size() && text[at] == u'[' && (text[at + 1] == u' ' || text[at + 1] == u'x' || text[at + 1] == u'X') &&
        text[at + 2] == u']') {
        const qsizetype afterBox = TextUnits::skipPatternSpaces(text, at + 3);
        if (afterBox > at + 3)
            at = afterBox;
    }
    return at;
}

// Where the task box of a list line stands ("[" of "- [x] "), -1 for a line without one.
qsizetype boxAt(QStringView line)
{
    const QStringView text = normalizedLine(line);
    const qsizetype end = markerEnd(text);
    if (end < 4)
        return -1;
    // A task box is followed by white space, which the marker's end has passed.
    qsizetype at = end - 1;
    while (at > 0 && (text[at] == u' ' || text[at] == u'\t'))
        --at;
    if (text[at] != u']' || at < 2 || text[at - 2] != u'[')
        return -1;
    return (text.data() - line.data()) + at - 2;
}

// What a line says, whatever its marker, box, case and punctuation: how a task is known again.
QString sayingOf(QStringView line)
{
    const QStringView text = normalizedLine(line);
    return AdviceRules::normalized(text.mid(markerEnd(text)).toString());
}

bool tickedAt(QStringView line, qsizetype box) { return line[box + 1] != u' '; }

// A line of the clean Markdown that may carry a task: neither blank, nor a heading, a table row or a fence.
bool mayCarryTask(QStringView line)
{
    const QStringView text = normalizedLine(line);
    return !text.isEmpty() && !text.startsWith(u'#') && !text.startsWith(u'|') && !text.startsWith(u"```") &&
           !text.startsWith(u'>');
}

} // namespace

QString boxed(const QString &line, bool tick)
{
    const QString mark = tick ? QStringLiteral("[x]") : QStringLiteral("[ ]");
    if (const qsizetype box = boxAt(line); box >= 0)
        return line.left(box) + mark + line.mid(box + 3);
    qsizetype indent = 0;
    while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t'))
        ++indent;
    const QStringView text = QStringView(line).mid(indent);
    if (const qsizetype marker = markerEnd(text))
        return line.left(indent + marker) + mark + u' ' + line.mid(indent + marker);
    return line.left(indent) + QStringLiteral("- ") + mark + u' ' + line.mid(indent);
}

QString withoutListMarker(const QString &line) { return line.mid(markerEnd(line)); }

QStringList boxedLines(const QString &text)
{
    QStringList tasks;
    for (const QString &line : text.split(u'\n'))
        if (boxAt(line) >= 0)
            tasks.append(line);
    return tasks;
}

bool ticked(const QString &taskLine)
{
    const qsizetype box = boxAt(taskLine);
    return box >= 0 && tickedAt(taskLine, box);
}

QStringList tasksReplaced(const PolishedSection &section, const QString &rawPage)
{
    QSet<QString> quoted;
    for (const QString &source : section.source)
        if (const QString saying = sayingOf(source); !saying.isEmpty())
            quoted.insert(saying);
    QStringList tasks;
    for (const QString &task : boxedLines(rawPage))
        if (quoted.contains(sayingOf(task)))
            tasks.append(task);
    return tasks;
}

QList<PolishedSection> keepingTasks(QList<PolishedSection> sections, const QStringList &tasks)
{
    if (sections.isEmpty() || tasks.isEmpty())
        return sections;
    struct Place {
        qsizetype section;
        qsizetype line;
    };
    QList<QStringList> lines;
    // The lines each saying stands on, in order: tasks first looked for among lines already boxed, then among
    // the others; each line carries one task at most.
    QHash<QString, QList<Place>> boxedPlaces, plainPlaces;
    for (qsizetype s = 0; s < sections.size(); ++s) {
        lines.append(sections[s].markdown.split(u'\n'));
        for (qsizetype i = 0; i < lines[s].size(); ++i) {
            const QString &line = lines[s][i];
            if (!mayCarryTask(line))
                continue;
            (boxAt(line) >= 0 ? boxedPlaces : plainPlaces)[sayingOf(line)].append({s, i});
        }
    }
    QList<QStringList> added(sections.size());
    for (const QString &task : tasks) {
        const qsizetype box = boxAt(task);
        const QString saying = sayingOf(task);
        if (box < 0 || saying.isEmpty())
            continue;
        const bool tick = tickedAt(task, box);
        QList<Place> *places = &boxedPlaces[saying];
        if (places->isEmpty())
            places = &plainPlaces[saying];
        if (!places->isEmpty()) {
            const Place place = places->takeFirst();
            QString &line = lines[place.section][place.line];
            line = boxed(line, tick);
            continue;
        }
        qsizetype home = sections.size() - 1;
        for (qsizetype s = 0; s < sections.size(); ++s) {
            const QStringList &source = sections[s].source;
            if (std::any_of(source.cbegin(), source.cend(), [&](const QString &quoted) { return sayingOf(quoted) == saying; })) {
                home = s;
                break;
            }
        }
        added[home].append(normalizedLine(task).toString());
    }
    for (qsizetype s = 0; s < sections.size(); ++s) {
        QString markdown = lines[s].join(u'\n');
        if (!added[s].isEmpty()) {
            while (markdown.endsWith(u'\n'))
                markdown.chop(1);
            markdown += (markdown.isEmpty() ? QString() : QStringLiteral("\n")) + added[s].join(u'\n');
        }
        sections[s].markdown = markdown;
    }
    return sections;
}

QString apply(const PolishedSection &section, const QString &rawPage)
{
    QStringList raw = rawPage.split(u'\n');

    // The raw lines each source line matches, found in one pass over the page: each raw line is looked up as
    // written and without its list marker among the few forms the source lines accept, rather than every raw
    // line scanned again for every source line and start.
    QStringList sources;
    for (const QString &source : section.source)
        if (const QStringView line = normalizedLine(source); !line.isEmpty())
            sources.append(line.toString());
    QHash<QStringView, QList<qsizetype>> asWritten, bare;
    for (qsizetype j = 0; j < sources.size(); ++j) {
        const QStringView s(sources[j]);
        asWritten[s].append(j);
        if (const QStringView stripped = s.mid(markerEnd(s)); !stripped.isEmpty() && stripped != s)
            asWritten[stripped].append(j);
        bare[s].append(j);
    }
    QList<QList<qsizetype>> matches(sources.size());
    const auto record = [&](const QHash<QStringView, QList<qsizetype>> &wanted, QStringView key, qsizetype i) {
        const auto found = wanted.constFind(key);
        if (found == wanted.constEnd())
            return;
        for (const qsizetype j : found.value())
            if (matches[j].isEmpty() || matches[j].last() != i)
                matches[j].append(i);
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QStringView line = normalizedLine(raw[i]);
        if (line.isEmpty())
            continue;
        record(asWritten, line, i);
        if (const qsizetype cut = markerEnd(line))
            record(bare, line.mid(cut), i);
    }

    QList<qsizetype> starts = matches.isEmpty() ? QList<qsizetype>() : matches.first();
    if (starts.isEmpty())
        starts = {0};
    QList<qsizetype> best;
    for (const qsizetype start : std::as_const(starts)) {
        QList<qsizetype> run;
        qsizetype position = start;
        for (const QList<qsizetype> &found : std::as_const(matches)) {
            const auto next = std::lower_bound(found.cbegin(), found.cend(), position);
            if (next == found.cend())
                continue;
            run.append(*next);
            position = *next + 1;
        }
        // Indices are recorded in increasing order, so a run's span is its last less its first.
        const bool more = run.size() > best.size();
        const bool tighter = !run.isEmpty() && run.size() == best.size() && run.last() - run.first() < best.last() - best.first();
        if (more || tighter)
            best = run;
    }

    const QStringList clean = section.fullMarkdown().split(u'\n');
    if (!best.isEmpty()) {
        const qsizetype at = best.first();
        for (auto it = best.crbegin(); it != best.crend(); ++it)
            raw.removeAt(*it);
        QStringList inserted = clean;
        if (at > 0 && !isBlank(raw[at - 1]))
            inserted.prepend(QString());
        if (at < raw.size() && !isBlank(raw[at]))
            inserted.append(QString());
        for (qsizetype i = 0; i < inserted.size(); ++i)
            raw.insert(at + i, inserted[i]);
    } else {
        while (!raw.isEmpty() && isBlank(raw.last()))
            raw.removeLast();
        if (!raw.isEmpty())
            raw.append(QString());
        raw += clean;
        raw.append(QString());
    }

    QStringList tidy;
    tidy.reserve(raw.size());
    for (const QString &line : std::as_const(raw))
        if (!isBlank(line) || tidy.isEmpty() || !isBlank(tidy.last()))
            tidy.append(line);
    qsizetype first = 0;
    while (first < tidy.size() && isBlank(tidy[first]))
        ++first;
    QString out = QStringList(tidy.mid(first)).join(u'\n');
    if (!out.endsWith(u'\n'))
        out += u'\n';
    return out;
}

} // namespace PolishedMerge
