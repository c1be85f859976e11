#include "Advice/AdviceRules.h"

#include "Advice/IcuRegex.h"
#include "Advice/NoteTypeRules.h"
#include "Advice/TextUnits.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

namespace {

const QString nextStepsLabel = QStringLiteral(R"(^(?i:next steps?|todo|to do|action|actions)\s*:\s*)");
const QString taskStart = QStringLiteral(
    R"(^(?:[A-Z][a-z]+ (?:to|will) )?(?i:add|schedule|follow up|follow-up|send|set up|setup|demo|book|share|invite|confirm|prepare|draft)\b)");
const QString ownerStart = QStringLiteral(R"(^([A-Z][a-z]+(?: [A-Z][a-z]+)?) (?:to|will)\b)");
// The last name is read ahead and not consumed, so that "Anna Maria Lopez" gives both pairs.
const QString namePair = QStringLiteral(R"(\b([A-Z][a-z]+) (?=([A-Z][a-z]+)\b))");
const QString duePreposition = QStringLiteral(R"(^(?i:on|at|by)\s+)");

const QSet<QString> &dateWords()
{
    static const QSet<QString> words{
        u"monday"_qs,  u"tuesday"_qs,  u"wednesday"_qs, u"thursday"_qs, u"friday"_qs,   u"saturday"_qs, u"sunday"_qs,
        u"today"_qs,   u"tomorrow"_qs, u"yesterday"_qs, u"january"_qs,  u"february"_qs, u"march"_qs,    u"april"_qs,
        u"may"_qs,     u"june"_qs,     u"july"_qs,      u"august"_qs,   u"september"_qs, u"october"_qs, u"november"_qs,
        u"december"_qs, u"jan"_qs,     u"feb"_qs,       u"mar"_qs,      u"apr"_qs,      u"jun"_qs,      u"jul"_qs,
        u"aug"_qs,     u"sep"_qs,      u"sept"_qs,      u"oct"_qs,      u"nov"_qs,      u"dec"_qs,      u"week"_qs,
        u"month"_qs,   u"quarter"_qs,  u"q1"_qs,        u"q2"_qs,       u"q3"_qs,       u"q4"_qs};
    return words;
}

QString quoteTrimmed(const QString &quote)
{
    return TextUnits::trimmed(quote, [](char32_t c) {
        return TextUnits::isWhitespaceOrLineBreak(c) || c == u'"' || c == u'\u201C' || c == u'\u201D';
    });
}

QSet<QString> intersected(QSet<QString> a, const QSet<QString> &b) { return a.intersect(b); }

// Four UTF-16 units of a text as one number.
quint64 gramAt(const QString &text, qsizetype at)
{
    const QChar *c = text.constData() + at;
    return quint64(c[0].unicode()) | quint64(c[1].unicode()) << 16 | quint64(c[2].unicode()) << 32 | quint64(c[3].unicode()) << 48;
}

} // namespace

const QSet<QString> &AdviceRules::stopWords()
{
    static const QSet<QString> words{
        u"this"_qs,    u"that"_qs,    u"with"_qs,   u"from"_qs,   u"they"_qs,     u"them"_qs,      u"their"_qs,
        u"there"_qs,   u"then"_qs,    u"than"_qs,   u"have"_qs,   u"has"_qs,      u"had"_qs,       u"will"_qs,
        u"would"_qs,   u"should"_qs,  u"could"_qs,  u"about"_qs,  u"what"_qs,     u"when"_qs,      u"where"_qs,
        u"which"_qs,   u"who"_qs,     u"whom"_qs,   u"were"_qs,   u"been"_qs,     u"being"_qs,     u"into"_qs,
        u"onto"_qs,    u"over"_qs,    u"under"_qs,  u"also"_qs,   u"just"_qs,     u"more"_qs,      u"most"_qs,
        u"some"_qs,    u"such"_qs,    u"only"_qs,   u"very"_qs,   u"much"_qs,     u"many"_qs,      u"each"_qs,
        u"every"_qs,   u"other"_qs,   u"another"_qs, u"same"_qs,  u"your"_qs,     u"yours"_qs,     u"ours"_qs,
        u"ourselves"_qs, u"here"_qs,  u"these"_qs,  u"those"_qs,  u"after"_qs,    u"before"_qs,    u"because"_qs,
        u"while"_qs,   u"again"_qs,   u"still"_qs,  u"want"_qs,   u"wants"_qs,    u"need"_qs,      u"needs"_qs,
        u"like"_qs,    u"make"_qs,    u"made"_qs,   u"call"_qs,   u"calls"_qs,    u"note"_qs,      u"notes"_qs,
        u"meeting"_qs, u"week"_qs,    u"weeks"_qs,  u"today"_qs,  u"tomorrow"_qs, u"next"_qs,      u"last"_qs,
        u"done"_qs,    u"good"_qs,    u"great"_qs,  u"okay"_qs,   u"yeah"_qs,     u"thing"_qs,     u"things"_qs,
        u"said"_qs,    u"says"_qs,    u"asked"_qs,  u"going"_qs,  u"know"_qs,     u"think"_qs,     u"team"_qs,
        u"teams"_qs,   u"time"_qs,    u"able"_qs,   u"sure"_qs,   u"maybe"_qs,    u"does"_qs,      u"doing"_qs,
        u"wanted"_qs};
    return words;
}

const QSet<QString> &AdviceRules::notNameWords()
{
    static const QSet<QString> words = [] {
        // The month list here has no "may": it is a first name as often as a month.
        QSet<QString> out{
            u"met"_qs,        u"spoke"_qs,       u"talked"_qs,      u"emailed"_qs,     u"sent"_qs,      u"asked"_qs,
            u"dear"_qs,       u"hi"_qs,          u"hello"_qs,       u"thanks"_qs,      u"with"_qs,      u"from"_qs,
            u"attendees"_qs,  u"attendee"_qs,    u"cadence"_qs,     u"end"_qs,         u"ask"_qs,       u"call"_qs,
            u"email"_qs,      u"send"_qs,        u"tell"_qs,        u"meet"_qs,        u"check"_qs,     u"invite"_qs,
            u"remind"_qs,     u"ping"_qs,        u"loop"_qs,        u"introduce"_qs,   u"thank"_qs,     u"per"_qs,
            u"cc"_qs,         u"add"_qs,         u"schedule"_qs,    u"follow"_qs,      u"set"_qs,       u"demo"_qs,
            u"book"_qs,       u"share"_qs,       u"confirm"_qs,     u"prepare"_qs,     u"draft"_qs,     u"review"_qs,
            u"physical"_qs,   u"security"_qs,    u"information"_qs, u"cyber"_qs,       u"threat"_qs,    u"intel"_qs,
            u"intelligence"_qs, u"operations"_qs, u"finance"_qs,    u"legal"_qs,       u"procurement"_qs, u"engineering"_qs,
            u"marketing"_qs,  u"support"_qs,     u"platform"_qs,    u"cloud"_qs,       u"data"_qs,      u"network"_qs,
            u"identity"_qs,   u"risk"_qs,        u"compliance"_qs,  u"audit"_qs,       u"it"_qs,        u"hr"_qs,
            u"customer"_qs,   u"success"_qs,     u"january"_qs,     u"february"_qs,    u"march"_qs,     u"april"_qs,
            u"june"_qs,       u"july"_qs,        u"august"_qs,      u"september"_qs,   u"sept"_qs,      u"october"_qs,
            u"november"_qs,   u"december"_qs,    u"monday"_qs,      u"tuesday"_qs,     u"wednesday"_qs, u"thursday"_qs,
            u"friday"_qs,     u"saturday"_qs,    u"sunday"_qs};
        return out.unite(NoteTypeRules::notNames());
    }();
    return words;
}

const QSet<QString> &AdviceRules::placeholders()
{
    static const QSet<QString> values{
        u"null"_qs,           u"nil"_qs,           u"none"_qs,          u"n/a"_qs,               u"na"_qs,
        u"unknown"_qs,        u"unassigned"_qs,    u"no owner"_qs,      u"no date"_qs,           u"not specified"_qs,
        u"unspecified"_qs,    u"-"_qs,             u"\u2014"_qs,        u"\u2013"_qs,            u"?"_qs,
        u"??"_qs,             u"tbd"_qs,           u"tbd?"_qs,          u"tba"_qs,               u"tbc"_qs,
        u"to be determined"_qs, u"to be decided"_qs, u"to be confirmed"_qs, u"not set"_qs,         u"not given"_qs,
        u"not mentioned"_qs,  u"none given"_qs,    u"undefined"_qs,     u"missing"_qs,           u"not assigned"_qs,
        u"not yet assigned"_qs, u"no owner assigned"_qs, u"unowned"_qs, u"no one"_qs,            u"no-one"_qs,
        u"nobody"_qs,         u"pending"_qs,       u"no due date"_qs,   u"no deadline"_qs,       u"not provided"_qs,
        u"not stated"_qs,     u"not available"_qs, u"not applicable"_qs, u"none yet"_qs,         u"n.a."_qs,
        u"n.a"_qs,            QString()};
    return values;
}

const QString &AdviceRules::datePattern()
{
    static const QString pattern = QStringLiteral(
        R"((?i)\b(\d{1,2}/\d{1,2}(/\d{2,4})?|\d{4}-\d{2}-\d{2}|(mon|tues|wednes|thurs|fri|satur|sun)day|(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.? \d{1,2}|\d{1,2} (jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*|eod|eow|next week|this week|q[1-4])\b)");
    return pattern;
}

QString AdviceRules::normalized(const QString &text)
{
    // Lower-casing can only turn a character outside ASCII into a to z (the Kelvin sign into "k"), so plain
    // ASCII text is lower-cased on the way.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    const QString lowered = ascii ? text : TextUnits::lower(text);
    QString out(lowered.size(), Qt::Uninitialized);
    QChar *write = out.data();
    bool gap = false;
    for (const QChar c : lowered) {
        char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            u |= 0x20;
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            if (gap && write != out.data())
                *write++ = u' ';
            *write++ = QChar(u);
            gap = false;
        } else {
            gap = true;
        }
    }
    out.truncate(write - out.data());
    return out;
}

QSet<QString> AdviceRules::words(const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // Most pages are plain ASCII: cut and lower-case in one pass, without the general path's copies.
        QSet<QString> out;
        QString word;
        bool letter = false;
        const auto take = [&] {
            if (word.size() >= 4 && letter && !stopWords().contains(word))
                out.insert(word);
            word.clear();
            letter = false;
        };
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') {
                word += QChar(u | 0x20);
                letter = true;
            } else if (u >= '0' && u <= '9') {
                word += c;
            } else if (!word.isEmpty()) {
                take();
            }
        }
        take();
        return out;
    }
    const QString lowered = TextUnits::lower(text);
    QSet<QString> out;
    for (const TextUnits::Word &w : TextUnits::words(lowered)) {
        if (w.length < 4 || !w.hasLetter)
            continue;
        QString word = lowered.mid(w.start, w.end - w.start);
        if (!stopWords().contains(word))
            out.insert(std::move(word));
    }
    return out;
}

QStringList AdviceRules::lines(const QString &text)
{
    QStringList out;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        QString trimmed = TextUnits::trimWhitespace(line);
        if (!trimmed.isEmpty())
            out.append(std::move(trimmed));
    }
    return out;
}

// Read as the line-marker pattern reads it, without a search: pages are read line by line, many times.
QString AdviceRules::plain(const QString &line)
{
    const QStringView text(line);
    qsizetype at = 0;
    if (text.startsWith(u'#')) {
        while (at < text.size() && text[at] == u'#')
            ++at;
    } else if (text.size() >= 5 && text.startsWith(u"- [") && (text[3] == u' ' || text[3] == u'x' || text[3] == u'X') &&
               text[4] == u']') {
        at = 5;
    } else if (text.startsWith(u'-') || text.startsWith(u'*') || text.startsWith(u'\u2022') || text.startsWith(u'+')) {
        at = 1;
    } else if (const qsizetype digits = TextUnits::skipDecimalDigits(text, 0);
               digits > 0 && digits < text.size() && (text[digits] == u'.' || text[digits] == u')')) {
        at = digits + 1;
    }
    if (at > 0)
        at = TextUnits::skipPatternSpaces(text, at);
    return TextUnits::trimWhitespace(text.mid(at));
}

AdviceRules::PageLines::PageLines(const QString &body) : m_lines(AdviceRules::lines(body))
{
    m_normalized.reserve(m_lines.size());
    for (const QString &line : std::as_const(m_lines))
        m_normalized.append(normalized(line));
    m_normalizedPlain.resize(m_lines.size());
}

const QString &AdviceRules::PageLines::normalizedPlain(qsizetype i) const
{
    if (!m_normalizedPlain[i]) {
        const QString bare = plain(m_lines[i]);
        m_normalizedPlain[i] = TextUnits::length(bare) > 11 ? normalized(bare) : QString();
    }
    return *m_normalizedPlain[i];
}

std::pair<qsizetype, qsizetype> AdviceRules::PageLines::mostInCommon(const QSet<QString> &wanted) const
{
    if (!m_linesOfWord) {
        m_linesOfWord.emplace();
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            for (const QString &word : words(m_lines[i]))
                (*m_linesOfWord)[word].append(i);
    }
    std::vector<qsizetype> scores(size_t(m_lines.size()), 0);
    for (const QString &word : wanted)
        for (const qsizetype i : m_linesOfWord->value(word))
            ++scores[size_t(i)];
    const auto best = std::max_element(scores.cbegin(), scores.cend());
    if (best == scores.cend() || *best == 0)
        return {-1, 0};
    return {qsizetype(best - scores.cbegin()), *best};
}

std::optional<QString> AdviceRules::PageLines::source(const QString &text, const std::optional<QString> &quote) const
{
    const IcuRegex::Budget budget;
    if (m_lines.isEmpty())
        return std::nullopt;
    if (quote) {
        const QString q = quoteTrimmed(*quote);
        // A quote of punctuation alone names no line: every line would hold its empty normal form.
        const QString wanted = TextUnits::length(q) >= 3 ? normalized(q) : QString();
        if (!wanted.isEmpty()) {
            for (qsizetype i = 0; i < m_lines.size(); ++i)
                if (m_normalized[i].contains(wanted))
                    return m_lines[i];
            // The AI quoted more than one line: the first long line it holds. A line held by the quote has its
            // first and last four characters among the quote's, a cheaper test to pass first.
            QSet<quint64> grams;
            for (qsizetype at = 0; at + 4 <= wanted.size(); ++at)
                grams.insert(gramAt(wanted, at));
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                const QString &line = normalizedPlain(i);
                if (line.isEmpty() || line.size() > wanted.size())
                    continue;
                if (line.size() >= 4 && (!grams.contains(gramAt(line, 0)) || !grams.contains(gramAt(line, line.size() - 4))))
                    continue;
                if (wanted.contains(line))
                    return m_lines[i];
            }
        }
    }
    const QSet<QString> wanted = words(text + u' ' + quote.value_or(QString()));
    if (wanted.isEmpty())
        return std::nullopt;
    const auto [best, bestScore] = mostInCommon(wanted);
    const qsizetype needed = wanted.size() > 3 ? 2 : 1;
    return best >= 0 && bestScore >= needed ? std::optional(m_lines[best]) : std::nullopt;
}

std::optional<QString> AdviceRules::source(const QString &text, const std::optional<QString> &quote, const QString &body)
{
    return PageLines(body).source(text, quote);
}

QStringList AdviceRules::taskLines(const QString &body)
{
    const IcuRegex::Budget budget;
    QStringList out;
    for (const QString &line : lines(body)) {
        if (line.startsWith(u'#') || line.endsWith(u'?'))
            continue;
        if (line.startsWith(u"- [ ]") || IcuRegex::contains(IcuRegex::removed(plain(line), nextStepsLabel), taskStart))
            out.append(line);
    }
    return out;
}

QString AdviceRules::taskText(const QString &line)
{
    return IcuRegex::removed(plain(line), nextStepsLabel);
}

std::optional<QString> AdviceRules::owner(const QString &line)
{
    const IcuRegex::Budget budget;
    const QString task = taskText(line);
    if (const std::optional<IcuRegex::Match> m = IcuRegex::first(task, ownerStart)) {
        const QString name = m->groups[1];
        if (!notNameWords().contains(TextUnits::lower(name.section(u' ', 0, 0))))
            return name;
    }
    const QStringList named = people(line);
    return named.isEmpty() ? std::nullopt : std::optional(named.first());
}

std::optional<QString> AdviceRules::ownerName(const std::optional<QString> &value, const std::optional<QString> &line)
{
    const std::optional<QString> v = field(value);
    if (!v)
        return std::nullopt;
    qsizetype cut = v->size();
    for (const QChar stop : {u'(', u'\u2014', u'\u2013', u':'}) {
        const qsizetype at = v->indexOf(stop);
        if (at >= 0)
            cut = std::min(cut, at);
    }
    const QString name = TextUnits::trimWhitespace(QStringView(*v).left(cut));
    if (!name.isEmpty() && TextUnits::length(name) <= 40 && name.split(u' ').size() < 5)
        return name;
    return line ? owner(*line) : std::nullopt;
}

std::optional<QString> AdviceRules::dueAsWritten(const std::optional<QString> &value, const std::optional<QString> &line)
{
    const IcuRegex::Budget budget;
    std::optional<QString> due = field(value);
    if (!due || !line)
        return due;
    const QString written = normalized(*line);
    QString d = *due;
    const QList<QStringList> dates = IcuRegex::matches(d, datePattern());
    for (auto it = dates.crbegin(); it != dates.crend(); ++it) {
        const QString &date = it->first();
        if (!written.contains(normalized(date))) {
            const qsizetype at = d.indexOf(date);
            if (at >= 0)
                d.remove(at, date.size());
        }
    }
    d = TextUnits::trimmed(d, [](char32_t c) { return TextUnits::isWhitespace(c) || c == u',' || c == u';'; });
    return field(IcuRegex::removed(d, duePreposition));
}

QStringList AdviceRules::people(const QString &text)
{
    const IcuRegex::Budget budget;
    QStringList kept;
    for (const QString &line : text.split(u'\n'))
        if (!TextUnits::trimWhitespace(line).startsWith(u'#'))
            kept.append(line);
    QSet<QString> found;
    for (const QStringList &m : IcuRegex::matches(kept.join(u'\n'), namePair))
        if (!notNameWords().contains(m[1].toLower()) && !notNameWords().contains(m[2].toLower()))
            found.insert(m[1] + u' ' + m[2]);
    QStringList out(found.cbegin(), found.cend());
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<QString> AdviceRules::field(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString v = TextUnits::trimmed(*value, [](char32_t c) {
        return TextUnits::isWhitespaceOrLineBreak(c) || c == u'"' || c == u'\'';
    });
    while (v.size() >= 2 && v.startsWith(u'(') && v.endsWith(u')')) {
        const QStringView inner = QStringView(v).mid(1, v.size() - 2);
        if (inner.contains(u'(') || inner.contains(u')'))
            break;
        v = TextUnits::trimWhitespaceAndLineBreaks(inner);
    }
    if (placeholders().contains(TextUnits::lower(v)))
        return std::nullopt;
    return v;
}

QSet<QString> AdviceRules::stems(const QString &text)
{
    QSet<QString> out;
    for (const QString &word : words(text))
        out.insert(TextUnits::length(word) > 4 && word.endsWith(u's') ? word.chopped(1) : word);
    return out;
}

QSet<QString> AdviceRules::marks(const QString &text)
{
    const QList<TextUnits::Word> tokens = TextUnits::words(text);
    QSet<QString> out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const TextUnits::Word &t = tokens[i];
        const QString token = text.mid(t.start, t.end - t.start);
        const QString lowered = TextUnits::lower(token);
        const bool capital = u_isUUppercase(UChar32(t.first));
        bool mark = std::any_of(token.cbegin(), token.cend(), [](QChar c) { return c.isNumber(); });
        if (!mark)
            mark = i > 0 && capital;
        if (!mark && i == 0 && capital && tokens.size() >= 2) {
            const QString second = TextUnits::lower(text.mid(tokens[1].start, tokens[1].end - tokens[1].start));
            mark = second == u"to" || second == u"will";
        }
        if (!mark)
            mark = dateWords().contains(lowered);
        if (mark)
            out.insert(lowered);
    }
    return out;
}

bool AdviceRules::sameFinding(const QString &a, const QString &b)
{
    if (normalized(a) == normalized(b))
        return true;
    if (marks(a) != marks(b))
        return false;
    const QSet<QString> sa = stems(a), sb = stems(b);
    if (sa.isEmpty() || sb.isEmpty())
        return false;
    const double shared = double(intersected(sa, sb).size());
    return shared / double(std::min(sa.size(), sb.size())) >= 0.75 && shared / double(std::max(sa.size(), sb.size())) >= 0.6;
}

bool AdviceRules::alike(const QString &a, const QString &b)
{
    const QString na = normalized(a), nb = normalized(b);
    if (na == nb)
        return true;
    if (TextUnits::length(na) >= 5 && TextUnits::length(nb) >= 5 && (na.contains(nb) || nb.contains(na)))
        return true;
    static const QSet<QString> common{u"every"_qs, u"each"_qs, u"have"_qs, u"with"_qs};
    const QSet<QString> sa = stems(a) - common, sb = stems(b) - common;
    if (sa.isEmpty() || sb.isEmpty())
        return false;
    return double(intersected(sa, sb).size()) / double(std::min(sa.size(), sb.size())) >= 0.75;
}
