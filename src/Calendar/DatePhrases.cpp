/*
 * Finds English date and time phrases by scanning the text once from left to right. At each word
 * start `find` asks a `Scanner` for a day with an optional time, then for a time with an optional
 * day. The scanner works on offsets: each helper takes a position and returns a value with the
 * position after it, or nothing, so a failed reading leaves no trace. A match yields a `DayPart`,
 * a `TimePart` or both, which `instantOf` turns into an instant, filling unwritten parts from
 * `now` in the phrase's zone. Scanning resumes where the match ended.
 */
#include "Calendar/DatePhrases.h"

#include "Calendar/ZoneCalendar.h"

#include <QLocale>

#include <optional>
#include <string_view>
#include <unordered_map>

namespace DatePhrases {
namespace {

// What a table word does in a phrase. `Day` and `Week` are the units after "in N"; `Count` is a
// number word and is read just there, so "three March" is no date.
enum class Kind { RelativeDay, Tonight, In, Next, This, The, Weekday, Month, At, On, Noon, Midnight, Count, Day, Week };

struct Word {
    Kind kind;
    // Read according to `kind`: a day offset for `RelativeDay`, 1 (Sunday) to 7 for `Weekday`, 1
    // to 12 for `Month`, the number itself for `Count`. The other kinds leave it 0.
    int value = 0;
    // English words that are also abbreviations ("sat", "sun", "wed") count only with a capital.
    bool needsCapital = false;
};

// Keys are lowercase, as `wordAt` folds the text's letters before it looks them up. A new key must
// stay within that method's ten-letter buffer, or it will never match. The keys are views of
// string literals, so they outlive the table.
const std::unordered_map<std::string_view, Word> &words()
{
    static const std::unordered_map<std::string_view, Word> table = {
        {"today", {Kind::RelativeDay, 0}},
        {"tonight", {Kind::Tonight}},
        {"tomorrow", {Kind::RelativeDay, 1}},
        {"yesterday", {Kind::RelativeDay, -1}},
        {"in", {Kind::In}},
        {"next", {Kind::Next}},
        {"this", {Kind::This}},
        {"the", {Kind::The}},
        {"at", {Kind::At}},
        {"on", {Kind::On}},
        {"noon", {Kind::Noon}},
        {"midnight", {Kind::Midnight}},
        {"day", {Kind::Day}},
        {"days", {Kind::Day}},
        {"week", {Kind::Week}},
        {"weeks", {Kind::Week}},
        {"sunday", {Kind::Weekday, 1}},
        {"sun", {Kind::Weekday, 1, true}},
        {"monday", {Kind::Weekday, 2}},
        {"mon", {Kind::Weekday, 2}},
        {"tuesday", {Kind::Weekday, 3}},
        {"tue", {Kind::Weekday, 3}},
        {"tues", {Kind::Weekday, 3}},
        {"wednesday", {Kind::Weekday, 4}},
        {"wed", {Kind::Weekday, 4, true}},
        {"thursday", {Kind::Weekday, 5}},
        {"thu", {Kind::Weekday, 5}},
        {"thur", {Kind::Weekday, 5}},
        {"thurs", {Kind::Weekday, 5}},
        {"friday", {Kind::Weekday, 6}},
        {"fri", {Kind::Weekday, 6}},
        {"saturday", {Kind::Weekday, 7}},
        {"sat", {Kind::Weekday, 7, true}},
        {"january", {Kind::Month, 1}},
        {"jan", {Kind::Month, 1}},
        {"february", {Kind::Month, 2}},
        {"feb", {Kind::Month, 2}},
        {"march", {Kind::Month, 3}},
        {"mar", {Kind::Month, 3}},
        {"april", {Kind::Month, 4}},
        {"apr", {Kind::Month, 4}},
        {"may", {Kind::Month, 5}},
        {"june", {Kind::Month, 6}},
        {"jun", {Kind::Month, 6}},
        {"july", {Kind::Month, 7}},
        {"jul", {Kind::Month, 7}},
        {"august", {Kind::Month, 8}},
        {"aug", {Kind::Month, 8}},
        {"september", {Kind::Month, 9}},
        {"sep", {Kind::Month, 9}},
        {"sept", {Kind::Month, 9}},
        {"october", {Kind::Month, 10}},
        {"oct", {Kind::Month, 10}},
        {"november", {Kind::Month, 11}},
        {"nov", {Kind::Month, 11}},
        {"december", {Kind::Month, 12}},
        {"dec", {Kind::Month, 12}},
        {"one", {Kind::Count, 1}},
        {"two", {Kind::Count, 2}},
        {"three", {Kind::Count, 3}},
        {"four", {Kind::Count, 4}},
        {"five", {Kind::Count, 5}},
        {"six", {Kind::Count, 6}},
        {"seven", {Kind::Count, 7}},
        {"eight", {Kind::Count, 8}},
        {"nine", {Kind::Count, 9}},
        {"ten", {Kind::Count, 10}},
        {"eleven", {Kind::Count, 11}},
        {"twelve", {Kind::Count, 12}},
    };
    return table;
}

struct Zone {
    const char *abbreviation;
    const char *id;
};
// Both names of a pair lead to one region, so "EST" and "EDT" pick a place rather than a fixed
// offset. `zoneAfter` compares exactly three characters, in capitals: a longer abbreviation here
// would need a change there.
constexpr Zone ownZones[] = {
    {"EST", "America/New_York"},    {"EDT", "America/New_York"}, {"CST", "America/Chicago"},
    {"CDT", "America/Chicago"},     {"MST", "America/Denver"},   {"MDT", "America/Denver"},
    {"PST", "America/Los_Angeles"}, {"PDT", "America/Los_Angeles"}, {"GMT", "UTC"},
    {"UTC", "UTC"},
};

// A day as written, not yet placed in a calendar. `kind` tells which fields count: `offset` for
// Relative, `weekday` and `next` for Weekday, `month`, `day` and perhaps `year` for Written, `day`
// alone for Ordinal. `begin` and `end` are offsets into the text, `end` exclusive.
struct DayPart {
    qsizetype begin = 0;
    qsizetype end = 0;
    enum { Relative, Weekday, Written, Ordinal } kind = Relative;
    int offset = 0;  // relative days
    int weekday = 0; // 1 Sunday to 7 Saturday
    bool next = false;
    bool tonight = false;
    int year = 0; // 0 when not written
    int month = 0;
    int day = 0;
};

// A time of day on the 24-hour clock, with am, pm and the afternoon guess already worked in.
// `begin` leaves out a leading "at" unless the hour is bare.
struct TimePart {
    qsizetype begin = 0;
    qsizetype end = 0;
    int hour = 0;
    int minute = 0;
    // The length of a range, 1 to 1439 minutes; 0 when a single time was written.
    int rangeMinutes = 0;
    // Written without am or pm ("at 8", "8:30").
    bool plain = false;
    const char *zone = nullptr;
};

// One hour or hour and minutes, with am or pm when written.
struct Clock {
    qsizetype end = 0;
    int hour = 0;
    int minute = 0;
    bool hasMinutes = false;
    // Keeps "3:30" apart from "03:30" once both have become the number 3; `afternoon` depends on
    // it.
    bool oneDigit = false;
    int meridiem = 0; // 0 none, 1 am, 2 pm
};

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isDash(char16_t c) { return c == u'-' || c == u'\u2013' || c == u'\u2014'; }

// Reads phrases at given positions of one text. It holds no scanning state, so its methods can try
// a position, fail and try another reading. It views the text without owning it, so the text must
// outlive the scanner.
class Scanner {
public:
    Scanner(QStringView text, bool monthFirst) : m_text(text), m_size(text.size()), m_monthFirst(monthFirst) {}

    // The phrase that begins at i, day and time joined when both are there.
    std::optional<std::pair<DayPart, std::optional<TimePart>>> dayAndTime(qsizetype i) const
    {
        if (std::optional<DayPart> day = dayAt(i)) {
            std::optional<TimePart> time;
            // A space or "@" must part the day from its time here, so "today@3" and "today 3pm"
            // join. `timeAt` reads "at" and "@" itself, which is why they are not skipped first.
            const qsizetype gap = spaces(day->end);
            if (gap > day->end || at(gap) == u'@')
                time = timeAt(gap);
            // Second try, past a comma or "on": in "March 5, 3pm" the comma touches the day, so
            // the first try was not made.
            if (!time)
                if (const qsizetype after = joinedAfter(day->end, false); after >= 0)
                    time = timeAt(after);
            // An evening word moves a plain morning hour to the evening: "tonight at 8" becomes
            // 20:00 and "tonight 9:30" becomes 21:30. Hours 1 to 7 written as one digit were
            // already moved by the afternoon rule, and "tonight 8am" is not plain, so it stays.
            if (time && day->tonight && time->plain && time->rangeMinutes == 0 && time->hour >= 8 && time->hour < 12)
                time->hour += 12;
            return std::make_pair(*day, time);
        }
        return std::nullopt;
    }

    std::optional<std::pair<DayPart, TimePart>> timeAndDay(qsizetype i) const
    {
        std::optional<TimePart> time = timeAt(i);
        if (!time)
            return std::nullopt;
        // A `begin` of -1 tells the caller that a time was found without a day. When words follow
        // the time but form no day, the phrase ends with the time.
        DayPart day;
        day.begin = day.end = -1;
        if (const qsizetype after = joinedAfter(time->end, true); after >= 0)
            if (std::optional<DayPart> joined = dayAt(after))
                day = *joined;
        return std::make_pair(day, *time);
    }

    bool wordStartsAt(qsizetype i) const { return i == 0 || !isWordChar(m_text[i - 1]); }

private:
    // Characters outside the basic plane come as two surrogates, neither of which is a letter or
    // number by itself. Counting them as word characters keeps a phrase from starting or ending
    // against one.
    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isSurrogate(); }
    static bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

    // Past the end this gives a null character, which matches none of the letters, digits or signs
    // tested for, so lookahead such as `at(i + 1)` needs no bounds check. There is no check for a
    // negative position.
    char16_t at(qsizetype i) const { return i < m_size ? m_text[i].unicode() : u'\0'; }
    qsizetype spaces(qsizetype i) const
    {
        while (i < m_size && isBlank(m_text[i]))
            ++i;
        return i;
    }
    bool wordEndsAt(qsizetype i) const { return i >= m_size || !isWordChar(m_text[i]); }

    // A number begins here when no word, decimal, path or time runs into it.
    bool numberStartsAt(qsizetype i) const
    {
        if (i == 0)
            return true;
        const char16_t before = at(i - 1);
        if (isWordChar(QChar(before)) || before == u'.' || before == u':' || before == u'/')
            return false;
        // The second number of "10-12" is no start of its own, but the one in "room -5" is.
        // `clockAt` sets this rule aside for the end of a range.
        return !(isDash(before) && i >= 2 && isDigit(at(i - 2)));
    }
    bool numberEndsAt(qsizetype i) const
    {
        if (!wordEndsAt(i))
            return false;
        // Punctuation blocks the end only when a digit follows: "March 5." at the end of a
        // sentence is a date, while "March 5.5" is not.
        const char16_t after = at(i);
        return !((after == u'.' || after == u':' || after == u'/' || isDash(after) || after == u',') && isDigit(at(i + 1)));
    }

    // The digits at i, at most `most` of them and no more following.
    std::optional<std::pair<int, qsizetype>> digits(qsizetype i, int least, int most) const
    {
        qsizetype j = i;
        int value = 0;
        while (j < m_size && isDigit(at(j))) {
            // One digit too many refuses the whole number instead of cutting it, so "20255" is not
            // read as the year 2025. Callers ask for at most four digits, which keeps `value` far
            // from overflow.
            if (j - i >= most)
                return std::nullopt;
            value = value * 10 + (at(j) - u'0');
            ++j;
        }
        if (j - i < least)
            return std::nullopt;
        return std::make_pair(value, j);
    }

    // The word of ASCII letters at i, looked up, ending where a word ends.
    std::optional<std::pair<Word, qsizetype>> wordAt(qsizetype i) const
    {
        // Ten letters hold the longest table words, such as "wednesday" with nine. A longer word
        // is refused before it could write past the buffer.
        char lower[10];
        qsizetype j = i;
        while (j < m_size && isAsciiLetter(at(j))) {
            if (j - i >= qsizetype(sizeof lower))
                return std::nullopt;
            // Setting this bit lowers an ASCII capital and leaves a lowercase letter alone. That
            // holds just for letters, which the loop's condition has ensured.
            lower[j - i] = char(at(j) | 0x20);
            ++j;
        }
        if (j == i || !wordEndsAt(j))
            return std::nullopt;
        const auto &table = words();
        const auto it = table.find(std::string_view(lower, size_t(j - i)));
        if (it == table.end())
            return std::nullopt;
        // Only the first letter is tested: "Sat" and "SAT" pass, "sat" does not.
        if (it->second.needsCapital && !(at(i) >= u'A' && at(i) <= u'Z'))
            return std::nullopt;
        return std::make_pair(it->second, j);
    }

    std::optional<std::pair<Word, qsizetype>> wordOf(qsizetype i, Kind kind) const
    {
        auto w = wordAt(i);
        if (!w || w->first.kind != kind)
            return std::nullopt;
        return w;
    }

    // After a day or a time: where the other half may begin past ",", "on" (and "at" or "@" before a day;
    // before a time they are the time's own), or -1.
    qsizetype joinedAfter(qsizetype end, bool atToo) const
    {
        const qsizetype gap = spaces(end);
        const char16_t c = at(gap);
        if (c == u',' || (atToo && c == u'@'))
            return spaces(gap + 1);
        // Without a comma or "@", the two halves need at least one space between them.
        if (gap == end)
            return -1;
        if (auto w = wordAt(gap); w && (w->first.kind == Kind::On || (atToo && w->first.kind == Kind::At))) {
            const qsizetype after = spaces(w->second);
            return after > w->second ? after : -1;
        }
        // After a time a plain space is enough, as in "3pm tomorrow". After a day the answer is
        // -1, because `dayAndTime` has already tried the position after the space.
        return atToo ? gap : -1;
    }

    // The first character settles the form: a digit leads to `numericDayAt`, a table word to one
    // of the cases below. Each case either completes the day or gives up; none falls back to a
    // shorter reading, so "next" without a weekday is nothing. Words that only begin a time, such
    // as "noon", end in the default and are left to `timeAt`.
    std::optional<DayPart> dayAt(qsizetype i) const
    {
        if (isDigit(at(i)))
            return numericDayAt(i);
        const auto w = wordAt(i);
        if (!w)
            return std::nullopt;
        DayPart day;
        day.begin = i;
        day.end = w->second;
        const qsizetype next = spaces(w->second);
        const bool spaced = next > w->second;
        switch (w->first.kind) {
        case Kind::RelativeDay:
        case Kind::Tonight:
            day.kind = DayPart::Relative;
            day.offset = w->first.value;
            day.tonight = w->first.kind == Kind::Tonight;
            return day;
        case Kind::In: {
            if (!spaced)
                return std::nullopt;
            int count = 0;
            qsizetype j = next;
            // The count is up to three digits or a number word from the table, and the unit must
            // follow after a space. "in two weeks" gives an offset of 14, "in 10 days" one of 10,
            // while "in 1000 days" is refused.
            if (auto n = digits(next, 1, 3)) {
                count = n->first;
                j = n->second;
            } else if (auto c = wordOf(next, Kind::Count)) {
                count = c->first.value;
                j = c->second;
            } else {
                return std::nullopt;
            }
            const qsizetype unitAt = spaces(j);
            const auto unit = unitAt > j ? wordAt(unitAt) : std::nullopt;
            if (!unit || (unit->first.kind != Kind::Day && unit->first.kind != Kind::Week))
                return std::nullopt;
            day.kind = DayPart::Relative;
            day.offset = unit->first.kind == Kind::Week ? 7 * count : count;
            day.end = unit->second;
            return day;
        }
        case Kind::Next:
        case Kind::This: {
            const auto weekday = spaced ? wordOf(next, Kind::Weekday) : std::nullopt;
            if (!weekday)
                return std::nullopt;
            day.kind = DayPart::Weekday;
            day.weekday = weekday->first.value;
            // "this Friday" and a bare "Friday" give the same day. "next" matters later, in
            // `instantOf`, and only when today is that weekday.
            day.next = w->first.kind == Kind::Next;
            day.end = weekday->second;
            return day;
        }
        case Kind::Weekday:
            day.kind = DayPart::Weekday;
            day.weekday = w->first.value;
            return day;
        case Kind::The: {
            // The ending is required here: "the 5th" is a day, while "the 5" could count anything.
            const auto ordinal = spaced ? dayNumberAt(next, true) : std::nullopt;
            if (!ordinal)
                return std::nullopt;
            day.kind = DayPart::Ordinal;
            day.day = ordinal->first;
            day.end = ordinal->second;
            return day;
        }
        case Kind::Month: {
            qsizetype j = w->second;
            // A dot may follow a month word of up to four letters, so "Sept. 5" is read. In
            // "march. 5" the dot ends a sentence, and the space looked for after the word is not
            // found.
            if (at(j) == u'.' && j - i <= 4)
                ++j;
            const qsizetype dayAt = spaces(j);
            // A month needs its day number, which keeps the ordinary words "may" and "march" from
            // being dates by themselves.
            const auto number = dayAt > j ? dayNumberAt(dayAt, false) : std::nullopt;
            if (!number)
                return std::nullopt;
            day.kind = DayPart::Written;
            day.month = w->first.value;
            day.day = number->first;
            day.end = number->second;
            yearAfter(day);
            return day;
        }
        default:
            return std::nullopt;
        }
    }

    // A day of the month, 1 to 31, with its ordinal ending ("5th") required or optional.
    std::optional<std::pair<int, qsizetype>> dayNumberAt(qsizetype i, bool ordinal) const
    {
        if (!numberStartsAt(i))
            return std::nullopt;
        const auto n = digits(i, 1, 2);
        if (!n || n->first < 1 || n->first > 31)
            return std::nullopt;
        qsizetype end = n->second;
        // Folds case, so "5TH" passes. The ending is not matched to the number: "5st" is read as
        // the 5th. In text that stops after the digits, the null from `at` becomes a space here
        // and matches no ending.
        const char16_t a = at(end) | 0x20, b = at(end + 1) | 0x20;
        if ((a == u's' && b == u't') || (a == u'n' && b == u'd') || (a == u'r' && b == u'd') || (a == u't' && b == u'h'))
            end += 2;
        else if (ordinal)
            return std::nullopt;
        if (!numberEndsAt(end))
            return std::nullopt;
        return std::make_pair(n->first, end);
    }

    // ", 2025" or " 2025" after a written day.
    void yearAfter(DayPart &day) const
    {
        qsizetype j = spaces(day.end);
        if (at(j) == u',')
            j = spaces(j + 1);
        // Something must part the year from the day. Each early return leaves `day` as it was, so
        // in "March 5, 3pm" the day still ends before the comma and the time can join it.
        if (j == day.end || !numberStartsAt(j))
            return;
        // Four digits from 1900 to 2099 make a year. Another number, as in "March 5, 1530", stays
        // outside the phrase.
        const auto year = digits(j, 4, 4);
        if (!year || year->first < 1900 || year->first > 2099 || !numberEndsAt(year->second))
            return;
        day.year = year->first;
        day.end = year->second;
    }

    std::optional<DayPart> numericDayAt(qsizetype i) const
    {
        if (!numberStartsAt(i))
            return std::nullopt;
        DayPart day;
        day.begin = i;
        day.kind = DayPart::Written;
        // 2025-03-05
        if (const auto year = digits(i, 4, 4)) {
            const qsizetype m = year->second;
            // Four digits lead only to the year-month-day form: once they are read, a missing dash
            // ends the attempt. Month and day must have two digits each, so "2025-3-5" is not
            // taken.
            if (at(m) != u'-')
                return std::nullopt;
            const auto month = digits(m + 1, 2, 2);
            if (!month || at(month->second) != u'-')
                return std::nullopt;
            const auto dayOf = digits(month->second + 1, 2, 2);
            if (!dayOf || !numberEndsAt(dayOf->second) || month->first < 1 || month->first > 12 || dayOf->first < 1 ||
                dayOf->first > 31)
                return std::nullopt;
            day.year = year->first;
            day.month = month->first;
            day.day = dayOf->first;
            day.end = dayOf->second;
            return day;
        }
        const auto first = digits(i, 1, 2);
        if (!first)
            return std::nullopt;
        // 3/5 and 3/5/25
        if (at(first->second) == u'/') {
            const auto second = digits(first->second + 1, 1, 2);
            if (!second)
                return std::nullopt;
            qsizetype end = second->second;
            if (at(end) == u'/') {
                const auto year = digits(end + 1, 2, 4);
                // Two or four digits make a year here, three do not.
                if (!year || (year->second - end - 1) == 3)
                    return std::nullopt;
                // Two digits belong to this century: 25 becomes 2025 and 99 becomes 2099.
                day.year = year->first < 100 ? 2000 + year->first : year->first;
                end = year->second;
            }
            if (!numberEndsAt(end))
                return std::nullopt;
            // The locale settles which number is the month, and the other order is not tried. With
            // the month first, "3/5" is March 5 and "25/3" is no date. Days are checked against
            // 31, not against the month's length.
            day.month = m_monthFirst ? first->first : second->first;
            day.day = m_monthFirst ? second->first : first->first;
            if (day.month < 1 || day.month > 12 || day.day < 1 || day.day > 31)
                return std::nullopt;
            day.end = end;
            return day;
        }
        // 5 March, 5th March
        const auto number = dayNumberAt(i, false);
        if (!number)
            return std::nullopt;
        const qsizetype monthAt = spaces(number->second);
        const auto month = monthAt > number->second ? wordOf(monthAt, Kind::Month) : std::nullopt;
        if (!month)
            return std::nullopt;
        day.day = number->first;
        day.month = month->first.value;
        day.end = month->second;
        yearAfter(day);
        return day;
    }

    // `ending` for the second clock of a range, which follows its dash.
    std::optional<Clock> clockAt(qsizetype i, bool ending = false) const
    {
        // Reads one clock and leaves its meaning to `clockTimeAt`: a bare "3" comes back as a
        // clock too, though it may turn out to be no time at all. For the end of a range, the
        // digit before the dash would make `numberStartsAt` refuse, so that test is passed over.
        if (!isDigit(at(i)) || !(ending || numberStartsAt(i)))
            return std::nullopt;
        const auto hour = digits(i, 1, 2);
        if (!hour)
            return std::nullopt;
        Clock clock;
        clock.hour = hour->first;
        clock.end = hour->second;
        clock.oneDigit = hour->second - i == 1;
        if (at(clock.end) == u':') {
            const auto minute = digits(clock.end + 1, 2, 2);
            if (!minute || minute->first > 59)
                return std::nullopt;
            clock.minute = minute->first;
            clock.hasMinutes = true;
            clock.end = minute->second;
        }
        // am and pm, dots optional, after any space (ICU writes a narrow no-break space before them).
        qsizetype j = spaces(clock.end);
        // Folds case, so "PM" and "P.M." are read like "pm". The dot after the "m" is taken only
        // if there was one after the first letter, so in "at 3pm." the full stop stays outside the
        // phrase.
        const char16_t letter = at(j) | 0x20;
        if (letter == u'a' || letter == u'p') {
            qsizetype k = j + 1;
            const bool dotted = at(k) == u'.';
            if (dotted)
                ++k;
            if ((at(k) | 0x20) == u'm') {
                ++k;
                if (dotted && at(k) == u'.')
                    ++k;
                // An hour outside 1 to 12 leaves the letters unread. "15 pm" then comes back as a
                // bare 15 without am or pm, which `clockTimeAt` does not accept as a single time.
                if (wordEndsAt(k) && clock.hour >= 1 && clock.hour <= 12) {
                    clock.meridiem = letter == u'a' ? 1 : 2;
                    clock.end = k;
                    return clock;
                }
            }
        }
        // A dash may follow: the clock may begin a range.
        const char16_t after = at(clock.end);
        if (!wordEndsAt(clock.end) || clock.hour > 23 ||
            ((after == u'.' || after == u':' || after == u'/' || after == u',') && isDigit(at(clock.end + 1))))
            return std::nullopt;
        return clock;
    }

    // Nobody meets at three in the night: an hour of one to seven written as one digit without am or pm is
    // the afternoon's ("at 3", "3:30"); "07:30" and "15:00" are read as written.
    static bool afternoon(const Clock &clock) { return clock.oneDigit && clock.hour >= 1 && clock.hour <= 7; }

    static int hourOf(const Clock &clock, int meridiem)
    {
        if (meridiem == 0)
            return afternoon(clock) ? clock.hour + 12 : clock.hour;
        // The remainder handles twelve: 12am gives 0, 12pm gives 12 and 3pm gives 15.
        return clock.hour % 12 + (meridiem == 2 ? 12 : 0);
    }

    // A time of day written with am or pm, with minutes, "noon" or "midnight"; a range when one follows a dash.
    std::optional<TimePart> clockTimeAt(qsizetype i) const
    {
        // Tries "noon" and "midnight", then a range, then a single clock. A range that does not
        // hold together is not the end: the first clock may still stand alone, with the phrase
        // ending before the dash.
        TimePart time;
        time.begin = i;
        if (const auto w = wordAt(i); w && (w->first.kind == Kind::Noon || w->first.kind == Kind::Midnight)) {
            time.hour = w->first.kind == Kind::Noon ? 12 : 0;
            time.end = w->second;
            return zoneAfter(time);
        }
        const auto first = clockAt(i);
        if (!first)
            return std::nullopt;
        const qsizetype dash = spaces(first->end);
        if (isDash(at(dash))) {
            if (const auto second = clockAt(spaces(dash + 1), true)) {
                int startMeridiem = first->meridiem;
                bool ranged = true;
                if (second->meridiem != 0 && startMeridiem == 0) {
                    // The first clock borrows the half of the day written after the second:
                    // "2-3pm" runs from 14:00 to 15:00. If that puts the start after the end, the
                    // other half is taken; 3 minus the value swaps 1 (am) and 2 (pm). For
                    // "11-1pm", 23 is more than 13, so the start becomes 11:00 and the length 120
                    // minutes.
                    startMeridiem = second->meridiem;
                    // "11-1pm" starts in the morning.
                    if (first->hour <= 12 && hourOf(*first, startMeridiem) > hourOf(*second, second->meridiem))
                        startMeridiem = 3 - startMeridiem;
                } else if (second->meridiem == 0) {
                    // Without am or pm on either side both clocks need minutes, so "3-5" is no
                    // range while "10:00-11:30" is one of 90 minutes. "10am-11" is not ranged
                    // either, and gives just 10am.
                    ranged = startMeridiem == 0 ? first->hasMinutes && second->hasMinutes : false;
                }
                // A start that takes am or pm must lie between 1 and 12. "14:00-3pm" fails this
                // and gives the single time 14:00.
                if (ranged && (startMeridiem == 0 || first->hour >= 1) && first->hour <= (startMeridiem ? 12 : 23)) {
                    const int from = hourOf(*first, startMeridiem) * 60 + first->minute;
                    // In "6:30-9:00" the start is read as 18:30, minute 1110, but 9:00 is minute
                    // 540. Twelve hours more make it 1260, a length of 150 minutes.
                    int to = hourOf(*second, second->meridiem) * 60 + second->minute;
                    // "6:30–9:00" goes on into the evening.
                    if (startMeridiem == 0 && second->meridiem == 0 && afternoon(*first) && to < from && to < 12 * 60)
                        to += 12 * 60;
                    // Wraps a range that passes midnight: "11pm-1am" has 60 minus 1380, or -1320,
                    // which becomes 120. Equal ends give 0 and are not treated as a range.
                    const int minutes = ((to - from) % 1440 + 1440) % 1440;
                    if (minutes > 0) {
                        time.hour = from / 60;
                        time.minute = from % 60;
                        time.rangeMinutes = minutes;
                        time.end = second->end;
                        return zoneAfter(time);
                    }
                }
            }
        }
        // A bare number is no time here; `timeAt` accepts one after "at" or "@".
        if (first->meridiem == 0 && !first->hasMinutes)
            return std::nullopt;
        time.hour = hourOf(*first, first->meridiem);
        time.plain = first->meridiem == 0;
        time.minute = first->minute;
        time.end = first->end;
        return zoneAfter(time);
    }

    std::optional<TimePart> timeAt(qsizetype i) const
    {
        qsizetype after = -1;
        if (at(i) == u'@') {
            after = spaces(i + 1);
        } else if (const auto w = wordOf(i, Kind::At)) {
            after = spaces(w->second);
            if (after == w->second)
                return std::nullopt;
        }
        if (after < 0)
            return clockTimeAt(i);
        // The returned time begins at the clock, so in "at 3pm" the word "at" stays outside the
        // phrase.
        if (auto time = clockTimeAt(after))
            return time;
        // A bare hour keeps its "at".
        if (!numberStartsAt(after))
            return std::nullopt;
        const auto hour = digits(after, 1, 2);
        if (!hour || hour->first < 1 || hour->first > 23 || !numberEndsAt(hour->second))
            return std::nullopt;
        TimePart time;
        // Begins at the "at" or "@", without which the number would say nothing about time.
        time.begin = i;
        time.end = hour->second;
        time.hour = hour->first <= 7 ? hour->first + 12 : hour->first;  // written without am or pm
        time.plain = true;
        return zoneAfter(time);
    }

    TimePart zoneAfter(TimePart time) const
    {
        const qsizetype j = spaces(time.end);
        // The abbreviation must follow after a space and be a whole word, as in "3pm EST". When
        // none fits, the time comes back unchanged, and the space after it is not taken into the
        // phrase.
        if (j == time.end || j + 3 > m_size || !wordEndsAt(j + 3))
            return time;
        for (const Zone &zone : ownZones) {
            if (at(j) == char16_t(zone.abbreviation[0]) && at(j + 1) == char16_t(zone.abbreviation[1]) &&
                at(j + 2) == char16_t(zone.abbreviation[2])) {
                time.zone = zone.id;
                time.end = j + 3;
                break;
            }
        }
        return time;
    }

    QStringView m_text;
    qsizetype m_size;
    bool m_monthFirst;
};

// Compares where month and day first appear in the default locale's short date format: "M/d/yy"
// gives true, "dd/MM/yyyy" false. A format without a month gives false.
bool monthFirst()
{
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    const qsizetype month = format.indexOf(u'M');
    const qsizetype day = format.indexOf(u'd');
    return month >= 0 && (day < 0 || month < day);
}

// The instant of a phrase, its missing parts taken from `now` in its zone.
std::optional<QDateTime> instantOf(const std::optional<DayPart> &day, const std::optional<TimePart> &time,
                                   const QDateTime &now, const QByteArray &zoneID)
{
    // "Today" is worked out in the phrase's own zone, so near midnight a time with "PST" may count
    // from another date than one without a zone.
    const ZoneCalendar calendar(zoneID);
    const ZoneCalendar::Fields today = calendar.fields(now);
    int year = today.year, month = today.month, date = today.day, shift = 0;
    if (day) {
        switch (day->kind) {
        case DayPart::Relative:
            shift = day->offset;
            break;
        case DayPart::Weekday:
            // Days until the weekday, 0 to 6, with 7 added to keep the remainder from going
            // negative. From Friday (6) to Monday (2) that is (2 - 6 + 7) % 7 = 3. Today's own
            // weekday gives 0, which "next" turns into a full week. On other days "next Monday"
            // and "Monday" are the same.
            shift = (day->weekday - today.weekday + 7) % 7;
            if (shift == 0 && day->next)
                shift = 7;
            break;
        case DayPart::Written:
            if (day->year)
                year = day->year;
            month = day->month;
            date = day->day;
            break;
        case DayPart::Ordinal:
            date = day->day;
            break;
        }
    }
    // A day without a time stands at noon, "tonight" at 20:00.
    const int hour = time ? time->hour : (day && day->tonight ? 20 : 12);
    const int minute = time ? time->minute : 0;
    // The day is passed on without being brought into the month: "tomorrow" on the 31st asks for
    // day 32. `build` must go on accepting such days, or relative phrases near a month's end would
    // fail.
    return calendar.build(year, month, date + shift, hour, minute);
}

} // namespace

// The day-first reading is tried before the time-first one, and the first that succeeds is taken.
// In "call on Friday at 3pm", "call" and "on" begin nothing and are passed; "Friday at 3pm" is
// then one find, with start 8 and length 13.
QList<Find> find(QStringView text, const QDateTime &now, const QTimeZone &unnamedZone)
{
    QList<Find> out;
    const Scanner scanner(text, monthFirst());
    const QByteArray unnamedID = unnamedZone.id();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t c = text[i].unicode();
        const bool candidate = (isDigit(c) || isAsciiLetter(c) || c == u'@') && scanner.wordStartsAt(i);
        if (!candidate) {
            ++i;
            continue;
        }
        std::optional<DayPart> day;
        std::optional<TimePart> time;
        qsizetype begin = i, end = i;
        if (const auto dayFirst = scanner.dayAndTime(i)) {
            day = dayFirst->first;
            time = dayFirst->second;
            end = time ? time->end : day->end;
        } else if (const auto timeFirst = scanner.timeAndDay(i)) {
            time = timeFirst->second;
            // Taken from the time and not from `i`, since the scan may have stood on an "at" that
            // does not belong to the phrase.
            begin = time->begin;
            end = time->end;
            if (timeFirst->first.begin >= 0) {
                day = timeFirst->first;
                end = day->end;
            }
        }
        if (!day && !time) {
            // Past the rest of this word or number: nothing inside it begins a phrase.
            ++i;
            while (i < size && (text[i].isLetterOrNumber() || text[i] == u'_'))
                ++i;
            continue;
        }
        const QByteArray zoneID = time && time->zone ? QByteArray(time->zone) : unnamedID;
        Find found;
        found.start = begin;
        found.length = end - begin;
        found.zone = time && time->zone ? QTimeZone(zoneID) : QTimeZone();
        found.duration = time ? time->rangeMinutes * 60.0 : 0;
        // When no instant can be built, the find is still appended with an invalid `date`, so a
        // caller must check it before use.
        if (const auto date = instantOf(day, time, now, zoneID))
            found.date = *date;
        out.append(found);
        // Going on from the end is what keeps finds from overlapping, and what makes each pass
        // move forward.
        i = end;
    }
    return out;
}

} // namespace DatePhrases
