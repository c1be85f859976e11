#pragma once

#include <QByteArray>
#include <QStringView>

#include <compare>

// How titles are compared everywhere in the library: "en_US" rules whatever the user's own locale is, ignoring
// case, accents and character width, and comparing digit runs by their value ("page 2" before "Page 10").
// Safe to call from any thread: each thread works on its own copy of the collator. Never fails: without ICU's
// data it falls back to a case-blind order by code point.
class Collation {
public:
    static std::weak_ordering compare(QStringView a, QStringView b);
    static bool equivalent(QStringView a, QStringView b) { return compare(a, b) == 0; }

    // A key whose plain byte order agrees with compare(): sorting a long list builds each key once and then
    // compares bytes, which is far cheaper than collating inside every comparison.
    static QByteArray sortKey(QStringView text);
};
