#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Cuts an AI's streamed answer into complete top-level JSON object texts as each one closes, skipping prose,
// blank lines and code fences between them. It does not parse values: it follows strings, escapes, braces
// and brackets. Two refinements let one large object stream as JSON Lines do: the object items of a list
// under an `unwrap` key are handed out as they close (wrapped under a singular key when one is given) and
// later left out of the final object, which then carries "_streamed": true; and the string value of an
// `early` key is handed out as a one-key object as soon as it closes.
// Positions and counts are in UTF-16 code units: every delimiter is an ASCII character, read as JSON reads
// it, so a piece that ends between a letter and its combining mark changes nothing.
// Thread: `append` from any thread (an exchange's text handler); `takeObjects` and `reset` on one thread at a
// time; all three hold the lock for their whole run. Failure: none; text that is not JSON gives objects a
// decoder refuses or none, and an object still open when the answer ends is never handed out.
class JSONObjectStream {
public:
    // List key -> the key each handed-out item is wrapped under (none: handed out as it is).
    using Unwrap = QHash<QString, std::optional<QString>>;

    explicit JSONObjectStream(Unwrap unwrap = {}, QSet<QString> early = {});
    JSONObjectStream(const JSONObjectStream &) = delete;
    JSONObjectStream &operator=(const JSONObjectStream &) = delete;

    // Feeds one piece of the answer.
    void append(QStringView piece);
    // Scans what was fed since the last call and returns the object texts completed meanwhile, in the order
    // they completed. A final text longer than what was fed so far supplies the missing tail first.
    QStringList takeObjects(const std::optional<QString> &finalText = std::nullopt);
    // Forgets everything fed and any half-read object (the answer starts over), keeping `unwrap` and `early`.
    void reset();

    // Code units scanned since creation or the last reset.
    qsizetype scanned() const;

private:
    QString rest(QStringView object) const;
    void scan(QStringList &out);

    mutable QMutex m_lock;
    const Unwrap m_unwrap;
    const QSet<QString> m_early;
    QString m_pending;
    qsizetype m_scanned = 0;
    // The open object from its "{" up to the last unit scanned; empty outside an object.
    QString m_current;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    int m_brackets = 0;
    QString m_lastString;
    qsizetype m_stringStart = 0;
    std::optional<QString> m_key;
    std::optional<QString> m_listKey;
    std::optional<qsizetype> m_itemStart;
    std::optional<qsizetype> m_valueStart;
    QSet<QString> m_unwrapped;
};

// What one streamed exchange has built so far; read and written on the main thread only.
template <typename Value>
struct StreamState {
    Value value;
    // Findings taken into `value`.
    int received = 0;
    // A removal line took something out of `value`.
    bool removed = false;
    // Headings answered in this exchange.
    QStringList headings;
    // Findings dropped because they held nothing but the instructions.
    int promptOnly = 0;
};
