#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <optional>

// A stream of lines (a tool's standard output, a streamed web reply) cut as it arrives, each line handed out
// once. The search for a line end starts where the previous one stopped, so a line of many megabytes that
// comes in many chunks is scanned once, not once per chunk.
// Thread: one at a time (its owner's). Failure: none.
class LineSplitter {
public:
    // A tool ends its lines with a line feed alone; a web stream (server-sent events) may end them with a
    // carriage return, a line feed or both, and a pair split between two chunks still ends one line.
    enum class Ends { lineFeed, anyBreak };
    LineSplitter() = default;
    explicit LineSplitter(Ends ends) : m_ends(ends) {}

    // Appends `chunk` and returns the lines it completed, in order, without their line ends.
    QList<QByteArray> feed(const QByteArray &chunk);
    // What is left after the last line end, emptied.
    QByteArray takeRest();

private:
    QList<QByteArray> feedAnyBreak(const QByteArray &chunk);

    Ends m_ends = Ends::lineFeed;
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
    bool m_afterReturn = false; // the last chunk ended with a carriage return
};

// One line of a tool's event stream as a JSON object; none for an empty line, one that is not JSON, or JSON
// that is not an object. Invalid UTF-8 inside it reads as U+FFFD.
std::optional<QJsonObject> parseEventLine(const QByteArray &line);
