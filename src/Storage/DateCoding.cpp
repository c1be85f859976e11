/*
 * Reads and writes timestamps in four text forms: internet time with or without a fraction, a
 * spaced local time, and a bare day. The parsers share fixed-position readers for the day and the
 * clock, which ignore what comes after their own characters, so each parser decides itself what
 * may follow. Parsed values come back in UTC, and a text that fits no form gives nothing.
 */
#include "Storage/DateCoding.h"

#include "Storage/FrontMatterText.h"

#include <QTime>

using namespace FrontMatterText;

namespace {

// Writes `out` only on success, so callers may use it only after a true answer.
bool readDigits(QStringView s, qsizetype at, int count, int &out)
{
    if (at + count > s.size())
        return false;
    int v = 0;
    for (qsizetype k = at; k < at + count; ++k) {
        if (!isDigit(s[k]))
            return false;
        v = v * 10 + (s[k].unicode() - u'0');
    }
    out = v;
    return true;
}

// Reads the first ten characters and ignores the rest. The calendar check refuses days such as
// 2023-02-29.
bool readDay(QStringView s, QDate &date)
{
    int y, m, d;
    if (!readDigits(s, 0, 4, y) || s.size() < 10 || s[4] != u'-' || !readDigits(s, 5, 2, m) || s[7] != u'-'
        || !readDigits(s, 8, 2, d))
        return false;
    date = QDate(y, m, d);
    return date.isValid();
}

bool readClock(QStringView s, qsizetype at, QTime &time)
{
    int h, m, sec;
    if (!readDigits(s, at, 2, h) || s.size() < at + 8 || s[at + 2] != u':' || !readDigits(s, at + 3, 2, m)
        || s[at + 5] != u':' || !readDigits(s, at + 6, 2, sec))
        return false;
    // Second 60 is refused, so a leap second does not parse.
    if (h > 23 || m > 59 || sec > 59)
        return false;
    time = QTime(h, m, sec);
    return true;
}

std::optional<QDateTime> parseInternetForm(QStringView s, bool withFraction)
{
    QDate date;
    QTime time;
    if (!readDay(s, date) || s.size() < 20 || (s[10] != u'T' && s[10] != u't') || !readClock(s, 11, time))
        return std::nullopt;
    qsizetype i = 19;
    if (withFraction) {
        if (i >= s.size() || s[i] != u'.')
            return std::nullopt;
        ++i;
        const qsizetype start = i;
        int ms = 0;
        while (i < s.size() && isDigit(s[i])) {
            // Digits past the third are read but dropped, not rounded: ".1239" gives 123.
            if (i - start < 3)
                ms = ms * 10 + (s[i].unicode() - u'0');
            ++i;
        }
        if (i == start)
            return std::nullopt;
        // Pads a short fraction to milliseconds: ".5" leaves ms = 5, which grows to 50 and then
        // 500.
        for (qsizetype k = i - start; k < 3; ++k)
            ms *= 10;
        time = time.addMSecs(ms);
    }
    if (i >= s.size())
        return std::nullopt;
    int offset = 0;
    if (s[i] == u'Z' || s[i] == u'z') {
        if (i + 1 != s.size())
            return std::nullopt;
    } else if (s[i] == u'+' || s[i] == u'-') {
        int oh, om;
        if (s.size() != i + 6 || !readDigits(s, i + 1, 2, oh) || s[i + 3] != u':' || !readDigits(s, i + 4, 2, om)
            || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 60 + om) * 60 * (s[i] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The offset is how far the written clock runs ahead of UTC, so it is subtracted:
    // 01:00:00+02:00 has offset 7200 and becomes 23:00:00 of the day before.
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QString formatDate(const QDateTime &date, QChar separator, bool withMillis, bool utc)
{
    const QDateTime d = utc ? date.toUTC() : date.toLocalTime();
    const QDate day = d.date();
    const QTime t = d.time();
    QString s = QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
    s += separator;
    s += QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    if (withMillis)
        s += QString::asprintf(".%03d", t.msec());
    if (utc)
        s += u'Z';
    return s;
}

} // namespace

namespace DateCoding {

std::optional<QDateTime> parseInternet(QStringView text) { return parseInternetForm(text, false); }

std::optional<QDateTime> parseFractional(QStringView text) { return parseInternetForm(text, true); }

std::optional<QDateTime> parseSpaced(QStringView text)
{
    QDate date;
    QTime time;
    if (text.size() != 19 || !readDay(text, date) || text[10] != u' ' || !readClock(text, 11, time))
        return std::nullopt;
    // The text names no zone, so the machine's own is used, and the same text can mean another
    // instant elsewhere.
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

std::optional<QDateTime> parseDayOnly(QStringView text)
{
    QDate date;
    if (text.size() != 10 || !readDay(text, date))
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

std::optional<QDateTime> parse(QStringView text)
{
    const QStringView t = trimBlanks(text);
    if (auto d = parseInternet(t))
        return d;
    if (auto d = parseFractional(t))
        return d;
    if (auto d = parseSpaced(t))
        return d;
    if (auto d = parseDayOnly(t))
        return d;
    // Catches a space in place of the T when a zone follows: "2024-05-01 10:00:00Z" has 20
    // characters, while the spaced form takes exactly 19.
    if (t.size() >= 11 && t[10] == u' ') {
        QString withT = t.toString();
        withT[10] = u'T';
        if (auto d = parseInternet(withT))
            return d;
        if (auto d = parseFractional(withT))
            return d;
    }
    return std::nullopt;
}

QString internet(const QDateTime &date) { return formatDate(date, u'T', false, true); }

QString fractional(const QDateTime &date) { return formatDate(date, u'T', true, true); }

QString spaced(const QDateTime &date) { return formatDate(date, u' ', false, false); }

// Takes the UTC day, matching `parseDayOnly`: 23:00 at five hours behind UTC is already 04:00 of
// the next day.
QString dayOnly(const QDateTime &date)
{
    const QDate day = date.toUTC().date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

} // namespace DateCoding
