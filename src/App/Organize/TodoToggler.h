#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Sets one task box of a page to ticked or unticked. The index hands over an ordinal and a text that may be
// stale, so the text decides which box is meant; when neither the ordinal nor any task's text agrees with it,
// nothing changes rather than a box the user never saw.
// Thread: any (pure functions). Failure: none; a mismatch changes nothing.
namespace TodoToggler {

// The whole new body, or nothing when no box was set.
std::optional<QString> toggle(const QString &body, int index, const QString &text, bool done);
// Sets the box of the task with that ordinal without looking at its text.
std::optional<QString> toggle(const QString &body, int index, bool done);

// The same on a whole page file: only the three characters of the box change, every other byte
// (front matter, CRLF line ends, bytes that are not UTF-8) stays as it was.
std::optional<QByteArray> toggleInFile(const QByteArray &file, int index, const QString &text, bool done);

// What a task's text is compared by: markup and link targets dropped, trimmed, lower case.
QString key(QStringView text);

} // namespace TodoToggler
