#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// A date or time found in a page's text, as the chips and the event prefill use it.
// Thread: any; a plain value. Failure: none.
struct DetectedDate {
    // The phrase as found, with a zone abbreviation taken after it, trimmed of spaces and tabs.
    QString text;
    // The resolved start; 09:00 of the day when the phrase names no time of day.
    QDateTime start;
    // The zone the phrase was read and `start` built in; never invalid.
    QTimeZone timeZone;
    // The length of a span such as "2-3pm", in seconds; present only when greater than 0.
    std::optional<double> duration;
    // True when the phrase names no time of day.
    bool allDay = false;
    // The line (or lines) that hold the phrase, trimmed of white space and line breaks.
    QString line;

    // What chips and the records of added events are known by: `key(text)`.
    QString id() const { return key(text); }

    // The text lower-cased, cut at every character that is neither a letter nor a number, the pieces joined
    // with "-": "Lunch, March 5 at 3PM" gives "lunch-march-5-at-3pm".
    static QString key(const QString &text);

    bool operator==(const DetectedDate &) const = default;
};
