#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <optional>

// A tool's standard output cut into lines as it arrives, each line handed out once. The search for a line
// feed starts where the previous one stopped, so a line of many megabytes that comes in many chunks is
// scanned once, not once per chunk.
// Thread: one at a time (its owner's). Failure: none.
class LineSplitter {
public:
    // Appends `chunk` and returns the lines it completed, in order, without their line feeds.
    QList<QByteArray> feed(const QByteArray &chunk);
    // What is left after the last line feed, emptied.
    QByteArray takeRest();

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
};

// One line of a tool's event stream as a JSON object; none for an empty line, one that is not JSON, or JSON
// that is not an object. Invalid UTF-8 inside it reads as U+FFFD.
std::optional<QJsonObject> parseEventLine(const QByteArray &line);
