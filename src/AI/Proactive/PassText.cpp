/*
 * Compares and filters plain text by the words in it. One splitter cuts lower-cased text into runs
 * of letters and digits, and both the count of changed words and the check that a clean-up kept to
 * its page rest on it. The removal of repeated instructions works sentence by sentence within each
 * line, with the word sets of AdviceRules instead. The answer checks first split a reply into JSON
 * objects and return a sentence describing the problem, or nothing when the answer can be used.
 * Nothing is kept between calls.
 */
#include "AI/Proactive/PassText.h"

#include "Advice/AdviceRules.h"
#include "Advice/JSONObjectStream.h"
#include "Advice/ReplyLines.h"
#include "Advice/TextUnits.h"

#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>

namespace PassText {
namespace {

// The pieces of the lower-cased text between characters that are neither letters nor digits.
QStringList wordPieces(const QString &text)
{
    QStringList out;
    QString word;
    const QString lower = TextUnits::lower(text);
    // Goes by whole code points, so a letter stored as a surrogate pair is tested as one. "Don't
    // stop" gives "don", "t" and "stop".
    for (char32_t c : QStringView(lower).toUcs4()) {
        if (TextUnits::isLetterOrNumber(c)) {
            word += QString::fromUcs4(&c, 1);
        } else if (!word.isEmpty()) {
            out.append(word);
            word.clear();
        }
    }
    // A word that runs up to the end of the text has no separator after it to close it.
    if (!word.isEmpty())
        out.append(word);
    return out;
}

bool hasLetterOrDigit(const QString &text)
{
    for (char32_t c : QStringView(text).toUcs4()) {
        if (TextUnits::isLetterOrNumber(c))
            return true;
    }
    return false;
}

QString trimmedSpacesAndTabs(const QString &text)
{
    return TextUnits::trimChars(text, u" \t");
}

} // namespace

// Short words are left out because almost any two texts share them. "The pH of 7" keeps "the" and
// "7" and drops "ph" and "of". The digit test covers 0 to 9.
QSet<QString> checkWords(const QString &text)
{
    QSet<QString> out;
    for (const QString &piece : wordPieces(text)) {
        bool digit = false;
        for (QChar c : piece)
            digit = digit || (c >= u'0' && c <= u'9');
        if (piece.size() > 2 || digit)
            out.insert(piece);
    }
    return out;
}

namespace {

QStringList plainObjects(const QString &reply)
{
    JSONObjectStream splitter;
    return splitter.takeObjects(reply);
}

} // namespace

// Words of the first text count up and those of the second count down. For "red car" and "blue
// car", red ends at 1, blue at -1 and car at 0, which makes 2.
int changedWords(const QString &a, const QString &b)
{
    QHash<QString, int> counts;
    for (const QString &w : wordPieces(a))
        ++counts[w];
    for (const QString &w : wordPieces(b))
        --counts[w];
    int total = 0;
    for (int c : std::as_const(counts))
        total += std::abs(c);
    return total;
}

QStringList sentences(const QString &text)
{
    // The white space after the mark becomes one line break, so "One. Two!" gives "One." and
    // "Two!", while "3.5" stays in one piece.
    static const QRegularExpression end(QStringLiteral("([.!?])\\s+"));
    QString cut = text;
    cut.replace(end, QStringLiteral("\\1\n"));
    return cut.split(u'\n');
}

namespace {

// Lines that lose nothing are kept exactly as they were; a line that loses a sentence has the rest
// joined with single spaces.
std::optional<QString> withoutSentences(const QString &text, const QSet<QString> &pageWords,
                                        const std::function<bool(const QSet<QString> &)> &isInstruction)
{
    bool changed = false;
    QStringList kept;
    for (const QString &line : text.split(u'\n')) {
        QStringList keptSentences;
        bool dropped = false;
        for (const QString &sentence : sentences(line)) {
            const QString trimmed = trimmedSpacesAndTabs(sentence);
            bool drop = false;
            // A piece without a closing mark, such as a heading or a list entry, is kept whatever
            // its words are.
            if (!trimmed.isEmpty() && QStringLiteral(".!?").contains(trimmed.back())) {
                const QSet<QString> words = AdviceRules::words(sentence);
                // The size test also keeps out a sentence with no words at all, which allIn()
                // would accept. One word shared with the page is enough to keep the sentence.
                drop = words.size() > 1 && isInstruction(words) && !words.intersects(pageWords);
            }
            if (drop)
                dropped = true;
            else
                keptSentences.append(sentence);
        }
        if (!dropped) {
            kept.append(line);
            continue;
        }
        changed = true;
        const QString joined = keptSentences.join(u' ');
        // What is left may be no more than a list mark or punctuation, and then the whole line
        // goes.
        if (hasLetterOrDigit(joined))
            kept.append(joined);
    }
    if (!changed)
        return text;
    for (const QString &line : std::as_const(kept)) {
        if (hasLetterOrDigit(line))
            return kept.join(u'\n');
    }
    return std::nullopt;
}

// True for an empty set, so callers have to rule that case out themselves.
bool allIn(const QSet<QString> &words, const QSet<QString> &vocabulary)
{
    for (const QString &w : words) {
        if (!vocabulary.contains(w))
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> withoutInstructions(const QString &text, const QString &body,
                                           const std::function<bool(const QSet<QString> &)> &isInstruction)
{
    return withoutSentences(text, AdviceRules::words(body), isInstruction);
}

std::optional<QString> withoutInstructions(const QString &text, const QSet<QString> &pageWords,
                                           const std::function<bool(const QSet<QString> &)> &isInstruction)
{
    return withoutSentences(text, pageWords, isInstruction);
}

std::optional<QString> withoutInstructions(const QString &text, const QSet<QString> &vocabulary, const QString &body)
{
    return withoutInstructionWords(text, vocabulary, AdviceRules::words(body));
}

std::optional<QString> withoutInstructionWords(const QString &text, const QSet<QString> &vocabulary,
                                               const QSet<QString> &pageWords)
{
    return withoutSentences(text, pageWords, [&](const QSet<QString> &words) { return allIn(words, vocabulary); });
}

// The first usable object settles it, whether it is a single advice line or a whole result with at
// least one of the listed fields, so a partly broken reply still passes.
std::optional<QString> adviceProblem(const QString &reply)
{
    for (const QString &object : plainObjects(reply)) {
        const QJsonObject json = QJsonDocument::fromJson(object.toUtf8()).object();
        if (const std::optional<AdviceLine> line = AdviceLine::fromJson(json); line && !line->isEmpty())
            return std::nullopt;
        if (const std::optional<PassResult> whole = PassResult::fromJson(json)) {
            if (whole->read || whole->points || whole->mode || whole->checklist || whole->gaps || whole->actionItems ||
                whole->questions)
                return std::nullopt;
        }
    }
    return QStringLiteral("it had no advice in the JSON Lines format (one JSON object per line, like {\"gap\":{…}})");
}

QString echoProblem()
{
    return QStringLiteral("none of its sections has any of the words in <page>: rewrite the note's own text, not the "
                          "instructions");
}

std::optional<QString> polishProblem(const QString &reply, const QString &body)
{
    return polishProblemFor(reply, checkWords(body));
}

std::optional<QString> polishProblemFor(const QString &reply, const QSet<QString> &pageCheckWords)
{
    QList<PolishedSection> sections;
    for (const QString &object : plainObjects(reply)) {
        if (const std::optional<PolishLine> line = PolishLine::decode(object))
            sections += line->sections;
    }
    if (sections.isEmpty())
        return QStringLiteral("it had no sections in the JSON Lines format (one "
                              "{\"heading\":…,\"markdown\":…,\"source\":[…]} object per line)");
    // A page such as "ok so" has no word to compare, so its sections cannot be held against it.
    if (pageCheckWords.isEmpty())
        return std::nullopt;
    // One shared word is enough, and a faithful answer shares one at once: stop at the first.
    for (const PolishedSection &section : std::as_const(sections)) {
        if (checkWords(section.heading + u' ' + section.markdown).intersects(pageCheckWords))
            return std::nullopt;
    }
    return echoProblem();
}

bool sameHeading(const QString &a, const QString &b)
{
    return comparedHeading(a).compare(comparedHeading(b), Qt::CaseInsensitive) == 0;
}

QString comparedHeading(const QString &heading) { return trimmedSpacesAndTabs(heading); }

// With duplicate headings the first position is returned.
qsizetype namedAt(const QStringList &list, const QString &heading)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (sameHeading(list[i], heading))
            return i;
    }
    return -1;
}

} // namespace PassText
