#pragma once

#include <QString>

class JsonValue;

// The writer of every JSON side file (a page's advice, clean version, links, recap, call
// questions; the data folder's calendar events), so that they all share one shape on disk and are
// replaced atomically. Each owner turns its value into a JsonValue (its toJson()) and reads the
// file back itself. Thread: any thread, one writer per file at a time. Failure: see save().
class JsonSideFile {
public:
    // Creates the file's folder, encodes and writes atomically. Throws the first failure (FileError
    // for the folder, VeltError for encoding, SafeWrite::Failure for the write); the old file is
    // then untouched.
    static void save(const JsonValue &value, const QString &url);
};
