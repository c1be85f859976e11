#include "Storage/PageDocument.h"

#include "Storage/DateCoding.h"
#include "Storage/FrontMatterText.h"
#include "Storage/Tagging.h"

using namespace FrontMatterText;

namespace {

struct SplitPoints {
    qsizetype frontMatterStart; // the front matter is [frontMatterStart, frontMatterEnd)
    qsizetype frontMatterEnd;
    qsizetype bodyStart;
};

constexpr char16_t kByteOrderMark = 0xfeff;

// Works on text whose CRLF pairs are already single line feeds. Front matter holds at least one key:
// "---" twice at the top of a page are two rules of its body.
std::optional<SplitPoints> findFrontMatter(QStringView t)
{
    if (!t.startsWith(u"---\n"))
        return std::nullopt;
    const qsizetype n = t.size();
    qsizetype from = 4;
    qsizetype match = -1;
    while (true) {
        match = t.indexOf(u"\n---", from);
        if (match < 0)
            return std::nullopt;
        const qsizetype after = match + 4;
        if (after == n || t[after] == u'\n' || t[after] == u'\r')
            break;
        from = match + 1;
    }
    // A byte-order mark that another program left at the start of the first line is no part of a key.
    const qsizetype start = match > 4 && t[4] == kByteOrderMark ? 5 : 4;
    if (!PageDocument::looksLikeFrontMatter(t.mid(start, match - start)))
        return std::nullopt;
    qsizetype body = match + 4;
    if (body < n && t[body] == u'\r')
        ++body;
    if (body < n && t[body] == u'\n')
        ++body;
    if (body < n && t[body] == u'\n')
        ++body;
    return SplitPoints{start, match, body};
}

// Reading turns each CR LF into a line feed, once.
void normalizeLineEnds(QString &text)
{
    if (text.contains(u"\r\n"))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

PageDocument PageDocument::parse(QString text)
{
    // Every mark, not just one: a body that kept the second would lose it at the next read.
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == kByteOrderMark)
        ++marks;
    text.remove(0, marks);
    PageDocument doc;
    doc.leadingByteOrderMark = marks > 0;
    if (text.contains(u"\r\n")) {
        doc.lineEndSource = text;
        normalizeLineEnds(text);
    }
    if (const std::optional<SplitPoints> at = findFrontMatter(text)) {
        doc.meta = YAMLMap::parse(QStringView(text).mid(at->frontMatterStart, at->frontMatterEnd - at->frontMatterStart));
        doc.byteOrderMark = at->frontMatterStart > 4;
        const qsizetype ruleEnd = at->frontMatterEnd + 4;
        doc.lineFeedsAfterFrontMatter = int(QStringView(text).mid(ruleEnd, at->bodyStart - ruleEnd).count(u'\n'));
        doc.body = text.mid(at->bodyStart);
        if (!doc.lineEndSource.isEmpty())
            doc.lineEndSourceHeaderLines = QStringView(text).first(at->bodyStart).count(u'\n');
    } else {
        doc.body = std::move(text);
    }
    return doc;
}

std::optional<PageDocument::Parts> PageDocument::split(QString text)
{
    normalizeLineEnds(text);
    const std::optional<SplitPoints> at = findFrontMatter(text);
    if (!at)
        return std::nullopt;
    return Parts{text.mid(at->frontMatterStart, at->frontMatterEnd - at->frontMatterStart), text.mid(at->bodyStart)};
}

bool PageDocument::looksLikeFrontMatter(QStringView text)
{
    bool anyKey = false;
    QString scratch;
    for (QStringView line : text.tokenize(u'\n')) {
        if (line.contains(u'\r')) {
            // Judged as parse() reads it, without its carriage returns: a key this test saw would else be
            // no key to parse(), and a write would drop the block.
            scratch = line.toString();
            scratch.remove(u'\r');
            line = scratch;
        }
        if (isKeyLine(line)) {
            anyKey = true;
            continue;
        }
        if (isOnlyBlanks(line))
            continue;
        if (line[0] == u' ' || line[0] == u'\t' || line[0] == u'#')
            continue;
        if (line.startsWith(u"- ") || line == u"-")
            continue;
        return false;
    }
    return anyKey;
}

const QStringList &PageDocument::keyOrder()
{
    static const QStringList keys = {
        QStringLiteral("id"),     QStringLiteral("title"),  QStringLiteral("created"), QStringLiteral("modified"),
        QStringLiteral("tags"),   QStringLiteral("order"),  QStringLiteral("pinned"),  QStringLiteral("color"),
        QStringLiteral("parent"), QStringLiteral("mode")};
    return keys;
}

std::optional<QString> PageDocument::nonEmptyValue(QStringView key) const
{
    std::optional<QString> v = meta.value(key);
    if (v && v->isEmpty())
        return std::nullopt;
    return v;
}

std::optional<QDateTime> PageDocument::created() const
{
    const std::optional<QString> v = meta.value(u"created");
    return v ? DateCoding::parse(*v) : std::nullopt;
}

std::optional<QDateTime> PageDocument::modified() const
{
    const std::optional<QString> v = meta.value(u"modified");
    return v ? DateCoding::parse(*v) : std::nullopt;
}

QStringList PageDocument::tags() const
{
    QStringList out;
    const std::optional<QStringList> items = meta.list(u"tags");
    if (!items)
        return out;
    out.reserve(items->size());
    for (const QString &item : *items) {
        QString tag = Tagging::normalize(item);
        if (!tag.isEmpty())
            out.append(std::move(tag));
    }
    return out;
}

namespace {

// One line of a text split at its line feeds; the last has none and may be empty.
struct SourceLine {
    QStringView content; // without its line end
    bool crlf = false;
};

QList<SourceLine> splitLines(QStringView text, bool stripCarriageReturn)
{
    QList<SourceLine> lines;
    lines.reserve(text.count(u'\n') + 1);
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; from = at + 1, at = text.indexOf(u'\n', from)) {
        QStringView line = text.mid(from, at - from);
        const bool crlf = stripCarriageReturn && line.endsWith(u'\r');
        if (crlf)
            line.chop(1);
        lines.append({line, crlf});
    }
    lines.append({text.mid(from), false});
    return lines;
}

void appendLine(QString &out, QStringView content, bool crlf)
{
    out += content;
    // A line whose own text ends in a carriage return needs CR LF after it, or the next read takes that
    // carriage return for half of the line end: a save must not take one away each time.
    out += crlf || content.endsWith(u'\r') ? QStringView(u"\r\n") : QStringView(u"\n");
}

// Within each part (the front matter with its rules, then the body) the lines before the first difference
// and after the last keep the ending they had in the source; the ones between, which the write changed or
// added, take the ending most of the source's lines have. A save stamps "modified" and changes a body line
// at once: the lines between the two keep theirs.
QString withLineEnds(QStringView text, qsizetype headerLines, QStringView source, qsizetype sourceHeaderLines)
{
    const QList<SourceLine> lines = splitLines(text, false);
    const QList<SourceLine> was = splitLines(source, true);
    qsizetype crlfLines = 0;
    for (qsizetype i = 0; i + 1 < was.size(); ++i)
        crlfLines += was[i].crlf;
    const bool mostlyCRLF = 2 * crlfLines >= was.size() - 1;
    QString out;
    out.reserve(text.size() + text.size() / 16 + 16);
    // Both ranges hold lines that end; the last line of either text, which has no ending, is outside them.
    const auto part = [&](qsizetype from, qsizetype to, qsizetype wasFrom, qsizetype wasTo) {
        const qsizetype m = to - from;
        const qsizetype n = wasTo - wasFrom;
        qsizetype prefix = 0;
        while (prefix < m && prefix < n && lines[from + prefix].content == was[wasFrom + prefix].content)
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < m - prefix && suffix < n - prefix &&
               lines[to - 1 - suffix].content == was[wasTo - 1 - suffix].content)
            ++suffix;
        for (qsizetype i = 0; i < m; ++i) {
            bool crlf = mostlyCRLF;
            if (i < prefix)
                crlf = was[wasFrom + i].crlf;
            else if (i >= m - suffix)
                crlf = was[wasTo - (m - i)].crlf;
            appendLine(out, lines[from + i].content, crlf);
        }
    };
    part(0, headerLines, 0, sourceHeaderLines);
    part(headerLines, lines.size() - 1, sourceHeaderLines, was.size() - 1);
    out += lines.last().content;
    return out;
}

} // namespace

QString PageDocument::serialized() const
{
    YAMLMap ordered = meta;
    ordered.order(keyOrder());
    const QString front = ordered.serialized();
    QString text;
    if (front.isEmpty()) {
        text = body;
    } else {
        // A body that opens with a blank line needs the blank line after the rule, or the next read takes
        // its own for that one; any body needs the rule's line to end.
        int feeds = lineFeedsAfterFrontMatter;
        if (!body.isEmpty())
            feeds = std::max(feeds, body.startsWith(u'\n') ? 2 : 1);
        text.reserve(front.size() + body.size() + 11);
        text += u"---\n";
        if (byteOrderMark)
            text += QChar(kByteOrderMark);
        text += front;
        text += u"\n---";
        text += QString(feeds, u'\n');
        text += body;
    }
    if (!lineEndSource.isEmpty())
        text = withLineEnds(text, QStringView(text).chopped(body.size()).count(u'\n'),
                            lineEndSource, lineEndSourceHeaderLines);
    else if (text.contains(u"\r\n"))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\r\r\n")); // as appendLine() does
    if (leadingByteOrderMark)
        text.prepend(QChar(kByteOrderMark));
    return text;
}
