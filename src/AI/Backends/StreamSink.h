#pragma once

#include <QMutex>
#include <QString>

// Text that arrives in pieces on another thread (a reply streaming on a session's thread, a tool's error
// output), gathered under a lock so that another thread may read it whole at any time. A bounded sink keeps
// only the newest part of a flood: at least `keepLast` code units, whole characters.
// Thread: any; every call takes the lock. Failure: none.
class StreamSink {
public:
    StreamSink() = default;
    explicit StreamSink(qsizetype keepLast) : m_keepLast(keepLast) {}

    void append(const QString &piece);
    QString text() const;
    // A reply asked for again replaces the first one from its start.
    void clear();

private:
    mutable QMutex m_lock;
    QString m_buffer;
    qsizetype m_keepLast = -1;
};
