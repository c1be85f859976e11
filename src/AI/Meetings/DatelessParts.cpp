#include "AI/Meetings/DatelessParts.h"

#include "AI/Meetings/MeetingPrompt.h"

#include <QStringView>

#include <algorithm>
#include <optional>

namespace DatelessParts {
namespace {

using Span = DateDetection::Span;

// The heading the recorder puts above a transcript; the section runs to the next heading of its level or above.
const QString kRecordedTranscriptHeading = QStringLiteral("## Transcript");

// A line's characters without its break (nor the "\r" of a "\r\n").
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;
};

QList<Line> linesOf(QStringView text)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? text.size() + 1 : end + 1;
        if (end < 0)
            end = text.size();
        if (end > start && text[end - 1] == u'\r')
            --end;
        lines.append({start, end});
        start = next;
    }
    return lines;
}

// A heading of level one or two, which ends a transcript's section.
bool endsASection(QStringView line)
{
    qsizetype i = 0;
    while (i < 3 && i < line.size() && line[i] == u' ')
        ++i;
    qsizetype hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == u'#')
        ++hashes;
    const qsizetype after = i + hashes;
    return (hashes == 1 || hashes == 2) && (after == line.size() || line[after] == u' ' || line[after] == u'\t');
}

bool startsAt(QStringView text, qsizetype at, QLatin1StringView word)
{
    return text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// After an inline link's "(": where its address (and title) close, past the ")", or where reading them stopped
// short of one.
struct Tail {
    qsizetype at = 0;
    bool closed = false;
};

Tail inlineTail(QStringView text, qsizetype i, qsizetype end)
{
    const auto blanks = [&] {
        while (i < end && text[i].isSpace())
            ++i;
    };
    blanks();
    if (i < end && text[i] == u'<') {
        ++i;
        while (i < end && text[i] != u'>' && text[i] != u'<')
            i += text[i] == u'\\' ? 2 : 1;
        if (i >= end || text[i] != u'>')
            return {std::min(i, end), false};
        ++i;
    } else {
        int depth = 0;
        while (i < end && !text[i].isSpace()) {
            if (text[i] == u'\\') {
                i += 2;
                continue;
            }
            if (text[i] == u'(') {
                ++depth;
            } else if (text[i] == u')') {
                if (depth == 0)
                    return {i + 1, true};
                --depth;
            }
            ++i;
        }
        i = std::min(i, end);
    }
    blanks();
    if (i < end && (text[i] == u'"' || text[i] == u'\'' || text[i] == u'(')) {
        const QChar closer = text[i] == u'(' ? QChar(u')') : text[i];
        ++i;
        while (i < end && text[i] != closer)
            i += text[i] == u'\\' ? 2 : 1;
        if (i >= end)
            return {end, false};
        ++i;
        blanks();
    }
    if (i < end && text[i] == u')')
        return {i + 1, true};
    return {i, false};
}

// "<scheme:…>" or "<name@host>", the angle brackets' inside given.
bool isAutolink(QStringView inside)
{
    if (inside.contains(u'@'))
        return true;
    const qsizetype colon = inside.indexOf(u':');
    if (colon < 2 || colon > 32 || !(inside[0].isLetter() && inside[0].unicode() < 0x80))
        return false;
    return std::all_of(inside.begin(), inside.begin() + colon, [](QChar c) {
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-');
    });
}

// Web and file addresses written bare, which the editor shows as links.
bool bareAddressAt(QStringView text, qsizetype at, qsizetype lineStart)
{
    if (at > lineStart && text[at - 1].isLetterOrNumber())
        return false;
    for (const QLatin1StringView scheme : {QLatin1StringView("https://"), QLatin1StringView("http://"),
                                           QLatin1StringView("www."), QLatin1StringView("file://"),
                                           QLatin1StringView("ftp://"), QLatin1StringView("mailto:")})
        if (startsAt(text, at, scheme))
            return true;
    return false;
}

// The links of one line, each from its "[" (or "<", or the address's first letter) to its end. Every character
// is read a bounded number of times, so a line of brackets costs no more than its length.
void linksOf(QStringView text, const Line &line, QList<Span> &out)
{
    const qsizetype end = line.end;
    bool noCloser = false; // no "]" stands after this point of the line
    qsizetype i = line.start;
    while (i < end) {
        const QChar c = text[i];
        if (c == u'\\') {
            i += 2;
            continue;
        }
        if (c == u'[' && !noCloser) {
            qsizetype j = i + 1;
            while (j < end && text[j] != u']')
                j += text[j] == u'\\' ? 2 : 1;
            if (j >= end) {
                noCloser = true;
                ++i;
                continue;
            }
            // Every "[" up to `j` closes at `j` too: when this one makes no link, neither does any of them.
            const qsizetype after = j + 1;
            if (after < end && text[after] == u'(') {
                const Tail tail = inlineTail(text, after + 1, end);
                if (tail.closed) {
                    out.append({i, tail.at});
                    i = tail.at;
                } else {
                    i = std::max(after, tail.at);
                }
                continue;
            }
            if (after < end && text[after] == u'[') {
                const qsizetype k = text.mid(after, end - after).indexOf(u']');
                if (k >= 0) {
                    out.append({i, after + k + 1});
                    i = after + k + 1;
                    continue;
                }
            } else if (after < end && text[after] == u':' && text.mid(line.start, i - line.start).trimmed().isEmpty()) {
                // A reference's definition: the rest of the line is its address and title.
                out.append({i, end});
                return;
            }
            i = after;
            continue;
        }
        if (c == u'<') {
            qsizetype k = i + 1;
            while (k < end && text[k] != u'>' && text[k] != u'<' && !text[k].isSpace())
                ++k;
            if (k < end && text[k] == u'>' && isAutolink(text.mid(i + 1, k - i - 1))) {
                out.append({i, k + 1});
                i = k + 1;
            } else {
                ++i;
            }
            continue;
        }
        if (bareAddressAt(text, i, line.start)) {
            qsizetype k = i;
            while (k < end && !text[k].isSpace() && text[k] != u'<')
                ++k;
            out.append({i, k});
            i = k;
            continue;
        }
        ++i;
    }
}

// The line of a meeting note's own date, as `MeetingPrompt::body` opens the note: first, or after its attendees
// (a blank line between them, or none in notes made before).
std::optional<qsizetype> meetingDateLine(QStringView text, const QList<Line> &lines)
{
    const auto shown = [&](qsizetype index) {
        return index < lines.size() ? text.mid(lines[index].start, lines[index].end - lines[index].start)
                                    : QStringView();
    };
    if (shown(0).startsWith(MeetingPrompt::dateLabel))
        return 0;
    if (!shown(0).startsWith(MeetingPrompt::attendeesLabel))
        return std::nullopt;
    const qsizetype next = shown(1).trimmed().isEmpty() ? 2 : 1;
    if (shown(next).startsWith(MeetingPrompt::dateLabel))
        return next;
    return std::nullopt;
}

} // namespace

QList<Span> of(const QString &body)
{
    const QStringView text(body);
    const QList<Line> lines = linesOf(text);
    const std::optional<qsizetype> dateLine = meetingDateLine(text, lines);
    QList<Span> spans;
    qsizetype transcriptFrom = -1; // where the transcript being read began; -1 outside one
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const Line &line = lines[index];
        const QStringView shown = text.mid(line.start, line.end - line.start);
        if (transcriptFrom >= 0 && endsASection(shown)) {
            spans.append({transcriptFrom, line.start});
            transcriptFrom = -1;
        }
        if (transcriptFrom < 0 && shown.trimmed() == kRecordedTranscriptHeading)
            transcriptFrom = line.start;
        if (transcriptFrom >= 0)
            continue;
        if (index == dateLine)
            spans.append({line.start, line.end});
        else
            linksOf(text, line, spans);
    }
    if (transcriptFrom >= 0)
        spans.append({transcriptFrom, text.size()});
    return spans;
}

} // namespace DatelessParts
