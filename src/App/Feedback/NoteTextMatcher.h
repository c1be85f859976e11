#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Every occurrence of many literal texts (a library's titles and lines, hundreds of thousands of them) found in
// one report in one go: a rolling hash per distinct length, a bit filter in front of the table, and each hit
// checked character for character. Where hits overlap, the longer text wins, then the earlier one, as if each
// text were replaced in turn, longest first.
// Thread: built on any thread, then read from any. Failure: none.
class NoteTextMatcher {
public:
    explicit NoteTextMatcher(QStringList texts);

    // `text` with every occurrence of a candidate replaced by `replacement`.
    QString replaceAll(const QString &text, const QString &replacement) const;

private:
    static std::uint64_t keyOf(std::uint64_t hash, qsizetype length);
    bool mayHold(std::uint64_t key) const;

    QStringList m_texts;
    std::vector<qsizetype> m_lengths; // distinct, ascending
    QMultiHash<std::uint64_t, qsizetype> m_byKey;
    std::vector<std::uint64_t> m_filter;
};
