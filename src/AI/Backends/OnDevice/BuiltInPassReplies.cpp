/*
 * Repairs and combines the JSON replies of the built-in model, whose input can be split into
 * parts. object digs the JSON out of a reply; sourced then works on one part's reply, turning HTML
 * into Markdown, assigning each line of the part to a section and dropping sections that only
 * repeat the prompt's frame. mergeClean and mergeAdvice join the replies of several parts into
 * one, in reply order, skipping those that cannot be read. All output goes through json, so equal
 * content gives equal text.
 */
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/OnDevice/BuiltInPasses.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace BuiltInPasses {
namespace {

// The number of consecutive tokens that must match before wording counts as copied; it is also the
// shortest text that can be judged at all.
constexpr qsizetype runLength = 8;

bool allDecimalDigits(QStringView text)
{
    // Goes by code point, so digits stored as surrogate pairs count too; an empty text is not a
    // number.
    for (const char32_t c : text.toUcs4())
        if (!QChar::isDigit(c))
            return false;
    return !text.isEmpty();
}

bool hasDecimalDigit(QStringView text)
{
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint c) { return QChar::isDigit(c); });
}

// The text lower-cased and cut at everything that is neither a letter nor a number: one rule for the words
// that match lines to sections and for the tokens compared with the prompt.
QStringList tokens(const QString &text)
{
    const QString lowered = TextUnits::lower(text);
    QStringList pieces;
    for (const TextUnits::Word &word : TextUnits::words(lowered))
        pieces.append(lowered.mid(word.start, word.end - word.start));
    return pieces;
}

// The words worth matching a line by: longer than two characters, or holding a number.
QSet<QString> words(const QString &text)
{
    QSet<QString> kept;
    for (const QString &piece : tokens(text))
        if (TextUnits::length(piece) > 2 || hasDecimalDigit(piece))
            kept.insert(piece);
    return kept;
}

// A list of objects, or none when the value is not a list or holds anything else.
std::optional<QList<QJsonObject>> objects(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> list;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        list.append(entry.toObject());
    }
    return list;
}

QJsonArray array(const QList<QJsonObject> &list)
{
    QJsonArray result;
    for (const QJsonObject &object : list)
        result.append(object);
    return result;
}

QString text(const QJsonObject &object, QStringView key) { return object.value(key).toString(); }

// A key's text, or none when it is missing or not text: entries compare by it, and two without it match.
std::optional<QString> optionalText(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// Orders statuses for merging; a missing or unfamiliar status ranks lowest.
int statusRank(const QJsonObject &element)
{
    const QString status = text(element, u"status");
    if (status == u"known")
        return 2;
    return status == u"partial" ? 1 : 0;
}

QList<QJsonObject> readable(const QStringList &replies)
{
    QList<QJsonObject> read;
    for (const QString &reply : replies)
        if (const auto object = BuiltInPasses::object(reply))
            read.append(*object);
    return read;
}

} // namespace

std::optional<QJsonObject> object(const QString &reply)
{
    // Cutting from the first brace to the last removes any prose or code fence around the object.
    // A reply with two separate objects spans both, fails to parse and gives none.
    const qsizetype first = reply.indexOf(u'{');
    const qsizetype last = reply.lastIndexOf(u'}');
    if (first < 0 || last <= first)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.mid(first, last - first + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString json(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the compact form is the sorted one.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString markdown(const QString &text)
{
    // Text without one of these tags comes back untouched, its outer whitespace included.
    if (!IcuRegex::contains(text, QStringLiteral("(?i)</?(ul|ol|li|p|br|strong|b|em|i)\\b[^>]*>")))
        return text;
    // Applied in order, with the collapsing of blank lines last because the earlier rules add line
    // breaks. A ul holding the li items A and B first becomes "\n\n- A\n- B\n" and is then trimmed
    // to "- A\n- B".
    static const std::pair<QString, QString> rules[] = {
        {QStringLiteral("(?i)<br\\s*/?>"), QStringLiteral("\n")},
        {QStringLiteral("(?i)<li\\b[^>]*>"), QStringLiteral("\n- ")},
        {QStringLiteral("(?i)</li>"), QString()},
        {QStringLiteral("(?i)</?(ul|ol|p)\\b[^>]*>"), QStringLiteral("\n")},
        {QStringLiteral("(?i)</?(strong|b)\\b[^>]*>"), QStringLiteral("**")},
        {QStringLiteral("(?i)</?(em|i)\\b[^>]*>"), QStringLiteral("*")},
        {QStringLiteral("\\n{3,}"), QStringLiteral("\n\n")},
    };
    QString result = text;
    for (const auto &[pattern, replacement] : rules)
        result = IcuRegex::replaced(result, pattern, [&](const QStringList &) { return replacement; });
    return TextUnits::trimWhitespaceAndLineBreaks(result);
}

// Tells whether a section mostly repeats the frame and brings nothing of the part's own. First it
// measures how much of the section lies in runs shared with the frame, then it looks among the
// remaining tokens for one that comes from the part alone.
bool copiesFrame(const QString &section, const QString &frame, const QString &part)
{
    QStringList frameLines;
    for (const QString &line : frame.split(u'\n'))
        if (!line.startsWith(u"<proactive-pass"))
            frameLines.append(line);
    const QStringList said = tokens(section);
    const QStringList framed = tokens(frameLines.join(u'\n'));
    if (said.size() < runLength || framed.size() < runLength)
        return false;
    QSet<QString> frameRuns;
    // Tokens hold only letters and numbers, so joining them with spaces keeps different runs
    // distinct.
    for (qsizetype i = 0; i + runLength <= framed.size(); ++i)
        frameRuns.insert(framed.mid(i, runLength).join(u' '));
    QList<bool> covered(said.size(), false);
    // Overlapping matches add up: runs starting at 0 and 3 cover tokens 0 to 10.
    for (qsizetype i = 0; i + runLength <= said.size(); ++i)
        if (frameRuns.contains(said.mid(i, runLength).join(u' ')))
            std::fill(covered.begin() + i, covered.begin() + i + runLength, true);
    // At least half must be covered: of 20 tokens, 8 covered ones are too few and 10 are enough.
    if (2 * covered.count(true) < said.size())
        return false;
    const QStringList partList = tokens(part);
    const QSet<QString> partTokens(partList.begin(), partList.end());
    const QSet<QString> frameTokens(framed.begin(), framed.end());
    for (qsizetype i = 0; i < said.size(); ++i) {
        const QString &token = said[i];
        if (covered[i])
            continue;
        // Short words are too common to prove anything, but a short number such as "7" can be a
        // fact from the note.
        if (TextUnits::length(token) <= 2 && !allDecimalDigits(token))
            continue;
        // A token found in neither the part nor the frame is the model's own wording and does not
        // save the section.
        if (partTokens.isEmpty() || !partTokens.contains(token))
            continue;
        // One such token is enough: the part has it and the frame does not, so the section carries
        // real content.
        if (!frameTokens.contains(token))
            return false;
    }
    return true;
}

// Fills in each section's source by word overlap, because the lines are matched here and not by
// the model. A reply without a readable, non-empty polished list is returned exactly as it came.
QString sourced(const QString &reply, const QString &part, const QString &frame, ClaudeTiming &timing)
{
    auto read = object(reply);
    const auto listed = read ? objects(read->value(u"polished")) : std::nullopt;
    if (!listed || listed->isEmpty())
        return reply;
    QList<QJsonObject> sections = *listed;
    const qsizetype count = sections.size();
    QList<QSet<QString>> sectionWords;
    QList<bool> copied;
    for (QJsonObject &section : sections) {
        // Converted before scoring, so tag names do not count as words and the stored text is the
        // text that was judged.
        const QString md = markdown(text(section, u"markdown"));
        section.insert(u"markdown", md);
        sectionWords.append(words(text(section, u"heading") + u' ' + md));
        copied.append(copiesFrame(md, frame, part));
    }
    // Lines that come before any match go to the first section that is not a copy, or to section 0
    // when all of them are.
    const qsizetype firstOwn = copied.indexOf(false);
    qsizetype current = firstOwn < 0 ? 0 : firstOwn;
    QList<QStringList> lines(count);
    for (const QString &line : part.split(u'\n')) {
        QString t = TextUnits::trimChars(line, spacesAndTabs);
        // Strips trailing backslashes, Markdown's hard line breaks, along with the blanks between
        // them; a line of nothing else is then skipped.
        while (t.endsWith(u'\\')) {
            t.chop(1);
            t = TextUnits::trimChars(t, spacesAndTabs);
        }
        if (t.isEmpty())
            continue;
        const QSet<QString> lineWords = words(t);
        // Every section's score has the same divisor, so the shared counts compare alike.
        qsizetype best = 0;
        // Starting below 0 lets section 0 take the lead even with no shared word, so best is a
        // valid index from then on.
        qsizetype bestShared = -1;
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype shared = std::count_if(sectionWords[i].begin(), sectionWords[i].end(),
                                                   [&](const QString &word) { return lineWords.contains(word); });
            // On a tie the earlier section keeps the line, unless it is a copy and the later one
            // is not: with 2 shared words each, a copied section 0 loses to an own section 1, and
            // section 2 no longer changes that.
            if (shared > bestShared || (shared == bestShared && copied[best] && !copied[i])) {
                best = i;
                bestShared = shared;
            }
        }
        // A line that shares no word with any section stays with the section of the line before
        // it, which keeps neighbouring lines together.
        if (bestShared > 0)
            current = best;
        lines[current].append(t);
    }
    QJsonArray kept;
    for (qsizetype i = 0; i < count; ++i) {
        sections[i].insert(u"source", QJsonArray::fromStringList(lines[i]));
        // A copied section stays if a line was assigned to it, as dropping it would lose that
        // line.
        if (!copied[i] || !lines[i].isEmpty())
            kept.append(sections[i]);
    }
    // Reached when every section is a copy and the part has no line to assign; the sections are
    // then kept rather than returning an empty list.
    if (kept.isEmpty())
        kept = array(sections);
    const qsizetype dropped = count - kept.size();
    if (dropped > 0)
        timing.log([&] {
            return QStringLiteral("built-in AI: left out %1 Clean section(s) that copy the note type's guidance and "
                                  "rewrite no line")
                .arg(dropped);
        });
    read->insert(u"polished", kept);
    return json(*read);
}

// Joins sections with the same heading across parts, ignoring case and keeping the first spelling
// and position. Markdown is joined with a line break and source lines are appended in order.
QString mergeClean(const QStringList &replies)
{
    QList<QJsonObject> merged;
    for (const QJsonObject &reply : readable(replies)) {
        for (const QJsonObject &item : objects(reply.value(u"polished")).value_or(QList<QJsonObject>())) {
            const QString heading = TextUnits::trimChars(text(item, u"heading"), spacesAndTabs);
            const QString md = text(item, u"markdown");
            const QJsonArray source = item.value(u"source").toArray();
            // Sections without a heading are never joined, since nothing shows that they belong
            // together.
            const auto same = heading.isEmpty() ? merged.end()
                                                : std::find_if(merged.begin(), merged.end(), [&](const QJsonObject &s) {
                                                      return text(s, u"heading").compare(heading, Qt::CaseInsensitive) == 0;
                                                  });
            if (same != merged.end()) {
                same->insert(u"markdown", QString(text(*same, u"markdown") + u'\n' + md));
                QJsonArray joined = same->value(u"source").toArray();
                for (const QJsonValue &line : source)
                    joined.append(line);
                same->insert(u"source", joined);
            } else {
                merged.append(QJsonObject{{u"heading"_qs, heading}, {u"markdown"_qs, md}, {u"source"_qs, source}});
            }
        }
    }
    QJsonArray order;
    for (const QJsonObject &section : std::as_const(merged))
        order.append(text(section, u"heading"));
    // The merged remove list is empty whatever the replies held, and order is rebuilt from the
    // merged headings, so it names exactly the sections present.
    return json(QJsonObject{{u"polished"_qs, array(merged)}, {u"remove"_qs, QJsonArray()}, {u"order"_qs, order}});
}

QString mergeAdvice(const QStringList &replies)
{
    const QList<QJsonObject> read = readable(replies);
    // With nothing readable the first raw reply is handed on, leaving its text for the caller to
    // deal with.
    if (read.isEmpty())
        return replies.isEmpty() ? QStringLiteral("{}") : replies.first();
    // The first readable reply is the base: its keys that are not merged below survive, while such
    // keys in later replies are dropped.
    QJsonObject result = read.first();
    const auto entries = [&](QStringView key) {
        QList<QJsonObject> all;
        for (const QJsonObject &reply : read)
            all += objects(reply.value(key)).value_or(QList<QJsonObject>());
        return all;
    };

    QSet<QString> pointKeys;
    QList<QJsonObject> points;
    for (const QJsonObject &point : entries(u"points")) {
        const QString key = text(point, u"kind") + u'|' + TextUnits::lower(text(point, u"text"));
        // Keeps the first six distinct points; "Call Ann" and "call ann" of one kind are the same
        // point.
        if (!pointKeys.contains(key) && points.size() < 6)
            points.append(point);
        pointKeys.insert(key);
    }
    result.insert(u"points", array(points));

    QList<QJsonObject> checklist;
    for (const QJsonObject &entry : entries(u"checklist")) {
        const auto item = optionalText(entry, u"item");
        // An item keeps its first position, but an entry marked present replaces the earlier one:
        // found in one part is found in the note.
        const auto taken = std::find_if(checklist.begin(), checklist.end(),
                                        [&](const QJsonObject &t) { return optionalText(t, u"item") == item; });
        if (taken == checklist.end())
            checklist.append(entry);
        else if (entry.value(u"present") == QJsonValue(true))
            *taken = entry;
    }
    result.insert(u"checklist", array(checklist));

    QList<QJsonObject> elements;
    for (const QJsonObject &entry : entries(u"elements")) {
        const auto name = optionalText(entry, u"name");
        const auto taken = std::find_if(elements.begin(), elements.end(),
                                        [&](const QJsonObject &t) { return optionalText(t, u"name") == name; });
        // Only a higher status replaces: partial gives way to known, while a second partial leaves
        // the first entry with its details.
        if (taken == elements.end())
            elements.append(entry);
        else if (statusRank(entry) > statusRank(*taken))
            *taken = entry;
    }
    // Unlike the other lists, elements is not written when empty, so a reply without them does not
    // gain the key.
    if (!elements.isEmpty())
        result.insert(u"elements", array(elements));

    QSet<QString> entityKeys;
    QList<QJsonObject> entities;
    for (const QJsonObject &entity : entries(u"entities")) {
        QStringList key;
        // The key joins whichever of these fields are text, in lower case: kind "person" and name
        // "Ann" give "person|ann".
        for (const QStringView field : {u"kind", u"name", u"company", u"topic"})
            if (const auto value = optionalText(entity, field))
                key.append(TextUnits::lower(*value));
        const QString joined = key.join(u'|');
        if (!entityKeys.contains(joined))
            entities.append(entity);
        entityKeys.insert(joined);
    }
    result.insert(u"entities", array(entities));

    // Taken from the first reply that has one, and only if the base lacks the key; a null idea in
    // the base counts as present.
    if (!result.contains(u"idea")) {
        for (const QJsonObject &other : read)
            if (other.contains(u"idea")) {
                result.insert(u"idea", other.value(u"idea"));
                break;
            }
    }
    return json(result);
}

} // namespace BuiltInPasses
