#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringView>
#include <QTimeZone>

// Our English phrase finder for dates and times in running text. Its bounds become the chips' keys, so what
// it takes is fixed:
// - days: "today", "tonight", "tomorrow", "yesterday", "in N days|weeks"; weekdays and their abbreviations
//   (the words "Sat", "Sun" and "Wed" only with a capital), also after "next" or "this"; "March 5", "5 March",
//   "the 5th", with an optional year; "3/5" in the locale's order of day and month; "2025-03-05";
// - times: "3pm", "15:00", "noon", "midnight"; a bare hour after "at" or "@" keeps that word ("at 3"); hours
//   1 to 7 written as one digit without am or pm ("at 3", "3:30") are the afternoon's; "2-3pm" and
//   "10:00–11:30" give a length; then one of its own zones (EST/EDT, CST/CDT, MST/MDT, PST/PDT, GMT/UTC), in
//   capitals;
// - a day and a time join across a space, ",", "at", "@" or "on"; a leading "on", "by", "for" or "from" is
//   never part of a phrase. Any Unicode space counts as a space.
// Thread: any; pure. Failure: none; text that is not a date is passed over.
namespace DatePhrases {

struct Find {
    // UTF-16 offsets of the phrase in the searched text.
    qsizetype start = 0;
    qsizetype length = 0;
    // The instant named: the phrase's wall-clock fields in its own zone, else in the zone for phrases that name
    // none; relative words and missing parts taken from `now` there; a day without a time at noon.
    QDateTime date;
    // The zone the phrase names; invalid when it names none.
    QTimeZone zone;
    // The length of a time range, in seconds; 0 when the phrase names none.
    double duration = 0;

    bool operator==(const Find &) const = default;
};

// Every phrase in text order; none overlap. Linear in the text's length.
QList<Find> find(QStringView text, const QDateTime &now, const QTimeZone &unnamedZone);

} // namespace DatePhrases
