#include "Markdown/MarkdownWriter.h"

#include <QHashFunctions>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

// Inline content written as the page dialect: marks as delimiters that read back as they were meant, and text
// escaped where a reader would take it for syntax.

namespace MD {

size_t qHash(const Mark &mark, size_t seed) noexcept
{
    seed = ::qHash(int(mark.value.index()), seed);
    if (const Mark::Link *link = mark.asLink()) {
        seed = ::qHash(link->href, seed);
        seed = ::qHash(link->title.has_value(), seed);
        if (link->title)
            seed = ::qHash(*link->title, seed);
    }
    return seed;
}

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isBlankText(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isSpace(); });
}

// Blanks and punctuation as a CommonMark reader tells them apart when it decides whether a run of
// "*" or "~" may open or close emphasis.
bool isMarkdownSpace(char32_t c)
{
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isMarkdownPunctuation(char32_t c)
{
    if (c < 128)
        return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
    return QChar::isPunct(c);
}

enum class CharClass { space, punctuation, other };

CharClass classOf(char32_t c)
{
    if (c == 0 || isMarkdownSpace(c))
        return CharClass::space;
    return isMarkdownPunctuation(c) ? CharClass::punctuation : CharClass::other;
}

char32_t firstChar(const QString &s)
{
    if (s.isEmpty())
        return 0;
    if (s.at(0).isHighSurrogate() && s.size() > 1)
        return QChar::surrogateToUcs4(s.at(0), s.at(1));
    return s.at(0).unicode();
}

char32_t lastChar(const QString &s)
{
    if (s.isEmpty())
        return 0;
    const qsizetype n = s.size();
    if (s.at(n - 1).isLowSurrogate() && n > 1)
        return QChar::surrogateToUcs4(s.at(n - 2), s.at(n - 1));
    return s.at(n - 1).unicode();
}

QString characterReference(char32_t c)
{
    return QLatin1String("&#") + QString::number(uint(c)) + QLatin1Char(';');
}

// Text written bare or with backslashes; `encodeFirst`/`encodeLast` write that character as a numeric
// character reference instead, which reads back the same but counts as punctuation beside a delimiter.
QString escapeText(const QString &text, bool inTable, bool encodeFirst, bool encodeLast);

const Marks &marksOf(const Inline &element)
{
    static const Marks none;
    if (const auto *text = std::get_if<Inline::Text>(&element.value))
        return text->marks;
    if (const auto *img = std::get_if<Inline::Image>(&element.value))
        return img->marks;
    return none;
}

// Blanks, control characters, angle brackets and parentheses would end or change a link's address, so
// they are percent-encoded; backslashes and ampersands get a backslash, so they read back as themselves.
QString escapedHref(const QString &href)
{
    QString out;
    out.reserve(href.size());
    for (QChar c : href) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F || u == '(' || u == ')' || u == '<' || u == '>')
            out += QLatin1Char('%') + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (u == '\\' || u == '&')
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
}

QString titlePart(const std::optional<QString> &title)
{
    if (!title)
        return {};
    QString t = *title;
    // The reader's title pattern can take "\\\"" as a backslash and an escaped quote and run on to a later
    // quote, so a backslash is written as a character reference.
    t.replace(QLatin1Char('&'), QLatin1String("\\&")).replace(QLatin1Char('\\'), QLatin1String("&#92;"));
    t.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1String(" \"") + t + QLatin1Char('"');
}

bool isAutolinkScheme(const QString &href)
{
    return href.startsWith(QLatin1String("http://")) || href.startsWith(QLatin1String("https://"))
        || href.startsWith(QLatin1String("mailto:"));
}

// Marks in the one order in which they are opened; links among themselves by address, so the
// output does not depend on a set's iteration order.
QList<Mark> ordered(QList<Mark> marks)
{
    std::sort(marks.begin(), marks.end(), [](const Mark &a, const Mark &b) {
        if (a.value.index() != b.value.index())
            return a.value.index() < b.value.index();
        const Mark::Link *la = a.asLink();
        const Mark::Link *lb = b.asLink();
        if (la && lb) {
            if (la->href != lb->href)
                return la->href < lb->href;
            return la->title.value_or(QString()) < lb->title.value_or(QString());
        }
        return false;
    });
    return marks;
}

class InlineWriter {
public:
    explicit InlineWriter(bool inTable) : m_inTable(inTable) {}

    QString write(const Inlines &input)
    {
        const Inlines elements = normalize(input);
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const Inline &element = elements.at(i);
            if (const auto *text = std::get_if<Inline::Text>(&element.value)) {
                const Marks *next = i + 1 < elements.size() ? &marksOf(elements.at(i + 1)) : nullptr;
                writeText(*text, next);
            } else if (const auto *img = std::get_if<Inline::Image>(&element.value)) {
                writeImage(*img);
            } else {
                closeDownTo(0);
                raw(m_inTable ? QStringLiteral("<br>") : QStringLiteral("\\\n"));
            }
        }
        closeDownTo(0);
        fixFlanking();
        // Text beside a link's bracket: "!" before it would make the link an image, "^" after it a
        // footnote reference.
        for (qsizetype i = 0; i + 1 < m_pieces.size(); ++i) {
            Piece &a = m_pieces[i];
            Piece &b = m_pieces[i + 1];
            if (a.kind == Piece::Kind::text && a.out.endsWith(QLatin1Char('!')) && b.out.startsWith(QLatin1Char('[')))
                a.escapeLast = true;
            if (b.kind == Piece::Kind::text && b.out.startsWith(QLatin1Char('^')) && a.out.endsWith(QLatin1Char('[')))
                b.escapeFirst = true;
        }
        QString out;
        for (const Piece &piece : m_pieces)
            out += render(piece);
        return out;
    }

private:
    // The output before it is joined: emphasis delimiters and plain text stay apart from the rest, so
    // that a last pass can make every delimiter run open or close where it was meant to.
    struct Piece {
        enum class Kind { raw, text, delimiter };
        Kind kind = Kind::raw;
        QString out; // raw: as written; text: the characters unescaped; delimiter: "*", "**" or "~~"
        bool encodeFirst = false;
        bool encodeLast = false;
        bool opens = false;
        qsizetype partner = -1;
        bool escapeFirst = false; // text: "^" right after "["
        bool escapeLast = false;  // text: "!" right before "["
    };

    QString render(const Piece &piece) const
    {
        if (piece.kind != Piece::Kind::text)
            return piece.out;
        QString out = escapeText(piece.out, m_inTable, piece.encodeFirst, piece.encodeLast);
        if (piece.escapeLast && !out.endsWith(QLatin1String("\\!")))
            out.insert(out.size() - 1, QLatin1Char('\\'));
        if (piece.escapeFirst && out.startsWith(QLatin1Char('^')))
            out.prepend(QLatin1Char('\\'));
        return out;
    }

    CharClass edgeClass(const Piece &piece, bool first) const
    {
        if (piece.kind == Piece::Kind::text && (first ? piece.encodeFirst : piece.encodeLast))
            return CharClass::punctuation;
        return classOf(first ? firstChar(piece.out) : lastChar(piece.out));
    }

    void raw(const QString &s)
    {
        if (!s.isEmpty())
            m_pieces.append({Piece::Kind::raw, s});
    }

    void plain(const QString &s)
    {
        if (!s.isEmpty())
            m_pieces.append({Piece::Kind::text, s});
    }

    // CommonMark decides from the characters on either side whether a run of "*" (or "_", "~") may open
    // or close: "see*(note)*" has a run between a letter and punctuation, which cannot open, so it reads
    // as two stars. Such a run gets a neighbouring character written as a character reference, which
    // reads back the same but counts as punctuation; a run where one pair closes and the next opens
    // writes the opening pair with "_", so the two cannot merge into one run.
    void fixFlanking()
    {
        for (int round = 0; round < 64; ++round) {
            bool changed = false;
            const qsizetype n = m_pieces.size();
            for (qsizetype i = 0; i < n;) {
                if (m_pieces.at(i).kind != Piece::Kind::delimiter) {
                    ++i;
                    continue;
                }
                const QChar ch = m_pieces.at(i).out.at(0);
                qsizetype j = i;
                bool opens = false, closes = false;
                while (j < n && m_pieces.at(j).kind == Piece::Kind::delimiter && m_pieces.at(j).out.at(0) == ch) {
                    (m_pieces.at(j).opens ? opens : closes) = true;
                    ++j;
                }
                if (opens && closes && ch != QLatin1Char('~')) {
                    switchOpeners(i, j);
                    changed = true;
                    i = j;
                    continue;
                }
                // The reader looks past tildes (strikethrough's delimiters) for the characters beside a
                // run; a tilde that opens the text counts as punctuation.
                qsizetype b = i - 1, a = j;
                while (b >= 0 && isTildes(m_pieces.at(b)))
                    --b;
                while (a < n && isTildes(m_pieces.at(a)))
                    ++a;
                const CharClass before = b >= 0 ? edgeClass(m_pieces.at(b), false)
                                                : b + 1 < i ? CharClass::punctuation : CharClass::space;
                const CharClass after = a < n ? edgeClass(m_pieces.at(a), true) : CharClass::space;
                const bool left = after != CharClass::space
                    && (after != CharClass::punctuation || before != CharClass::other);
                const bool right = before != CharClass::space
                    && (before != CharClass::punctuation || after != CharClass::other);
                bool canOpen = left, canClose = right;
                if (ch == QLatin1Char('_')) {
                    canOpen = left && (!right || before == CharClass::punctuation);
                    canClose = right && (!left || after == CharClass::punctuation);
                }
                // A run between punctuation could close an enclosing pair of the same character
                // instead of opening its own; its pair takes the other character.
                if (opens && ch != QLatin1Char('~') && left && right
                    && (before == CharClass::punctuation || after == CharClass::punctuation) && enclosedBySame(i, j)) {
                    switchOpeners(i, j);
                    changed = true;
                    i = j;
                    continue;
                }
                if ((opens && !canOpen) || (closes && !canClose)) {
                    // An opening run wants punctuation before it, a closing one after it.
                    const bool encodeBefore = opens ? before == CharClass::other : after != CharClass::other;
                    if (encodeBefore ? encode(b, false) : encode(a, true))
                        changed = true;
                    else if (encodeBefore ? encode(a, true) : encode(b, false))
                        changed = true;
                }
                i = j;
            }
            if (!changed)
                break;
        }
    }

    // Writes the pairs that open in the run [i, j) with the other of "*" and "_".
    void switchOpeners(qsizetype i, qsizetype j)
    {
        const QChar other = m_pieces.at(i).out.at(0) == QLatin1Char('*') ? QLatin1Char('_') : QLatin1Char('*');
        for (qsizetype k = i; k < j; ++k) {
            if (m_pieces.at(k).opens) {
                m_pieces[k].out.fill(other);
                m_pieces[m_pieces.at(k).partner].out.fill(other);
            }
        }
    }

    // Whether a pair written with the same character as the run [i, j) is open around it.
    bool enclosedBySame(qsizetype i, qsizetype j) const
    {
        const QChar ch = m_pieces.at(i).out.at(0);
        for (qsizetype k = 0; k < i; ++k) {
            const Piece &p = m_pieces.at(k);
            if (p.kind == Piece::Kind::delimiter && p.opens && p.out.at(0) == ch && p.partner >= j)
                return true;
        }
        return false;
    }

    static bool isTildes(const Piece &piece)
    {
        return piece.kind == Piece::Kind::delimiter && piece.out.startsWith(QLatin1Char('~'));
    }

    bool encode(qsizetype index, bool first)
    {
        if (index < 0 || index >= m_pieces.size() || m_pieces.at(index).kind != Piece::Kind::text)
            return false;
        Piece &piece = m_pieces[index];
        bool &flag = first ? piece.encodeFirst : piece.encodeLast;
        if (flag || classOf(first ? firstChar(piece.out) : lastChar(piece.out)) == CharClass::punctuation)
            return false;
        flag = true;
        // A text of one character begins and ends with the same one.
        if (piece.out.size() == 1 || (piece.out.size() == 2 && piece.out.at(0).isHighSurrogate()))
            piece.encodeFirst = piece.encodeLast = true;
        return true;
    }

    struct Open {
        Mark mark;
        bool autolink = false;
        QString fence;
        qsizetype piece = -1; // an emphasis opener's delimiter piece
        bool rawBracket = false; // a link's text holds a "]" that could not be escaped (in code)
    };
    struct Plan {
        qsizetype keep = 0;
        QList<Mark> toOpen;
    };

    Plan plan(const Marks &wanted) const
    {
        Plan p;
        while (p.keep < m_stack.size() && wanted.contains(m_stack.at(p.keep).mark))
            ++p.keep;
        p.toOpen = missing(wanted, p.keep);
        if (!p.toOpen.isEmpty()) {
            // Nothing may open inside a code span: close the lowest kept one and reopen it innermost.
            for (qsizetype k = 0; k < p.keep; ++k) {
                if (m_stack.at(k).mark.isCode()) {
                    p.keep = k;
                    p.toOpen = missing(wanted, p.keep);
                    break;
                }
            }
        }
        return p;
    }

    QList<Mark> missing(const Marks &wanted, qsizetype keep) const
    {
        QList<Mark> out;
        for (const Mark &mark : wanted) {
            bool kept = false;
            for (qsizetype k = 0; k < keep && !kept; ++k)
                kept = m_stack.at(k).mark == mark;
            if (!kept)
                out.append(mark);
        }
        return ordered(out);
    }

    void closeDownTo(qsizetype count)
    {
        while (m_stack.size() > count) {
            const Open top = m_stack.takeLast();
            if (top.piece >= 0) {
                m_pieces[top.piece].partner = m_pieces.size();
                m_pieces.append({Piece::Kind::delimiter, closing(top), false, false, false, top.piece});
            } else {
                raw(closing(top));
            }
        }
    }

    // A table cuts its cells at bars before reading inlines and turns "\|" back into a bar, so in a
    // table every bar the writer does not escape itself (addresses, titles, code) gets a backslash.
    QString tableSafe(QString s) const
    {
        if (m_inTable)
            s.replace(QLatin1Char('|'), QLatin1String("\\|"));
        return s;
    }

    QString closing(const Open &entry) const
    {
        return std::visit(
            [&](const auto &m) -> QString {
                using T = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<T, Mark::Link>) {
                    if (entry.autolink)
                        return QStringLiteral(">");
                    // "[`a]:b`](x)" at the start of a paragraph would be read as the definition of a
                    // reference "`a"; a blank before ")" leaves the definition's address unbalanced.
                    const QString end = entry.rawBracket && !m.title ? QStringLiteral(" )") : QStringLiteral(")");
                    return QLatin1String("](") + tableSafe(escapedHref(m.href) + titlePart(m.title)) + end;
                } else if constexpr (std::is_same_v<T, Mark::Bold>) {
                    return QStringLiteral("**");
                } else if constexpr (std::is_same_v<T, Mark::Italic>) {
                    return QStringLiteral("*");
                } else if constexpr (std::is_same_v<T, Mark::Strike>) {
                    return QStringLiteral("~~");
                } else if constexpr (std::is_same_v<T, Mark::Underline>) {
                    return QStringLiteral("</u>");
                } else if constexpr (std::is_same_v<T, Mark::Highlight>) {
                    return QStringLiteral("==");
                } else {
                    return entry.fence;
                }
            },
            entry.mark.value);
    }

    static QString opening(const Mark &mark, bool autolink, const QString &fence)
    {
        switch (mark.value.index()) {
        case 0: return autolink ? QStringLiteral("<") : QStringLiteral("[");
        case 1: return QStringLiteral("**");
        case 2: return QStringLiteral("*");
        case 3: return QStringLiteral("~~");
        case 4: return QStringLiteral("<u>");
        case 5: return QStringLiteral("==");
        default: return fence;
        }
    }

    void push(const Mark &mark, bool autolink, const QString &fence)
    {
        const QString open = opening(mark, autolink, fence);
        qsizetype piece = -1;
        if (open.startsWith(QLatin1Char('*')) || open.startsWith(QLatin1Char('~'))) {
            piece = m_pieces.size();
            m_pieces.append({Piece::Kind::delimiter, open, false, false, true});
        } else {
            raw(open);
        }
        m_stack.append({mark, autolink, fence, piece});
    }

    bool anyAutolinkOpen() const
    {
        return std::any_of(m_stack.begin(), m_stack.end(), [](const Open &o) { return o.autolink; });
    }

    void writeText(const Inline::Text &text, const Marks *nextMarks)
    {
        const QString &s = text.string;
        const bool isCode = std::any_of(text.marks.begin(), text.marks.end(), [](const Mark &m) { return m.isCode(); });
        const Plan p = plan(text.marks);

        QString lead, core, trail;
        if (isCode) {
            core = s;
        } else {
            // Every blank a reader counts as one stays outside the delimiters: beside a blank a run of
            // stars cannot open or close.
            qsizetype begin = 0;
            while (begin < s.size() && isMarkdownSpace(s.at(begin).unicode()))
                ++begin;
            qsizetype end = s.size();
            while (end > begin && isMarkdownSpace(s.at(end - 1).unicode()))
                --end;
            lead = s.left(begin);
            core = s.mid(begin, end - begin);
            trail = s.mid(end);
        }

        if (core.isEmpty()) {
            closeDownTo(p.keep);
            plain(s);
            return;
        }

        closeDownTo(p.keep);
        plain(lead);
        for (const Mark &mark : p.toOpen) {
            if (mark.isCode()) {
                push(mark, false, codeFence(s));
            } else if (const Mark::Link *link = mark.asLink()) {
                // Only a link that is this one text and nothing more can be written as "<address>".
                const bool autolink = !link->title && s == link->href && text.marks.size() == 1
                    && isAutolinkScheme(link->href) && escapedHref(link->href) == link->href
                    && !(nextMarks && nextMarks->contains(mark));
                push(mark, autolink, QStringLiteral("`"));
            } else {
                push(mark, false, QStringLiteral("`"));
            }
        }

        if (isCode) {
            // A reader turns a line feed in a code span into a blank anyway; written as one, no line of
            // the paragraph starts inside the span, where an escaped line start would become code text.
            QString body = core;
            body.replace(QLatin1Char('\n'), QLatin1Char(' '));
            // A reader strips one blank from each side of a span that begins and ends with one, so
            // such a span is padded like one that touches a backtick, or it loses its blanks.
            const bool blankEdges = body.size() > 1 && body.startsWith(QLatin1Char(' '))
                && body.endsWith(QLatin1Char(' '))
                && !std::all_of(body.begin(), body.end(), [](QChar c) { return c == QLatin1Char(' '); });
            if (body.startsWith(QLatin1Char('`')) || body.endsWith(QLatin1Char('`')) || blankEdges)
                body = QLatin1Char(' ') + body + QLatin1Char(' ');
            raw(tableSafe(body));
            if (body.contains(QLatin1Char(']'))) {
                for (Open &open : m_stack)
                    open.rawBracket = open.rawBracket || open.mark.asLink();
            }
        } else if (anyAutolinkOpen()) {
            raw(tableSafe(core));
        } else {
            plain(core);
        }

        if (!trail.isEmpty()) {
            qsizetype stay = 0;
            while (stay < m_stack.size() && nextMarks && nextMarks->contains(m_stack.at(stay).mark))
                ++stay;
            closeDownTo(stay);
            plain(trail);
        }
    }

    void writeImage(const Inline::Image &img)
    {
        const Plan p = plan(img.marks);
        closeDownTo(p.keep);
        for (const Mark &mark : p.toOpen)
            push(mark, false, QStringLiteral("`"));
        raw(tableSafe(image(img.src, img.alt, img.title)));
    }

    bool m_inTable;
    QList<Piece> m_pieces;
    QList<Open> m_stack;
};

} // namespace

QString paragraph(const Inlines &inlines)
{
    if (isBlank(inlines))
        return {};
    QStringList lines = inlineMarkdown(inlines, false).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Blanks at either end of a line are not kept by a reader, and two before a line feed would
        // make it a hard break.
        qsizetype i = 0, end = line.size();
        while (i < end && isSpaceOrTab(line.at(i)))
            ++i;
        while (end > i && isSpaceOrTab(line.at(end - 1)))
            --end;
        line = escapeLineStart(line.mid(i, end - i));
        // A blank line would end the paragraph; a blank written as a reference keeps the line.
        if (std::all_of(line.begin(), line.end(), isSpaceOrTab))
            line = QStringLiteral("&#32;");
    }
    return lines.join(QLatin1Char('\n'));
}

QString inlineMarkdown(const Inlines &inlines, bool inTable)
{
    return InlineWriter(inTable).write(inlines);
}

Inlines normalize(const Inlines &inlines)
{
    Inlines out;
    out.reserve(inlines.size());
    for (const Inline &element : inlines) {
        if (const auto *text = std::get_if<Inline::Text>(&element.value)) {
            if (text->string.isEmpty())
                continue;
            if (!out.isEmpty()) {
                if (auto *last = std::get_if<Inline::Text>(&out.last().value); last && last->marks == text->marks) {
                    last->string += text->string;
                    continue;
                }
            }
        }
        out.append(element);
    }
    while (!out.isEmpty() && std::holds_alternative<Inline::HardBreak>(out.last().value))
        out.removeLast();
    while (!out.isEmpty() && std::holds_alternative<Inline::HardBreak>(out.first().value))
        out.removeFirst();
    return out;
}

bool isBlank(const Inlines &inlines)
{
    return std::all_of(inlines.begin(), inlines.end(), [](const Inline &element) {
        if (std::holds_alternative<Inline::HardBreak>(element.value))
            return true;
        if (const auto *text = std::get_if<Inline::Text>(&element.value))
            return isBlankText(text->string);
        return false;
    });
}

QString escapeInline(const QString &text, bool inTable)
{
    return escapeText(text, inTable, false, false);
}

namespace {

QString escapeText(const QString &text, bool inTable, bool encodeFirst, bool encodeLast)
{
    // Named references run to 31 letters, numeric ones to seven digits.
    static const QRegularExpression reference(QStringLiteral("^&(#\\d{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    const QList<uint> cps = text.toUcs4();
    const qsizetype n = cps.size();
    auto encoded = [&](qsizetype k) { return (k == 0 && encodeFirst) || (k == n - 1 && encodeLast); };
    // A neighbour written as a reference counts as punctuation; beyond the text's edges is unknown, so it
    // counts as neither a blank nor a letter.
    auto letterOrDigit = [&](qsizetype k) {
        return k >= 0 && k < n && !encoded(k) && QChar::isLetterOrNumber(char32_t(cps.at(k)));
    };
    auto blank = [&](qsizetype k) { return k >= 0 && k < n && !encoded(k) && QChar::isSpace(char32_t(cps.at(k))); };
    auto isAsciiLetter = [](uint c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };

    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < n; ++i) {
        const uint c = cps.at(i);
        if (encoded(i)) {
            out += characterReference(c);
            continue;
        }
        const uint prev = i > 0 ? cps.at(i - 1) : 0;
        const uint next = i + 1 < n ? cps.at(i + 1) : 0;
        bool escape = false;
        switch (c) {
        case '\\': case '*': case '[': case ']': case '`':
            escape = true;
            break;
        case '_':
            escape = !(letterOrDigit(i - 1) && letterOrDigit(i + 1));
            break;
        case '<':
            escape = i + 1 < n && (isAsciiLetter(next) || next == '/' || next == '!' || next == '?');
            break;
        case '~':
            // GFM strikes through between single tildes too ("a~b c~d"), so a tilde stays bare only
            // where it cannot open or close anything: blanks on both sides.
            escape = next == c || prev == c || !(blank(i - 1) && blank(i + 1));
            break;
        case '=':
            escape = next == c || prev == c;
            break;
        case '&': {
            QString window;
            for (qsizetype k = i; k < n && k < i + 40; ++k)
                window += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cps.at(k)), 1);
            escape = reference.match(window).hasMatch();
            break;
        }
        case '|':
            escape = inTable;
            break;
        default:
            break;
        }
        if (escape)
            out += QLatin1Char('\\');
        out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cps.at(i)), 1);
    }
    return out;
}

} // namespace

QString escapeLineStart(const QString &line)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}(\\s|$)"));
    static const QRegularExpression bullet(QStringLiteral("^[-+](\\s|$)"));
    static const QRegularExpression ordered(QStringLiteral("^(\\d+)[.)](\\s|$)"));
    // A run of "-" (or a single "=") alone on a line underlines the line above as a heading, not
    // only the three-character rule; every such line is escaped.
    static const QRegularExpression rule(QStringLiteral("^(-{2,}|_{3,})\\s*$"));
    static const QRegularExpression setext(QStringLiteral("^=+\\s*$"));

    if (heading.match(line).hasMatch() || line.startsWith(QLatin1Char('>')))
        return QLatin1Char('\\') + line;
    if (bullet.match(line).hasMatch())
        return QLatin1Char('\\') + line;
    if (const QRegularExpressionMatch m = ordered.match(line); m.hasMatch()) {
        QString out = line;
        out.insert(m.capturedEnd(1), QLatin1Char('\\'));
        return out;
    }
    if (rule.match(line).hasMatch())
        return QLatin1Char('\\') + line;
    if (setext.match(line).hasMatch())
        return QString(line).replace(QLatin1Char('='), QLatin1String("\\="));
    if (line.startsWith(QLatin1String("~~~")))
        return QLatin1Char('\\') + line;
    if (line.startsWith(QLatin1String("```"))) {
        // A backtick fence cannot carry a backtick after its run, so a line that has one is a code
        // span the writer opened, not a fence; a backslash there would break the span instead.
        qsizetype run = 0;
        while (run < line.size() && line.at(run) == QLatin1Char('`'))
            ++run;
        if (!line.mid(run).contains(QLatin1Char('`')))
            return QLatin1Char('\\') + line;
    }
    return line;
}

QString codeFence(const QString &text)
{
    qsizetype longest = 0, run = 0;
    for (QChar c : text) {
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(longest + 1, QLatin1Char('`'));
}

QString image(const QString &src, const QString &alt, const std::optional<QString> &title)
{
    // The description is read as inline Markdown: beyond backslashes and brackets, a backtick or
    // star in it would open a span that runs on past the image, so it is escaped like any text.
    // "![^" reads as "!" and a footnote-style link, not as an image.
    QString a = escapeInline(alt, false);
    if (a.startsWith(QLatin1Char('^')))
        a.prepend(QLatin1Char('\\'));
    return QLatin1String("![") + a + QLatin1String("](") + escapedHref(src) + titlePart(title) + QLatin1Char(')');
}

} // namespace MD
