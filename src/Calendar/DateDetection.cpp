/*
 * Turns the date phrases of a text into the instants they mean. DatePhrases finds each phrase and
 * reads it against the present moment in the system zone; detectOutside then settles its zone and
 * whether it names a time, and resolveIn works out the day again, counted from the reference date.
 * This matters for text written earlier: "tomorrow" is the day after the reference, not after
 * today. Finds that can't be resolved are dropped, and repeated phrases are kept once, at their
 * first place.
 */
#include "Calendar/DateDetection.h"

#include "Advice/IcuRegex.h"
#include "Calendar/DatePhrases.h"
#include "Calendar/ZoneCalendar.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

namespace DateDetection {
namespace {

// Classifying patterns over a phrase the finder found; none finds dates of its own. The time pattern reads the
// phrase as written, the others its lower-cased form.
const QString trailingAbbreviation = QStringLiteral(R"(^\s+([A-Z]{2,5})\b)");
// A phrase without a match here is all-day. "at 5" counts as a time, a bare "5" doesn't.
const QString timeOfDay = QStringLiteral(
    R"((?i)(\d{1,2}(:\d{2})?\s*(a\.?m\.?|p\.?m\.?)\b|\b\d{1,2}:\d{2}\b|\bnoon\b|\bmidnight\b|\b(at|@)\s*\d{1,2}\b|\btonight\b))");
const QString year = QStringLiteral(R"(\b(19|20)\d{2}\b)");
const QString numericDate = QStringLiteral(R"(\b\d{1,2}/\d{1,2}(/\d{2,4})?\b|\b\d{4}-\d{2}-\d{2}\b)");
const QString months = QStringLiteral(R"((?i)\b(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.?\b)");
const QString mayAlone = QStringLiteral(R"(\bmay\b)");
const QString mayWithNumber = QStringLiteral(R"(\bmay\s+\d)");
const QString ordinal = QStringLiteral(R"(\b\d{1,2}(st|nd|rd|th)\b)");
// "tonight" is in the time pattern too, so it names a day and still isn't all-day.
const QString relative = QStringLiteral(R"(\b(today|tonight|tomorrow|yesterday|in\s+(\w+)\s+(day|days|week|weeks))\b)");

// Sunday first, as weekday numbers run.
const std::array<QString, 7> weekdays = {
    QStringLiteral(R"(\bsun[a-z]*\b)"), QStringLiteral(R"(\bmon[a-z]*\b)"), QStringLiteral(R"(\btue[a-z]*\b)"),
    QStringLiteral(R"(\bwed[a-z]*\b)"), QStringLiteral(R"(\bthu[a-z]*\b)"), QStringLiteral(R"(\bfri[a-z]*\b)"),
    QStringLiteral(R"(\bsat[a-z]*\b)"),
};

// How far behind the reference day a date without a year may lie before it is taken to be next
// year's.
constexpr qint64 weekMs = 7LL * 24 * 3600 * 1000;

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

// Where the lines of a text break, found once, so each find's line costs a search rather than a walk.
class LineBreaks {
public:
    explicit LineBreaks(QStringView text) : m_text(text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!isLineBreak(text[i].unicode()))
                continue;
            // "\r\n" is one break: in "a\r\nb" it runs from 1 to 3, and the loop goes on at 3.
            // Counted as two, it would add an empty line between them.
            const qsizetype end = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? i + 2 : i + 1;
            m_breaks.push_back({i, end});
            i = end - 1;
        }
    }

    // The full lines holding [start, end), trimmed.
    QString linesOf(qsizetype start, qsizetype end) const
    {
        // The line begins where the last break before start ends. In "a\nb c\nd" the breaks are
        // [1, 2) and [5, 6); for the "c" at [4, 5) the line runs from 2 to 5, "b c".
        const auto after = std::lower_bound(m_breaks.begin(), m_breaks.end(), start,
                                            [](const Break &b, qsizetype at) { return b.start < at; });
        const qsizetype from = after == m_breaks.begin() ? 0 : std::prev(after)->end;
        // The search can go on from the first result, as end is never before start. A phrase that
        // spans a break gets every line it touches.
        const auto next = std::lower_bound(after, m_breaks.end(), end,
                                           [](const Break &b, qsizetype at) { return b.start < at; });
        const qsizetype to = next == m_breaks.end() ? m_text.size() : next->start;
        return m_text.mid(from, to - from).trimmed().toString();
    }

private:
    struct Break {
        qsizetype start;
        qsizetype end;
    };
    // Only a view: the text must outlive this object.
    QStringView m_text;
    std::vector<Break> m_breaks;
};

// Line breaks are left in place, unlike with QString::trimmed().
QString trimmedOfBlanks(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

// The zone of an abbreviation written right after a phrase ("3pm AEST") and the text it adds to the phrase.
std::optional<std::pair<QTimeZone, QString>> abbreviationAfter(QStringView text, qsizetype end)
{
    qsizetype letters = end;
    while (letters < text.size() && text[letters].isSpace())
        ++letters;
    // Only capitals can follow; most phrases end a sentence or a word run.
    if (letters == end || letters >= text.size() || text[letters] < u'A' || text[letters] > u'Z')
        return std::nullopt;
    // Five capitals and the character after them settle the match; the rest of the text cannot change it.
    const QString window = text.mid(end, letters - end + 6).toString();
    const std::optional<IcuRegex::Match> match = IcuRegex::first(window, trailingAbbreviation);
    if (!match)
        return std::nullopt;
    // Only blanks are trimmed, so capitals on the next line keep their line break, miss the table
    // and aren't taken for this phrase's zone.
    const auto id = extraZones().constFind(trimmedOfBlanks(match->groups[0]));
    if (id == extraZones().constEnd())
        return std::nullopt;
    QTimeZone zone(id.value());
    // The system's zone data may lack the identifier; the phrase then keeps the zone it had.
    if (!zone.isValid())
        return std::nullopt;
    // The matched text keeps the space before the letters, so appending it to "3pm" gives "3pm
    // AEST".
    return std::make_pair(zone, match->groups[0]);
}

// Whether [start, end) shares a character with any of the spans, which are in text order.
bool reachesInto(const QList<Span> &spans, qsizetype start, qsizetype end)
{
    // Finds the first span that ends after start; it overlaps if it also begins before end.
    // Touching is no overlap: a span [0, 5) doesn't reach a phrase that starts at 5.
    const auto after = std::upper_bound(spans.begin(), spans.end(), start,
                                        [](qsizetype at, const Span &span) { return at < span.end; });
    return after != spans.end() && after->start < end;
}

bool hasMonth(const QString &lower)
{
    if (!IcuRegex::contains(lower, months))
        return false;
    // "may" is also a verb, so it counts as the month only with a number after it: "may 5" does,
    // "we may meet" doesn't.
    return !IcuRegex::contains(lower, mayAlone) || IcuRegex::contains(lower, mayWithNumber);
}

// The weekday the words name, 1 Sunday to 7 Saturday; 0 for none.
int weekdayNamed(const QString &lower)
{
    // Tried from Sunday on, so with two days named the earlier in the week wins, not the first
    // written: "fri or mon" gives 2, Monday.
    for (size_t i = 0; i < weekdays.size(); ++i)
        if (IcuRegex::contains(lower, weekdays[i]))
            return int(i) + 1;
    return 0;
}

// Takes only the clock time and the day's numbers from the detected instant, then builds the
// result anew in the target zone. With "3pm AEST" the finder read 15:00 in the system zone; the
// same 15:00 is rebuilt as Sydney time, not converted. Without a detected zone, the instant must
// therefore have been read in the system zone, or its fields come out wrong.
std::optional<QDateTime> resolveIn(const QByteArray &systemZoneID, const QDateTime &detected, const QString &words,
                                   const std::optional<QTimeZone> &detectedZone, const QTimeZone &zone, bool allDay,
                                   const QDateTime &reference, const QDateTime &now)
{
    const ZoneCalendar source(detectedZone ? detectedZone->id() : systemZoneID);
    const ZoneCalendar inZone(zone.id());

    // The wall-clock fields as the phrase gave them, and how many days past the current one it named.
    const ZoneCalendar::Fields written = source.fields(detected);
    // Counted from now, as the finder did, and applied to the reference later. With now on the
    // 20th, "tomorrow" was found as the 21st, which gives 1; a reference on the 10th then leads to
    // the 11th.
    const int daysAhead = written.julianDay - source.fields(now).julianDay;

    const ZoneCalendar::Fields referenceDay = inZone.fields(reference);
    // Dates are compared by the start of their day in the target zone, so the reference's time of
    // day can't push a date on its own day into the past.
    const std::optional<QDateTime> referenceStart = inZone.build(referenceDay.year, referenceDay.month, referenceDay.day);
    if (!referenceStart)
        return std::nullopt;

    // Each test is asked only when the choice reaches it; none depends on another's answer.
    const QString lower = words.toLower();
    const auto withYear = [&] { return IcuRegex::contains(lower, year); };
    const auto withOrdinal = [&] { return IcuRegex::contains(lower, ordinal); };
    const bool isRelative = IcuRegex::contains(lower, relative);

    const auto writtenDate = [&]() -> std::optional<ZoneCalendar::Fields> {
        ZoneCalendar::Fields day = written;
        if (withYear())
            return day;
        day.year = referenceDay.year;
        const std::optional<QDateTime> midnight = inZone.build(day.year, day.month, day.day);
        if (!midnight)
            return std::nullopt;
        // With a reference of 20 December, "jan 5" in the same year lies months back and moves to
        // next year. With a reference of 10 March, "march 5" is only five days back and stays.
        if (midnight->msecsTo(*referenceStart) > weekMs)
            day.year += 1;
        return day;
    };
    const auto ordinalDay = [&]() -> std::optional<ZoneCalendar::Fields> {
        ZoneCalendar::Fields day = referenceDay;
        day.day = written.day;
        const std::optional<QDateTime> midnight = inZone.build(day.year, day.month, day.day);
        if (!midnight)
            return std::nullopt;
        // The day of the month is the next one to come: from the 20th, "the 5th" moves to the
        // following month, while "the 25th" and "the 20th" itself stay.
        if (*midnight < *referenceStart)
            day.month += 1;
        return day;
    };
    const auto daysAfterReference = [&](int days) -> std::optional<ZoneCalendar::Fields> {
        const std::optional<QDateTime> moved = inZone.addDays(*referenceStart, days);
        if (!moved)
            return std::nullopt;
        return inZone.fields(*moved);
    };

    // The order of these tests decides what wins when a phrase says several things. A written year
    // comes before everything, and an ordinal before "today" or "tomorrow"; those in turn come
    // before a month or numeric date without a year, and a weekday counts only when nothing firmer
    // is there. A phrase with none of them, such as "3pm", falls on the reference day.
    std::optional<ZoneCalendar::Fields> day;
    int weekday = 0;
    if (isRelative && withYear())
        day = writtenDate();
    else if (isRelative && withOrdinal())
        day = ordinalDay();
    else if (isRelative)
        day = daysAfterReference(daysAhead);
    else if (withYear() || hasMonth(lower) || IcuRegex::contains(lower, numericDate))
        day = writtenDate();
    else if (withOrdinal())
        day = ordinalDay();
    else if ((weekday = weekdayNamed(lower)) != 0) {
        // Adding 7 keeps the remainder from going negative: from Wednesday (4), "monday" (2) is (2
        // - 4 + 7) % 7 = 5 days on. The reference's own weekday gives 0 and means a week later,
        // not the same day.
        const int offset = (weekday - referenceDay.weekday + 7) % 7;
        day = daysAfterReference(offset == 0 ? 7 : offset);
    } else
        day = referenceDay;
    if (!day)
        return std::nullopt;

    // An all-day date still needs an instant, so it gets 9:00 in its zone; callers must look at
    // allDay before showing the time.
    return inZone.build(day->year, day->month, day->day, allDay ? 9 : written.hour, allDay ? 0 : written.minute);
}

} // namespace

// The values are places, not fixed offsets, so the offset follows the place's clock changes on the
// date itself; that is why AEST and AEDT share one entry's zone. Keys are capitals, two to five
// letters long, to suit the trailing pattern.
const QHash<QString, QByteArray> &extraZones()
{
    static const QHash<QString, QByteArray> table = {
        {QStringLiteral("AEST"), "Australia/Sydney"},   {QStringLiteral("AEDT"), "Australia/Sydney"},
        {QStringLiteral("ACST"), "Australia/Adelaide"}, {QStringLiteral("AWST"), "Australia/Perth"},
        {QStringLiteral("NZST"), "Pacific/Auckland"},   {QStringLiteral("NZDT"), "Pacific/Auckland"},
        {QStringLiteral("JST"), "Asia/Tokyo"},          {QStringLiteral("KST"), "Asia/Seoul"},
        {QStringLiteral("SGT"), "Asia/Singapore"},      {QStringLiteral("HKT"), "Asia/Hong_Kong"},
        {QStringLiteral("BST"), "Europe/London"},       {QStringLiteral("CEST"), "Europe/Paris"},
        {QStringLiteral("EEST"), "Europe/Athens"},      {QStringLiteral("EET"), "Europe/Athens"},
        {QStringLiteral("WET"), "Europe/Lisbon"},       {QStringLiteral("GST"), "Asia/Dubai"},
        {QStringLiteral("SAST"), "Africa/Johannesburg"}, {QStringLiteral("BRT"), "America/Sao_Paulo"},
    };
    return table;
}

QList<DetectedDate> detect(const QString &text, const QDateTime &reference, const QDateTime &now,
                           const QTimeZone &localZone)
{
    return detectOutside(text, {}, reference, now, localZone);
}

QList<DetectedDate> detectOutside(const QString &in, const QList<Span> &skipped, const QDateTime &reference,
                                  const QDateTime &now, const QTimeZone &localZone)
{
    // Only the end is cut, so positions in the view are the same as in the whole text and can be
    // compared with the skipped spans.
    QStringView text = QStringView(in).left(textLimit);
    // The cut can fall inside a surrogate pair; the half left over is not a character and is
    // dropped.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    const QTimeZone system = QTimeZone::systemTimeZone();
    // The finder gets now, not the reference: resolveIn measures the days ahead from the same now,
    // and a different one would shift every relative date.
    const QList<DatePhrases::Find> finds = DatePhrases::find(text, now, system);
    QList<DetectedDate> out;
    if (finds.isEmpty())
        return out;
    // Made after the empty check, so a text without dates isn't walked for its lines.
    const LineBreaks lines(text);
    QSet<QString> keys;
    for (const DatePhrases::Find &find : finds) {
        if (!find.date.isValid() || reachesInto(skipped, find.start, find.start + find.length))
            continue;
        QString phrase = text.mid(find.start, find.length).toString();
        const std::optional<QTimeZone> detectedZone =
            find.zone.isValid() ? std::optional<QTimeZone>(find.zone) : std::nullopt;
        // A zone the finder read wins; next comes an abbreviation after the phrase, and last the
        // local zone.
        QTimeZone zone = detectedZone.value_or(localZone);
        if (!detectedZone) {
            if (const auto taken = abbreviationAfter(text, find.start + find.length)) {
                zone = taken->first;
                phrase += taken->second;
            }
        }
        // Tested on the phrase with any abbreviation added, the same words that resolveIn gets.
        const bool allDay = !IcuRegex::contains(phrase, timeOfDay);
        const std::optional<QDateTime> start =
            resolveIn(system.id(), find.date, phrase, detectedZone, zone, allDay, reference, now);
        if (!start)
            continue;
        const QString key = DetectedDate::key(phrase);
        if (keys.contains(key))
            continue;
        // Noted only once the phrase has resolved, so a find that was dropped doesn't block a
        // later one with the same key.
        keys.insert(key);
        DetectedDate date;
        date.text = trimmedOfBlanks(phrase);
        date.start = *start;
        date.timeZone = zone;
        if (find.duration > 0)
            date.duration = find.duration;
        date.allDay = allDay;
        // Uses the find's own span; an abbreviation added to the phrase doesn't widen it.
        date.line = lines.linesOf(find.start, find.start + find.length);
        out.append(date);
    }
    return out;
}

// The same rules for a single date already found; the system zone is looked up at each call,
// whereas detectOutside takes it once for the whole text.
std::optional<QDateTime> resolve(const QDateTime &detected, const QString &words,
                                 const std::optional<QTimeZone> &detectedZone, const QTimeZone &zone, bool allDay,
                                 const QDateTime &reference, const QDateTime &now)
{
    return resolveIn(QTimeZone::systemTimeZoneId(), detected, words, detectedZone, zone, allDay, reference, now);
}

} // namespace DateDetection
