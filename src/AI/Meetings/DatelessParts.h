#pragma once

#include "Calendar/DateDetection.h"

#include <QList>
#include <QString>

// The parts of a page whose dates and times are not for the calendar: the lines of a recording's transcript
// ("0:18" is a moment of the call), a link's text and address (an audio file named by the day it was recorded)
// and a meeting note's own "Date:" line (the meeting it was made for, already in the calendar).
// Thread: any; pure. Failure: none; Markdown that is not a link is read as text.
namespace DatelessParts {

// The spans of `body` to leave out, in text order, none overlapping another.
QList<DateDetection::Span> of(const QString &body);

} // namespace DatelessParts
