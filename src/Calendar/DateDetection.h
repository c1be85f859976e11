#pragma once

#include "Calendar/DetectedDate.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The dates and times written in a note, each placed against a reference day (the page's creation) rather than
// the moment of reading: "tomorrow" in a note made last Monday is last Tuesday. Phrases come from our own
// finder (`DatePhrases`); this adds zone abbreviations it does not know, whether a phrase names a time of day,
// and the re-anchoring of phrases that lack a full date.
// Thread: any; pure, its tables built once. Failure: none thrown; a phrase no date can be built from is left out.
namespace DateDetection {

// Only this many UTF-16 code units of a text are read, whatever its size.
inline constexpr qsizetype textLimit = 100000;

// Zone abbreviations the finder does not attach itself, to the zone each names.
const QHash<QString, QByteArray> &extraZones();

// The dates of the text in text order, no two with the same key (the first wins). `localZone` is the zone of
// phrases that name none.
QList<DetectedDate> detect(const QString &text, const QDateTime &reference, const QDateTime &now,
                           const QTimeZone &localZone);

// A stretch of a text, from `start` up to but not including `end`, in UTF-16 code units.
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const Span &) const = default;
};

// The same, without the phrases that reach into any of `skipped` (in text order, none overlapping another):
// the parts of a text whose dates and times are not dates to offer, such as a link's address.
QList<DetectedDate> detectOutside(const QString &text, const QList<Span> &skipped, const QDateTime &reference,
                                  const QDateTime &now, const QTimeZone &localZone);

// The finder's date for `words` moved to the reference day where the phrase lacks a full date, built in `zone`;
// `detectedZone` is the zone the finder read the phrase in (the system's when absent).
std::optional<QDateTime> resolve(const QDateTime &detected, const QString &words,
                                 const std::optional<QTimeZone> &detectedZone, const QTimeZone &zone, bool allDay,
                                 const QDateTime &reference, const QDateTime &now);

} // namespace DateDetection
