#include "Advice/IcuRegex.h"

#include "Advice/AdviceLog.h"

#include <QHash>

#include <algorithm>
#include <utility>

#include <unicode/uregex.h>

namespace IcuRegex {
namespace {

// ICU counts a search's work (all the matches of one call) in ticks of ten thousand engine steps, about a
// tenth to half a millisecond each. A thousand ticks let the costliest pattern here run over two megabytes
// of page, while one driven to backtrack over a long line stops there instead of running for minutes.
// Steps, unlike a clock, give the same answer on a busy machine.
constexpr int32_t searchTicks = 1000;
// The backtracking stack a search may grow, in bytes (ICU's own default is 8 MB per search).
constexpr int32_t stackLimit = 4 * 1024 * 1024;
// Patterns built from words (the rules' lists, the placeholders) are a few hundred at most; a thread that
// somehow meets more starts its cache over rather than growing without end.
constexpr qsizetype cacheLimit = 1024;

// The rule call's budget on this thread (see Budget).
struct ThreadBudget {
    int depth = 0;
    int32_t ticksLeft = 0;
    bool told = false;
};
thread_local ThreadBudget threadBudget;

// ICU calls this once per tick of every search on this thread.
UBool U_CALLCONV countTick(const void *, int32_t)
{
    if (threadBudget.depth == 0)
        return true;
    return --threadBudget.ticksLeft > 0;
}

class Compiled {
public:
    ~Compiled() { clear(); }

    // The thread's compiled pattern, or null for one that does not compile.
    URegularExpression *get(const QString &pattern)
    {
        const auto it = m_patterns.constFind(pattern);
        if (it != m_patterns.constEnd())
            return it.value();
        if (m_patterns.size() >= cacheLimit)
            clear();
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        URegularExpression *re = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()),
                                             0, &where, &status);
        if (U_FAILURE(status)) {
            qCWarning(lcAdvice) << "A rule's pattern does not compile:" << pattern << u_errorName(status) << "at offset"
                                << where.offset;
            if (re)
                uregex_close(re);
            re = nullptr;
        } else {
            uregex_setStackLimit(re, stackLimit, &status);
            uregex_setMatchCallback(re, countTick, nullptr, &status);
        }
        m_patterns.insert(pattern, re);
        return re;
    }

private:
    void clear()
    {
        for (URegularExpression *re : std::as_const(m_patterns))
            if (re)
                uregex_close(re);
        m_patterns.clear();
    }

    QHash<QString, URegularExpression *> m_patterns;
};

URegularExpression *compiled(const QString &pattern)
{
    thread_local Compiled cache;
    return cache.get(pattern);
}

// Runs the search over the text, calling `found` with each match until it returns false. The text must
// outlive the call; ICU reads it in place.
template <typename Found>
void search(const QString &text, const QString &pattern, Found &&found)
{
    URegularExpression *re = compiled(pattern);
    if (!re)
        return;
    int32_t ticks = searchTicks;
    if (threadBudget.depth > 0) {
        if (threadBudget.ticksLeft <= 0) {
            if (!std::exchange(threadBudget.told, true))
                qCWarning(lcAdvice) << "A rule used up its search budget; its further searches find nothing";
            return;
        }
        ticks = std::min(ticks, threadBudget.ticksLeft);
    }
    UErrorCode status = U_ZERO_ERROR;
    uregex_setTimeLimit(re, ticks, &status);
    // ICU wants a non-null buffer even for the empty text.
    static const UChar empty = 0;
    uregex_setText(re, text.isEmpty() ? &empty : reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()),
                   &status);
    while (U_SUCCESS(status) && uregex_findNext(re, &status)) {
        if (U_FAILURE(status) || !found(re))
            break;
    }
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW || status == U_REGEX_STOPPED_BY_CALLER)
        qCWarning(lcAdvice) << "A rule's search stopped at its limit over" << text.size() << "characters:" << pattern;
    // Nothing keeps pointing into the caller's text.
    status = U_ZERO_ERROR;
    uregex_setText(re, &empty, 0, &status);
}

Match matchOf(URegularExpression *re, const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groups = uregex_groupCount(re, &status);
    Match m;
    m.groups.reserve(groups + 1);
    m.starts.reserve(groups + 1);
    m.ends.reserve(groups + 1);
    for (int32_t g = 0; g <= groups; ++g) {
        const int32_t start = uregex_start(re, g, &status);
        const int32_t end = uregex_end(re, g, &status);
        if (U_FAILURE(status) || start < 0) {
            m.groups.append(QString());
            m.starts.append(-1);
            m.ends.append(-1);
            status = U_ZERO_ERROR;
        } else {
            m.groups.append(text.mid(start, end - start));
            m.starts.append(start);
            m.ends.append(end);
        }
    }
    return m;
}

} // namespace

Budget::Budget(int32_t ticks)
{
    if (threadBudget.depth++ == 0) {
        threadBudget.ticksLeft = ticks;
        threadBudget.told = false;
    }
}

Budget::~Budget() { --threadBudget.depth; }

QList<QStringList> matches(const QString &text, const QString &pattern)
{
    QList<QStringList> out;
    search(text, pattern, [&](URegularExpression *re) {
        out.append(matchOf(re, text).groups);
        return true;
    });
    return out;
}

QList<Match> matchesWithOffsets(const QString &text, const QString &pattern)
{
    QList<Match> out;
    search(text, pattern, [&](URegularExpression *re) {
        out.append(matchOf(re, text));
        return true;
    });
    return out;
}

std::optional<Match> first(const QString &text, const QString &pattern)
{
    std::optional<Match> out;
    search(text, pattern, [&](URegularExpression *re) {
        out = matchOf(re, text);
        return false;
    });
    return out;
}

bool contains(const QString &text, const QString &pattern)
{
    bool found = false;
    search(text, pattern, [&](URegularExpression *) {
        found = true;
        return false;
    });
    return found;
}

qsizetype count(const QString &text, const QString &pattern)
{
    qsizetype n = 0;
    search(text, pattern, [&](URegularExpression *) {
        ++n;
        return true;
    });
    return n;
}

QString replaced(const QString &text, const QString &pattern, const std::function<QString(const QStringList &)> &transform)
{
    const QList<Match> found = matchesWithOffsets(text, pattern);
    if (found.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (const Match &m : found) {
        out += QStringView(text).mid(at, m.starts[0] - at);
        out += transform(m.groups);
        at = m.ends[0];
    }
    out += QStringView(text).mid(at);
    return out;
}

QString removed(const QString &text, const QString &pattern)
{
    return replaced(text, pattern, [](const QStringList &) { return QString(); });
}

QString escaped(const QString &literal)
{
    QString out;
    out.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        const char16_t u = c.unicode();
        const bool plain = u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           u == ' ';
        // ICU takes any other ASCII character after a backslash as itself.
        if (!plain && u >= 0x21)
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString standingAlone(const QString &phrase)
{
    return QStringLiteral("(?<![a-z0-9])") + escaped(phrase) + QStringLiteral("(?![a-z0-9])");
}

} // namespace IcuRegex
