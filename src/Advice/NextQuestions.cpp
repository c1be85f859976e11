/*
 * Collects questions from several sources in order of preference and cuts the list at twelve.
 * candidates walks the sources one after another and passes their texts to offer, which tidies a
 * text, refuses one that is too short, too long or not made of words, and drops one that is alike
 * to a question already taken. Earlier entries win both that comparison and the final cut, so the
 * order of the loops is the ranking. The sales check at the end stands apart and counts listed
 * words in a text.
 */
#include "Advice/NextQuestions.h"

#include "Advice/AdviceRules.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maxQuestions = 12;
// Has to match the end of the rule hint's sentence exactly: candidates uses it to recognise that
// hint and to cut the name out of it.
const QString noRoleNoted = QStringLiteral(" has no role noted.");

// The closing marks the question test looks past.
bool isClosingMark(char32_t c) { return c == u' ' || c == u')' || c == u'"' || c == u'\'' || c == u'\u201D'; }

// The user's question as the test read it, without the closing marks after its "?", and without an opening
// mark left without its pair: "(Ask about budget?)" is asked as "Ask about budget?".
QString askedAsWritten(const QString &line)
{
    QString text = AdviceRules::plain(line);
    while (!text.isEmpty() && isClosingMark(text.back().unicode()))
        text.chop(1);
    static const QList<QPair<QChar, QChar>> pairs{{u'(', u')'}, {u'"', u'"'}, {u'\'', u'\''}, {u'\u201C', u'\u201D'}};
    // A mark whose pair still follows stays: "(Q3) budget?" keeps its bracket. At most one opening
    // mark is removed, since the first match returns.
    for (const auto &[open, close] : pairs)
        if (text.startsWith(open) && !QStringView(text).mid(1).contains(close))
            return TextUnits::trimWhitespace(QStringView(text).mid(1));
    return text;
}

// Keeps order and repeats, which the word limit and the gist need; AdviceRules::words gives a set.
QStringList words(const QString &text) { return TextUnits::splitAtWhitespace(text); }

bool alike(const QString &a, const QString &b)
{
    const QSet<QString> wa = AdviceRules::words(a), wb = AdviceRules::words(b);
    // Without this a text that yields no words would lead to a division by zero below; such texts
    // are compared whole.
    if (wa.isEmpty() || wb.isEmpty())
        return AdviceRules::normalized(a) == AdviceRules::normalized(b);
    // Measured against the smaller set, so a short question inside a longer one counts as alike: 4
    // and 9 words sharing 3 give 3 / 4 = 0.75, which is enough.
    const double shared = double(QSet<QString>(wa).intersect(wb).size());
    return shared / double(std::min(wa.size(), wb.size())) >= 0.75;
}

// Short, real questions only; none that is nearly one already there.
void offer(QList<AdviceItem> &result, AdviceItem item, const QString &text)
{
    item.kind = AdviceItem::Kind::question;
    item.text = TextUnits::trimWhitespaceAndLineBreaks(text);
    if (!item.text.endsWith(u'?'))
        item.text += u'?';
    qsizetype letters = 0, visible = 0;
    TextUnits::forEachCharacter(item.text, [&](QStringView, char32_t c) {
        letters += TextUnits::isLetter(c) ? 1 : 0;
        visible += TextUnits::isWhitespaceOrLineBreak(c) ? 0 : 1;
    });
    // The added "?" counts in these tests. "Q3 2024?" is long enough with 8 characters, but 1
    // letter among 7 visible ones gives 2 < 7, so it is dropped.
    if (TextUnits::length(item.text) < 7 || words(item.text).size() > 15 || NextQuestions::looksLikeData(item.text) ||
        2 * letters < visible)
        return;
    for (const AdviceItem &existing : std::as_const(result))
        if (alike(existing.text, item.text))
            return;
    result.append(std::move(item));
}

AdviceItem elementItem(const Methodology &methodology, const QString &element)
{
    AdviceItem item;
    item.methodology = methodology.name();
    item.element = element;
    return item;
}

// "%@" is where candidates puts the gist of a line. With a five-word gist the longest of these
// comes to 14 words, one below offer's limit, so a longer gist or wording can make offer drop them
// silently.
const QStringList &lineTemplates()
{
    static const QStringList templates{u"What's the next step on \u201C%@\u201D, and who owns it?"_s,
                                       u"What would make \u201C%@\u201D a success for them?"_s,
                                       u"What could get in the way of \u201C%@\u201D?"_s,
                                       u"Who else should be involved in \u201C%@\u201D?"_s};
    return templates;
}

} // namespace

namespace NextQuestions {

// Case is ignored just where a pattern starts with (?i). The path pattern needs a start or a space
// and then two parts, so "/usr/bin" matches and "and/or" does not.
const QStringList &dataPatterns()
{
    static const QStringList patterns{
        uR"((?i)\b(https?://|www\.))"_s,
        uR"((?i)\b[a-z0-9-]+\.(com|us|io|net|org|ai|co|app|dev|me)/)"_s,
        uR"((^|\s)(~?/[^\s/]+){2,})"_s,
        uR"(\b[A-Za-z]:\\)"_s,
        uR"(\b\d{9,}\b)"_s,
        uR"(\b\d{3,4}[ -]\d{3,4}[ -]\d{3,4}\b)"_s,
        uR"((?i)\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-)"_s,
        uR"(\b\w+=\S+)"_s,
        uR"((?i)\b(meeting id|passcode|password|pin)\s*:)"_s,
    };
    return patterns;
}

bool looksLikeData(const QString &text)
{
    return std::any_of(dataPatterns().cbegin(), dataPatterns().cend(),
                       [&](const QString &pattern) { return IcuRegex::contains(text, pattern); });
}

QString gist(const QString &line)
{
    const QStringList all = words(AdviceRules::plain(line));
    QString out = all.mid(0, 5).join(u' ');
    if (all.size() >= 6)
        out += u'\u2026';
    return out;
}

QList<AdviceItem> candidates(const QList<AdviceItem> &ai, const QString &body, const QString &title,
                             const std::optional<Methodology> &methodology, Methodology::Stage stage,
                             const QSet<QString> &known)
{
    const IcuRegex::Budget budget;
    QList<AdviceItem> result;
    const QStringList pageLines = AdviceRules::lines(body);

    if (methodology) {
        for (const QString &name : methodology->focus(stage)) {
            if (known.contains(name))
                continue;
            // The AI's wording is preferred to the stock question, but its text alone is taken:
            // the new item does not carry the AI item's quote.
            const auto asked = std::find_if(ai.cbegin(), ai.cend(), [&](const AdviceItem &item) {
                return item.methodology && item.element == name;
            });
            offer(result, elementItem(*methodology, name), asked != ai.cend() ? asked->text : Methodology::question(name));
        }
    }

    for (const QString &line : pageLines) {
        const QString tested = TextUnits::trimmed(line, isClosingMark);
        if (!tested.endsWith(u'?') || line.startsWith(u'#'))
            continue;
        // Offered as the test read it: a line ending "?)" would otherwise be asked as "…?)?".
        AdviceItem item;
        item.quote = line;
        offer(result, item, askedAsWritten(line));
    }

    // Two passes put the AI's plain questions ahead of its suggestions. An AI item without a quote
    // is passed over in both.
    for (const AdviceItem &item : ai)
        if (item.quote && !item.suggestion.value_or(false) && !item.methodology)
            offer(result, item, item.text);
    for (const AdviceItem &item : ai)
        if (item.quote && item.suggestion.value_or(false))
            offer(result, item, item.text);

    for (const AdviceRules::Hint &hint : AdviceRules::hints(title, body)) {
        if (hint.kind != AdviceItem::Kind::gap)
            continue;
        // "Finance has no role noted." becomes "What is Finance's role in this?"; other gaps ask
        // for an owner of the quoted line.
        const QString text = hint.text.endsWith(noRoleNoted)
                                 ? u"What is "_s + hint.text.chopped(noRoleNoted.size()) + u"'s role in this?"_s
                                 : u"Who will own \u201C"_s + gist(hint.quote) + u"\u201D, and by when?"_s;
        AdviceItem item;
        item.quote = hint.quote;
        offer(result, item, text);
    }

    // Focus elements come round again here; a stock question already in the list is dropped by
    // offer as alike.
    if (methodology)
        for (const Methodology::Element &element : methodology->elements)
            if (!known.contains(element.name))
                offer(result, elementItem(*methodology, element.name), Methodology::question(element.name));

    if (result.size() < maxQuestions) {
        QList<QPair<qsizetype, QString>> rich;
        for (const QString &line : pageLines) {
            if (line.startsWith(u'#') || line.contains(u'?'))
                continue;
            // Counts different words, since the set holds a repeated word once; lines with fewer
            // than two are left out.
            const qsizetype count = AdviceRules::words(line).size();
            if (count > 1)
                rich.append({count, line});
        }
        // Stable, so lines with equal counts keep their page order and the same page gives the
        // same questions.
        std::stable_sort(rich.begin(), rich.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        const qsizetype n = std::min<qsizetype>(3, rich.size());
        // Templates are the outer loop, so the richest lines get the first question in turn before
        // one of them gets a second.
        for (const QString &pattern : lineTemplates()) {
            for (qsizetype i = 0; i < n && result.size() < maxQuestions; ++i) {
                AdviceItem item;
                item.quote = rich[i].second;
                item.suggestion = true;
                offer(result, item, QString(pattern).replace(u"%@"_s, gist(rich[i].second)));
            }
        }
    }
    // The loops before the filler add without looking at the limit, so the list can be longer than
    // twelve here.
    return result.mid(0, maxQuestions);
}

} // namespace NextQuestions

namespace MethodologyOffer {

const QStringList &salesWords()
{
    static const QStringList words{u"pricing"_s,  u"price"_s,       u"quote"_s,       u"proposal"_s,  u"pov"_s,
                                   u"poc"_s,      u"pilot"_s,       u"deal"_s,        u"budget"_s,    u"procurement"_s,
                                   u"competitor"_s, u"renewal"_s,   u"demo"_s,        u"economic buyer"_s, u"champion"_s,
                                   u"decision maker"_s, u"contract"_s, u"discount"_s, u"license"_s,   u"licenses"_s,
                                   u"purchase"_s, u"prospect"_s,    u"opportunity"_s, u"pipeline"_s,  u"replacing"_s};
    return words;
}

bool looksLikeSales(const QString &text)
{
    const IcuRegex::Budget budget;
    const QString lowered = TextUnits::lower(text);
    qsizetype found = 0;
    // A listed word counts once however often it occurs: "price, price, price" gives 1, while
    // "pilot pricing for the renewal" gives 3 and returns true.
    for (const QString &word : salesWords())
        if (IcuRegex::contains(lowered, IcuRegex::standingAlone(word)) && ++found > 2)
            return true;
    return false;
}

} // namespace MethodologyOffer
