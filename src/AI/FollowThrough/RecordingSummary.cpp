/*
 * Writes the prompts for a recording's summary, splits a transcript too long for one prompt, and
 * reads the replies. Road makes one request when note and transcript fit the budget; otherwise it
 * asks piece by piece, turns each parsed reply into a digest and asks about the joined digests, in
 * further rounds while they are still too long. The caller alternates next and answered until a
 * request is marked final, because a round's digests are joined as soon as its pieces run out.
 * Lengths are counted in user-perceived characters but texts are cut at code units, and Characters
 * converts between the two.
 */
#include "AI/FollowThrough/RecordingSummary.h"

#include "AI/Backends/OllamaWindow.h"
#include "Advice/NextQuestions.h"
#include "Advice/TextUnits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace RecordingSummary {

namespace {

// The tag tells the model what it reads: speech goes under the first, digests of it under the
// second.
const QString transcriptTag = QStringLiteral("transcript");
const QString summariesTag = QStringLiteral("transcript-summaries");

// Where each user-perceived character of a text starts. Text below U+0300 without a carriage return has one
// code unit per character, so a long typed transcript is never walked by the break rules.
class Characters {
public:
    // The text itself isn't kept, so offsets are only good for the text given here. A carriage
    // return rules out the short way because "\r\n" is one character of two code units: "a\r\nb"
    // has the starts 0, 1 and 3, three characters in four units.
    explicit Characters(const QString &text) : m_size(text.size())
    {
        const bool plain = std::all_of(text.cbegin(), text.cend(),
                                       [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; });
        if (plain)
            return;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        m_starts.emplace();
        m_starts->reserve(m_size);
        // The finder also reports the text's end as a boundary and then -1; the bounds keep both
        // from being counted as characters.
        for (qsizetype at = 0; at >= 0 && at < m_size; at = finder.toNextBoundary())
            m_starts->append(at);
    }
    qsizetype count() const { return m_starts ? m_starts->size() : m_size; }
    // The code unit where character `n` starts; the text's end for `count()`.
    qsizetype offset(qsizetype n) const
    {
        if (!m_starts)
            return std::min(n, m_size);
        return n >= m_starts->size() ? m_size : m_starts->at(n);
    }
    // The character that holds code unit `unit`.
    qsizetype holding(qsizetype unit) const
    {
        if (!m_starts)
            return unit;
        // Finds the first start past the unit and steps back one. With the starts 0, 1 and 3, unit
        // 2 gives index 2 and so character 1, the "\r\n" it lies in.
        return qsizetype(std::upper_bound(m_starts->cbegin(), m_starts->cend(), unit) - m_starts->cbegin()) - 1;
    }

private:
    qsizetype m_size;
    // None for plain text, where character and code unit numbers are the same.
    std::optional<QList<qsizetype>> m_starts;
};

// A reply's field value, trimmed, when it says something.
std::optional<QString> counted(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = TextUnits::trimWhitespaceAndLineBreaks(value.toString());
    // Compared with the whole lowercased text, so "None" is dropped while "None of them agreed"
    // stays.
    static const QStringList nothing{QStringLiteral("null"), QStringLiteral("none"), QStringLiteral("n/a"),
                                     QStringLiteral("tbd"), QStringLiteral("unknown"), QStringLiteral("-")};
    if (text.isEmpty() || nothing.contains(TextUnits::lower(text)))
        return std::nullopt;
    return text;
}

// The members of an array whose members are all objects; none for anything else.
std::optional<QJsonArray> objects(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    // One stray member voids the whole array: an object followed by a string gives none, not one
    // object. An empty array passes.
    const QJsonArray array = value.toArray();
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue &member) { return member.isObject(); }))
        return std::nullopt;
    return array;
}

QString promptWith(const QString &title, const QString &date, const QString &note, const QString &transcript,
                   const std::optional<Methodology> &methodology, const QString &tag)
{
    // The title stands inside double quotes in the prompt, so its own become single ones and can't
    // end the attribute early.
    QString shownTitle = title;
    shownTitle.replace(u'"', u'\'');
    // Stays empty without a methodology, and the system prompt asks for gaps only when this line
    // is there.
    QString methodologyLine;
    if (methodology) {
        QStringList names;
        for (const Methodology::Element &element : methodology->elements)
            names.append(element.name);
        methodologyLine = u"<methodology name=\""_qs + methodology->name() + u"\" elements=\"" +
                          names.join(u", ") + u"\"/>\n";
    }
    return u"<recording-summary title=\""_qs + shownTitle + u"\" date=\"" + date + u"\">\n<note>\n" + note +
           u"\n</note>\n<" + tag + u">\n" + transcript + u"\n</" + tag + u">\n" + methodologyLine +
           u"</recording-summary>";
}

} // namespace

const QString &systemPrompt()
{
    // The keys named in this text must agree with those in schema and parse; a key renamed here
    // alone would be lost in parsing.
    static const QString text = QString::fromUtf16(
        u"You read the transcript of a meeting and the notes taken during it. Reply with one JSON object: "
        u"{\"overview\":\"…\",\"nextSteps\":[{\"text\":\"…\",\"owner\":\"…\",\"due\":\"…\"}],\"gaps\":[{\"element\":\"…\",\"text\":\"…\"}]}. "
        u"overview: a few sentences on what was discussed and decided. nextSteps: the next steps agreed, each "
        u"a short sentence; owner and due only when someone said them, as they were said. gaps: only when "
        u"there's a <methodology>: one for each of its elements the meeting left unanswered or unclear, naming "
        u"the element and saying in one short sentence what's still missing. Nothing invented. Never a link, a "
        u"meeting ID or a passcode. Each transcript line says who spoke: \"You:\" is the person taking these "
        u"notes (their microphone), \"Them:\" is the others on the call. Use it to say who committed to what: "
        u"owner \"You\" for what You said they'd do; for Them, the name they gave, or \"Them\". The transcript "
        u"comes from speech recognition, so names may be misspelled: prefer the notes' spelling.");
    return text;
}

const PassSchema &schema()
{
    // Built once, on the first call. A step needs only its text, so the model can leave out an
    // owner or a date nobody said. The gaps are required even without a methodology, where an
    // empty array will do.
    static const PassSchema schema = [] {
        const QJsonObject string{{QStringLiteral("type"), QStringLiteral("string")}};
        const auto object = [](const QJsonObject &properties, const QJsonArray &required) {
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                               {QStringLiteral("properties"), properties},
                               {QStringLiteral("required"), required}};
        };
        const auto array = [](const QJsonObject &items) {
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}};
        };
        const QJsonObject step = object(
            {{QStringLiteral("text"), string}, {QStringLiteral("owner"), string}, {QStringLiteral("due"), string}},
            {QStringLiteral("text")});
        const QJsonObject gap = object({{QStringLiteral("element"), string}, {QStringLiteral("text"), string}},
                                       {QStringLiteral("element"), QStringLiteral("text")});
        return PassSchema{QStringLiteral("recording_summary"),
                          object({{QStringLiteral("overview"), string},
                                  {QStringLiteral("nextSteps"), array(step)},
                                  {QStringLiteral("gaps"), array(gap)}},
                                 {QStringLiteral("overview"), QStringLiteral("nextSteps"), QStringLiteral("gaps")})};
    }();
    return schema;
}

QString dateText(const QDateTime &date, const QLocale &locale, const QTimeZone &zone)
{
    // Under LANG=C ICU would read "C" as POSIX English; Qt already takes the C locale for plain English.
    const icu::Locale icuLocale = locale.language() == QLocale::C ? icu::Locale("en", "US")
                                                                  : icu::Locale(locale.name().toUtf8().constData());
    // ICU may give no format for the locale; the date then reads like 2024-05-07, still in the
    // given zone.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
    if (!format)
        return date.toTimeZone(zone).date().toString(Qt::ISODate);
    // The format takes ownership of the zone, so it isn't deleted here. The zone decides the day:
    // 23:30 UTC is already tomorrow in Berlin.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.id().constData())));
    icu::UnicodeString text;
    format->format(UDate(date.toMSecsSinceEpoch()), text);
    // ICU's buffer needn't end in a null, hence the explicit length. QString copies the text,
    // which goes away with this function.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString prompt(const QString &title, const QDateTime &date, const QString &note, const QString &transcript,
               const std::optional<Methodology> &methodology, const QString &tag, const QLocale &locale,
               const QTimeZone &zone)
{
    return promptWith(title, dateText(date, locale, zone), note, transcript, methodology, tag);
}

std::optional<RecordingResults> parse(const QString &reply, const std::optional<Methodology> &methodology)
{
    // Cuts from the first opening brace to the last closing one, which drops a code fence or a
    // sentence around the object. In `ok {"a":1}!` they are at 3 and 9, so seven characters are
    // kept. A brace in the surrounding words widens the cut and can make the parsing fail.
    const qsizetype first = reply.indexOf(u'{');
    const qsizetype last = reply.lastIndexOf(u'}');
    if (first < 0 || last <= first)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(QStringView(reply).mid(first, last - first + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    const QJsonObject top = json.object();

    RecordingResults results;
    results.state = RecordingResults::Done{};
    // A missing overview becomes an empty string and doesn't void the reply.
    results.overview = counted(top.value(u"overview")).value_or(QString());
    if (const std::optional<QJsonArray> steps = objects(top.value(u"nextSteps"))) {
        for (const QJsonValue &member : *steps) {
            const QJsonObject step = member.toObject();
            const std::optional<QString> text = counted(step.value(u"text"));
            // Without a text the step is dropped, as it is when looksLikeData flags the text. A
            // missing owner or date only leaves that field unset.
            if (!text || NextQuestions::looksLikeData(*text))
                continue;
            results.nextSteps.append({*text, counted(step.value(u"owner")), counted(step.value(u"due"))});
        }
    }
    if (methodology) {
        results.methodology = methodology->name();
        if (const std::optional<QJsonArray> gaps = objects(top.value(u"gaps"))) {
            for (const QJsonValue &member : *gaps) {
                const QJsonObject gap = member.toObject();
                // The gap keeps the name the methodology returns, not the reply's wording, and a
                // name it doesn't find drops the gap.
                const std::optional<QString> element = methodology->element(counted(gap.value(u"element")));
                const std::optional<QString> text = counted(gap.value(u"text"));
                if (!element || !text || NextQuestions::looksLikeData(*text))
                    continue;
                results.gaps.append({*element, *text});
            }
        }
    }
    return results;
}

// With both known it reads "Send the quote (You, Friday)", with the date alone "Send the quote
// (Friday)".
QString stepLine(const RecordingResults::Step &step)
{
    QStringList said;
    if (step.owner)
        said.append(*step.owner);
    if (step.due)
        said.append(*step.due);
    return said.isEmpty() ? step.text : step.text + u" (" + said.join(u", ") + u')';
}

// Puts one piece's results back into plain text for the next round. Owner and date stay with each
// step, or the final reply couldn't say who promised what.
QString digest(const RecordingResults &results)
{
    QStringList lines{results.overview};
    for (const RecordingResults::Step &step : results.nextSteps)
        lines.append(u"- Next step: "_qs + stepLine(step));
    for (const RecordingResults::Gap &gap : results.gaps)
        lines.append(u"- Still open ("_qs + gap.element + u"): " + gap.text);
    return lines.join(u'\n');
}

qsizetype budget(AIProviderKind provider, const QString &deepModel, quint64 memoryBytes)
{
    // Multiplying before dividing keeps the half: a cap of 8192 gives 12288 characters.
    if (provider == AIProviderKind::ollama)
        return qsizetype(OllamaWindow::cap(deepModel, memoryBytes) * 3 / 2);
    return 80000;
}

qsizetype pieceSize(qsizetype budget, qsizetype noteLength)
{
    // What the cut note and the margin leave: a larger piece would take the prompt past the model's window.
    return std::max(budget - std::min(budget / 4, noteLength) - margin, qsizetype(1));
}

namespace {

// The pieces of a text whose characters were found already.
QStringList piecesOf(const QString &text, const Characters &characters, qsizetype size)
{
    const qsizetype total = characters.count();
    // A size of at least one makes each turn of the loop move on; with zero it would never end.
    size = std::max(size, qsizetype(1));
    // A piece never grows to reach a line break; it ends early at one, by no more than this.
    const qsizetype farthestBack = std::min(margin, size / 2);
    QStringList out;
    qsizetype at = 0;
    while (at < total) {
        // Take a size of 100, a farthestBack of 50 and a start at 0. A line break at character 80
        // is 20 back, so the piece ends there and the next starts at 81. One at 30 is 70 back and
        // is passed over, so the cut stays at 100.
        qsizetype cut = std::min(at + size, total);
        if (cut < total) {
            // A line break right at the cut ends the piece there; one just before it, shortly.
            const qsizetype lineBreak = text.lastIndexOf(u'\n', characters.offset(cut));
            if (lineBreak >= 0) {
                // The break found may be the second half of "\r\n"; its character's number puts
                // the cut before the pair, not inside it. It must also lie past the piece's start,
                // or the piece would be empty and the loop would stand still.
                const qsizetype reached = characters.holding(lineBreak);
                if (reached > at && cut - reached <= farthestBack)
                    cut = reached;
            }
        }
        const qsizetype start = characters.offset(at);
        out.append(text.mid(start, characters.offset(cut) - start));
        at = cut;
        // Line breaks at the cut belong to neither piece, so the next one opens with text and
        // breaks left at the end make no piece of their own. Joining the pieces again therefore
        // doesn't give back the exact text.
        while (at < total) {
            const qsizetype unit = characters.offset(at);
            const qsizetype end = characters.offset(at + 1);
            const QStringView character = QStringView(text).mid(unit, end - unit);
            if (character != u"\n" && character != u"\r\n")
                break;
            ++at;
        }
    }
    return out;
}

} // namespace

// An empty text gives no pieces at all.
QStringList pieces(const QString &text, qsizetype size)
{
    return piecesOf(text, Characters(text), size);
}

QString joined(const QStringList &digests)
{
    QStringList parts;
    parts.reserve(digests.size());
    // Numbers follow the digests, not the pieces: if the second piece gave no digest, the third
    // appears as "Part 2".
    for (qsizetype i = 0; i < digests.size(); ++i)
        parts.append(u"Part "_qs + QString::number(i + 1) + u":\n" + digests[i]);
    return parts.join(u"\n\n");
}

// ---- Road ----

Road::Road(Page page, const QString &transcript, qsizetype budget)
    : m_page(std::move(page)), m_date(dateText(m_page.created, m_page.locale, m_page.zone)), m_budget(budget)
{
    const qsizetype noteLength = TextUnits::length(m_page.note);
    // The transcript's characters are found once, for its length and its cuts alike.
    const Characters characters(transcript);
    const qsizetype length = characters.count();
    // With a budget of 80,000 and a note of 5,000, a transcript of up to 75,000 less the margin
    // goes whole. Title, tags and methodology aren't counted, so the margin has to hold them.
    if (length + noteLength + margin <= budget) {
        m_whole = ask(m_page.note, transcript, transcriptTag, true);
        return;
    }
    // The note goes with every piece, so it gets at most a quarter of the budget: at 80,000, a
    // note of 30,000 is cut to 20,000. The length kept beside it must match what pieceSize
    // subtracts, since next works out its room from it.
    m_cutNote = TextUnits::left(m_page.note, budget / 4);
    m_cutNoteLength = std::min(budget / 4, noteLength);
    m_pieceSize = pieceSize(budget, noteLength);
    m_tag = transcriptTag;
    m_waiting = piecesOf(transcript, characters, m_pieceSize);
    // The length of the text this round splits, against which next measures whether the digests
    // shrank.
    m_roundLength = length;
}

RecordingSummary::Road::Request Road::ask(const QString &note, const QString &text, const QString &tag,
                                          bool final) const
{
    return {promptWith(m_page.title, m_date, note, text, m_page.methodology, tag), final};
}

// Hands out the next request, or none once the final one is out. When the pieces run out it joins
// their digests, so the last piece must have been answered by then.
std::optional<Road::Request> Road::next()
{
    if (m_ended)
        return std::nullopt;
    if (m_whole) {
        m_ended = true;
        return m_whole;
    }
    while (true) {
        if (!m_waiting.isEmpty())
            return ask(m_cutNote, m_waiting.takeFirst(), m_tag, false);
        // Takes the digests and leaves the list empty, so the next round gathers only its own.
        const QString digests = joined(std::exchange(m_digests, {}));
        const Characters characters(digests);
        const qsizetype length = characters.count();
        const qsizetype room = m_budget - m_cutNoteLength - margin;
        // Two things end the rounds: the digests fit beside the cut note, or they are no shorter
        // than the text they came from. So each further round starts from a shorter text, and the
        // loop must come to an end.
        if (length <= room || length >= m_roundLength) {
            m_ended = true;
            // Digests that grew instead of shrinking are not asked in pieces again, only cut to what fits.
            return ask(m_cutNote, length <= room ? digests : TextUnits::left(digests, std::max(room, qsizetype(0))),
                       summariesTag, true);
        }
        // The digests are now split as the transcript was, at the same size since the cut note is
        // the same. The loop then hands out the first of these pieces.
        m_tag = summariesTag;
        m_waiting = piecesOf(digests, characters, m_pieceSize);
        m_roundLength = length;
    }
}

// A reply that couldn't be used adds nothing. An answer to the final request is ignored, as
// m_ended was set when that request went out.
void Road::answered(const std::optional<RecordingResults> &results)
{
    if (results && !m_ended)
        m_digests.append(digest(*results));
}

} // namespace RecordingSummary
