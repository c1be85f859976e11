#pragma once

#include <QByteArray>
#include <QString>

// Decodes UTF-8 that arrives in chunks of a pipe: a character split between two chunks is held back and
// decoded whole with the next one, so it never reads as two replacement characters. Invalid bytes read
// as U+FFFD.
// Thread: one at a time (its owner's). Failure: none.
class Utf8Carry {
public:
    QString decode(const QByteArray &chunk);
    // What is held back once the stream has ended: an unfinished character reads as U+FFFD.
    QString finish();

private:
    QByteArray m_held;
};
