#include "AI/Recording/RecordingController.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Length as a reader counts it: a combining mark belongs to the letter before it.
qsizetype readerLength(const QString &word)
{
    qsizetype n = 0;
    for (const char32_t c : word.toUcs4())
        n += isMark(c) ? 0 : 1;
    return n;
}

// A line's end, or its start when it has none.
double endOf(const SpokenLine &line) { return line.end.value_or(line.at); }

// Two spans overlap once each is widened by 1 s before and 2 s after.
bool spansMeet(const SpokenLine &a, const SpokenLine &b) { return a.at - 1 <= endOf(b) + 2 && b.at - 1 <= endOf(a) + 2; }

struct CallLine {
    double at = 0;
    double end = 0;
    const SpokenLine *line = nullptr;
    QSet<QString> words;
};

// The call lines in telling order, with the running latest end, so that a microphone line finds the call
// lines of its windows by binary search instead of looking at every one.
class CallIndex {
public:
    explicit CallIndex(const QVector<SpokenLine> &lines)
    {
        for (const SpokenLine &line : lines)
            if (line.speaker == SpokenLine::Speaker::them) {
                const QStringList words = RecordingController::words(line.text);
                m_calls.append({line.at, endOf(line), &line, QSet<QString>(words.begin(), words.end())});
            }
        std::stable_sort(m_calls.begin(), m_calls.end(), [](const CallLine &a, const CallLine &b) { return a.at < b.at; });
        m_latestEnd.reserve(m_calls.size());
        double latest = -std::numeric_limits<double>::infinity();
        for (const CallLine &call : std::as_const(m_calls))
            m_latestEnd.append(latest = std::max(latest, call.end));
    }

    bool isEmpty() const { return m_calls.isEmpty(); }

    // Whether the microphone line `line`, of words `words`, repeats the call.
    bool echoes(const SpokenLine &line, const QStringList &words) const
    {
        if (words.size() < 3)
            return false;
        const double at = line.at;

        // Near: call lines starting from 15 s before to 8 s after the line.
        QVector<const CallLine *> near;
        for (qsizetype i = firstFrom(at - 15); i < m_calls.size() && m_calls.at(i).at <= at + 8; ++i)
            if (m_calls.at(i).at >= at - 15)
                near.append(&m_calls.at(i));
        auto nearHolds = [&](const QString &word) {
            return std::any_of(near.begin(), near.end(), [&](const CallLine *call) { return call->words.contains(word); });
        };
        if (std::none_of(near.begin(), near.end(), [](const CallLine *call) { return !call->words.isEmpty(); }))
            return false;

        // Overlap: call lines starting within 5 s either way, or whose widened span meets the line's. Only those
        // whose latest end so far reaches back to the line can meet it, and none starting after its end.
        const double lineEnd = endOf(line);
        const double reachBack = at - 3 - 1; // a second more than the rule's reach, for rounding
        const auto reaching = std::lower_bound(m_latestEnd.begin(), m_latestEnd.end(), reachBack);
        qsizetype from = std::min<qsizetype>(reaching - m_latestEnd.begin(), firstFrom(at - 5 - 1));
        QVector<const CallLine *> overlap;
        for (qsizetype i = from; i < m_calls.size() && m_calls.at(i).at <= std::max(lineEnd + 3, at + 5) + 1; ++i) {
            const CallLine &call = m_calls.at(i);
            if (std::abs(call.at - at) <= 5 || spansMeet(line, *call.line))
                overlap.append(&call);
        }

        const QSet<QString> &common = RecordingController::commonWords();
        QSet<QString> shared;
        bool longShared = false;
        for (const QString &word : words) {
            const qsizetype length = readerLength(word);
            if (length < 4 || common.contains(word) || shared.contains(word))
                continue;
            if (std::any_of(overlap.begin(), overlap.end(), [&](const CallLine *call) { return call->words.contains(word); })) {
                shared.insert(word);
                longShared = longShared || length >= 5;
            }
        }
        if (words.size() >= 5 && longShared)
            return true;
        const qsizetype found = std::count_if(words.begin(), words.end(), nearHolds);
        // 60 % or more, counted in whole numbers so that exactly three words in five is enough.
        if (found * 5 >= words.size() * 3)
            return true;
        return shared.size() >= 3;
    }

private:
    // The first call line starting at or after `at`.
    qsizetype firstFrom(double at) const
    {
        return std::lower_bound(m_calls.begin(), m_calls.end(), at, [](const CallLine &call, double t) { return call.at < t; }) -
               m_calls.begin();
    }

    QVector<CallLine> m_calls;
    QVector<double> m_latestEnd;
};

} // namespace

const QSet<QString> &RecordingController::commonWords()
{
    static const QSet<QString> words{
        u"that"_qs,  u"this"_qs,    u"with"_qs,   u"have"_qs,    u"will"_qs,    u"your"_qs,  u"they"_qs,  u"them"_qs,
        u"from"_qs,  u"what"_qs,    u"just"_qs,   u"about"_qs,   u"there"_qs,   u"their"_qs, u"then"_qs,  u"than"_qs,
        u"been"_qs,  u"were"_qs,    u"when"_qs,   u"would"_qs,   u"could"_qs,   u"should"_qs, u"which"_qs, u"into"_qs,
        u"some"_qs,  u"also"_qs,    u"like"_qs,   u"know"_qs,    u"yeah"_qs,    u"okay"_qs,  u"well"_qs,  u"here"_qs,
        u"more"_qs,  u"very"_qs,    u"want"_qs,   u"think"_qs,   u"going"_qs,   u"really"_qs, u"right"_qs, u"these"_qs,
        u"those"_qs, u"does"_qs,    u"doing"_qs,  u"because"_qs, u"where"_qs,   u"while"_qs, u"only"_qs,  u"over"_qs,
        u"back"_qs,  u"sure"_qs,    u"thanks"_qs, u"thank"_qs};
    return words;
}

QStringList RecordingController::words(const QString &text)
{
    QStringList out;
    const QString lower = text.toLower();
    qsizetype start = -1;
    qsizetype letters = 0;
    auto close = [&](qsizetype end) {
        if (start >= 0 && letters >= 3)
            out.append(lower.mid(start, end - start));
        start = -1;
        letters = 0;
    };
    for (qsizetype i = 0; i < lower.size();) {
        char32_t c = lower.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1));
            width = 2;
        }
        if (QChar::isLetterOrNumber(c)) {
            if (start < 0)
                start = i;
            ++letters;
        } else if (!(start >= 0 && isMark(c))) {
            close(i);
        }
        i += width;
    }
    close(lower.size());
    return out;
}

QVector<SpokenLine> RecordingController::withoutEcho(const QVector<SpokenLine> &lines)
{
    const CallIndex calls(lines);
    if (calls.isEmpty())
        return lines;
    QVector<SpokenLine> kept;
    kept.reserve(lines.size());
    for (const SpokenLine &line : lines)
        if (line.speaker == SpokenLine::Speaker::them || !calls.echoes(line, words(line.text)))
            kept.append(line);
    return kept;
}

bool RecordingController::showsWhileHeard(const SpokenLine &phrase, const QVector<SpokenLine> &them)
{
    // Only call lines that meet the phrase, or fall in one of echo removal's windows, can change the answer; the
    // rest of a long meeting is passed over without splitting its words.
    QVector<SpokenLine> overlapping;
    QVector<SpokenLine> windows;
    const double phraseEnd = endOf(phrase);
    for (const SpokenLine &line : them) {
        if (line.speaker != SpokenLine::Speaker::them)
            continue;
        if (spansMeet(phrase, line))
            overlapping.append(line);
        if (spansMeet(phrase, line) || (line.at >= phrase.at - 16 && line.at <= std::max(phraseEnd, phrase.at) + 9))
            windows.append(line);
    }
    const QStringList phraseWords = words(phrase.text);
    if (phraseWords.size() < 3)
        return overlapping.isEmpty();
    QSet<QString> callWords;
    for (const SpokenLine &line : std::as_const(overlapping))
        for (const QString &word : words(line.text))
            callWords.insert(word);
    const QSet<QString> &common = commonWords();
    for (const QString &word : phraseWords)
        if (readerLength(word) >= 4 && !common.contains(word) && callWords.contains(word))
            return false;
    const CallIndex calls(windows);
    return calls.isEmpty() || !calls.echoes(phrase, phraseWords);
}
