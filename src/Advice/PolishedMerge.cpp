#include "Advice/PolishedMerge.h"

#include "Advice/TextUnits.h"

#include <QHash>

#include <unicode/uchar.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace PolishedMerge {
namespace {

bool isSpaceOrTab(char32_t c) { return c == u' ' || c == u'\t'; }

// ICU's \s: tab, line feed, form feed, carriage return and the separators (Z).
bool isPatternSpace(char32_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || (U_GET_GC_MASK(UChar32(c)) & U_GC_Z_MASK) != 0;
}

// The code point at `at` and the units it takes.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype at)
{
    if (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(text[at], text[at + 1]), 2};
    return {text[at].unicode(), 1};
}

// Where a run of pattern spaces starting at `at` ends.
qsizetype skipSpaces(QStringView text, qsizetype at)
{
    while (at < text.size()) {
        const auto [c, units] = codePointAt(text, at);
        if (!isPatternSpace(c))
            break;
        at += units;
    }
    return at;
}

// A raw or source line as it is matched: trimmed, without a Markdown hard break's trailing backslashes.
QString normalizedLine(QStringView line)
{
    QString out = TextUnits::trimmed(line, isSpaceOrTab);
    while (out.endsWith(u'\\')) {
        out.chop(1);
        out = TextUnits::trimmed(out, isSpaceOrTab);
    }
    return out;
}

bool isBlank(const QString &line) { return TextUnits::trimmed(line, isSpaceOrTab).isEmpty(); }

// Sorted, without repeats.
QList<qsizetype> united(QList<qsizetype> a, const QList<qsizetype> &b)
{
    a += b;
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

} // namespace

QString withoutListMarker(const QString &line)
{
    const QStringView text(line);
    qsizetype at = 0;
    if (text.isEmpty())
        return line;
    if (text[0] == u'-' || text[0] == u'+' || text[0] == u'*') {
        at = 1;
    } else {
        while (at < text.size()) {
            const auto [c, units] = codePointAt(text, at);
            if (u_charType(UChar32(c)) != U_DECIMAL_DIGIT_NUMBER)
                break;
            at += units;
        }
        if (at == 0 || at >= text.size() || (text[at] != u'.' && text[at] != u')'))
            return line;
        ++at;
    }
    const qsizetype afterMarker = skipSpaces(text, at);
    if (afterMarker == at)
        return line;
    at = afterMarker;
    // The task box counts only with white space after it.
    if (at + 2 < text.size() && text[at] == u'[' && (text[at + 1] == u' ' || text[at + 1] == u'x' || text[at + 1] == u'X') &&
        text[at + 2] == u']') {
        const qsizetype afterBox = skipSpaces(text, at + 3);
        if (afterBox > at + 3)
            at = afterBox;
    }
    return line.mid(at);
}

QString apply(const PolishedSection &section, const QString &rawPage)
{
    QStringList raw = rawPage.split(u'\n');

    // Which raw lines each way of writing a line matches, found through two lookups instead of a scan per
    // source line and start: the line as written, and the line without its list marker.
    QHash<QString, QList<qsizetype>> byLine, byBareLine;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString line = normalizedLine(raw[i]);
        if (line.isEmpty())
            continue;
        byLine[line].append(i);
        byBareLine[withoutListMarker(line)].append(i);
    }
    QList<QList<qsizetype>> matches;
    for (const QString &source : section.source) {
        const QString line = normalizedLine(source);
        if (line.isEmpty())
            continue;
        matches.append(united(united(byLine.value(line), byBareLine.value(line)), byLine.value(withoutListMarker(line))));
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
