#include "AI/Recording/RecordingController.h"

#include <QHash>
#include <QVarLengthArray>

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
qsizetype readerLength(QStringView word)
{
    qsizetype n = 0;
    for (const QChar c : word)
        n += c.isLowSurrogate() || isMark(c.unicode()) ? 0 : 1;
    return n;
}

// A line's words, as views into its lower-cased text: echo removal looks words up by the thousand and makes no
// string of its own for any of them.
using WordViews = QVarLengthArray<QStringView, 32>;

WordViews wordViews(QStringView lower)
{
    WordViews out;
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

bool isCommon(QStringView word)
{
    static const QSet<QStringView> common = [] {
        QSet<QStringView> views;
        for (const QString &w : RecordingController::commonWords())
            views.insert(w);
        return views;
    }();
    return common.contains(word);
}

// A line's end, or its start when it has none.
double endOf(const SpokenLine &line) { return line.end.value_or(line.at); }

// Two spans overlap once each is widened by 1 s before and 2 s after.
bool spansMeet(const SpokenLine &a, const SpokenLine &b) { return a.at - 1 <= endOf(b) + 2 && b.at - 1 <= endOf(a) + 2; }

// The call lines in telling order, with the running latest end and, for every word, the places of the lines
// that say it: a microphone line finds the call lines of its windows, and the words they share with it, by
// binary search instead of looking at every call line.
class CallIndex {
public:
    explicit CallIndex(const QVector<SpokenLine> &lines)
    {
        for (const SpokenLine &line : lines)
            if (line.speaker == SpokenLine::Speaker::them)
                m_calls.append(&line);
        std::stable_sort(m_calls.begin(), m_calls.end(), [](const SpokenLine *a, const SpokenLine *b) { return a->at < b->at; });
        m_at.reserve(m_calls.size());
        m_latestEnd.reserve(m_calls.size());
        m_lower.reserve(m_calls.size());
        m_saying.reserve(m_calls.size() + 1);
        m_saying.append(0);
        m_places.reserve(m_calls.size() * 8);
        double latest = -std::numeric_limits<double>::infinity();
        for (qsizetype i = 0; i < m_calls.size(); ++i) {
            const SpokenLine &call = *m_calls.at(i);
            m_at.append(call.at);
            m_latestEnd.append(latest = std::max(latest, endOf(call)));
            m_lower.append(call.text.toLower());
            const WordViews words = wordViews(m_lower.last());
            m_saying.append(m_saying.last() + (words.isEmpty() ? 0 : 1));
            for (const QStringView word : words) {
                auto &places = m_places[word];
                if (places.isEmpty() || places.last() != i)
                    places.append(i);
            }
        }
    }

    bool isEmpty() const { return m_calls.isEmpty(); }

    // Whether the microphone line `line`, of words `words`, repeats the call.
    bool echoes(const SpokenLine &line, const WordViews &words) const
    {
        if (words.size() < 3)
            return false;
        const double at = line.at;

        // Near: call lines starting from 15 s before to 8 s after the line; without a word among them it stays.
        const qsizetype nearFrom = std::lower_bound(m_at.begin(), m_at.end(), at - 15) - m_at.begin();
        const qsizetype nearTo = std::upper_bound(m_at.begin(), m_at.end(), at + 8) - m_at.begin();
        if (m_saying.at(nearTo) == m_saying.at(nearFrom))
            return false;

        // Overlap: call lines starting within 5 s either way, or whose widened span meets the line's. Only those
        // whose latest end so far reaches back to the line can meet it, and none starting after its end; the
        // bounds reach a second further than the rules, for rounding.
        const double lineEnd = endOf(line);
        const qsizetype reaching = std::lower_bound(m_latestEnd.begin(), m_latestEnd.end(), at - 4) - m_latestEnd.begin();
        const qsizetype overlapFrom = std::min(reaching, qsizetype(std::lower_bound(m_at.begin(), m_at.end(), at - 6) - m_at.begin()));
        const qsizetype overlapTo = std::upper_bound(m_at.begin(), m_at.end(), std::max(lineEnd + 3, at + 5) + 1) - m_at.begin();
        auto overlaps = [&](qsizetype i) { return std::abs(m_at.at(i) - at) <= 5 || spansMeet(line, *m_calls.at(i)); };

        QVarLengthArray<QStringView, 16> shared;
        bool longShared = false;
        qsizetype found = 0;
        for (const QStringView word : words) {
            const auto places = m_places.constFind(word);
            if (places == m_places.cend())
                continue;
            const auto nearFirst = std::lower_bound(places->begin(), places->end(), nearFrom);
            if (nearFirst != places->end() && *nearFirst < nearTo)
                ++found;
            const qsizetype length = readerLength(word);
            if (length < 4 || isCommon(word) || std::find(shared.begin(), shared.end(), word) != shared.end())
                continue;
            for (auto i = std::lower_bound(places->begin(), places->end(), overlapFrom); i != places->end() && *i < overlapTo; ++i)
                if (overlaps(*i)) {
                    shared.append(word);
                    longShared = longShared || length >= 5;
                    break;
                }
        }
        if (words.size() >= 5 && longShared)
            return true;
        // 60 % or more, counted in whole numbers so that exactly three words in five is enough.
        if (found * 5 >= words.size() * 3)
            return true;
        return shared.size() >= 3;
    }

private:
    QVector<const SpokenLine *> m_calls;
    QVector<double> m_at;
    QVector<double> m_latestEnd;
    QVector<qsizetype> m_saying; // how many of the lines before each place have a word
    QVector<QString> m_lower; // the call lines' texts in lower case, which the word views below point into
    QHash<QStringView, QVarLengthArray<qsizetype, 4>> m_places; // most words are said in a line or two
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
    const QString lower = text.toLower();
    QStringList out;
    for (const QStringView word : wordViews(lower))
        out.append(word.toString());
    return out;
}

QVector<SpokenLine> RecordingController::withoutEcho(const QVector<SpokenLine> &lines)
{
    const CallIndex calls(lines);
    if (calls.isEmpty())
        return lines;
    QVector<SpokenLine> kept;
    kept.reserve(lines.size());
    for (const SpokenLine &line : lines) {
        if (line.speaker == SpokenLine::Speaker::you) {
            const QString lower = line.text.toLower();
            if (calls.echoes(line, wordViews(lower)))
                continue;
        }
        kept.append(line);
    }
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
        const bool meets = spansMeet(phrase, line);
        if (meets)
            overlapping.append(line);
        if (meets || (line.at >= phrase.at - 16 && line.at <= std::max(phraseEnd, phrase.at) + 9))
            windows.append(line);
    }
    const QString lower = phrase.text.toLower();
    const WordViews phraseWords = wordViews(lower);
    if (phraseWords.size() < 3)
        return overlapping.isEmpty();
    QSet<QString> callWords;
    for (const SpokenLine &line : std::as_const(overlapping))
        for (const QString &word : words(line.text))
            callWords.insert(word);
    for (const QStringView word : phraseWords)
        if (readerLength(word) >= 4 && !isCommon(word) && callWords.contains(word.toString()))
            return false;
    const CallIndex calls(windows);
    return calls.isEmpty() || !calls.echoes(phrase, phraseWords);
}
