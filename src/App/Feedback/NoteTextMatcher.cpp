/*
 * Replaces occurrences of a fixed set of texts in a string. The constructor files each non-empty
 * text in m_byKey under its key and sets that key's bit in m_filter; replaceAll slides a window of
 * each distinct length over the input, asks the filter first, then the table, then compares
 * characters. Both sides must build keys through hashOf and keyOf, or a text would not be found
 * again.
 */
#include "App/Feedback/NoteTextMatcher.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::uint64_t kBase = 0x100000001b3ULL;
constexpr unsigned kFilterBits = 24;

std::uint64_t hashOf(QStringView text)
{
    // A polynomial modulo 2^64: "ab" gives a * kBase + b, the form the rolling step in replaceAll
    // relies on.
    std::uint64_t hash = 0;
    for (const QChar c : text)
        hash = hash * kBase + c.unicode();
    return hash;
}

struct Hit {
    qsizetype start;
    qsizetype length;
};

} // namespace

NoteTextMatcher::NoteTextMatcher(QStringList texts) : m_texts(std::move(texts)), m_filter(size_t(1) << (kFilterBits - 6))
{
    std::set<qsizetype> lengths;
    m_byKey.reserve(m_texts.size());
    for (qsizetype i = 0; i < m_texts.size(); ++i) {
        const QString &text = m_texts.at(i);
        if (text.isEmpty())
            continue;
        const std::uint64_t key = keyOf(hashOf(text), text.size());
        m_byKey.insert(key, i);
        // The key's low 6 bits pick the bit and the next 18 the word, out of 2^18 words; mayHold
        // must split the key the same way.
        m_filter[(key >> 6) & ((size_t(1) << (kFilterBits - 6)) - 1)] |= std::uint64_t(1) << (key & 63);
        lengths.insert(text.size());
    }
    m_lengths.assign(lengths.begin(), lengths.end());
}

std::uint64_t NoteTextMatcher::keyOf(std::uint64_t hash, qsizetype length)
{
    // The length mixed in, so that texts of different lengths with one hash stay apart in the filter.
    std::uint64_t key = hash ^ (std::uint64_t(length) * 0x9e3779b97f4a7c15ULL);
    key ^= key >> 29;
    key *= 0xbf58476d1ce4e5b9ULL;
    return key ^ (key >> 32);
}

bool NoteTextMatcher::mayHold(std::uint64_t key) const
{
    return m_filter[(key >> 6) & ((size_t(1) << (kFilterBits - 6)) - 1)] & (std::uint64_t(1) << (key & 63));
}

QString NoteTextMatcher::replaceAll(const QString &text, const QString &replacement) const
{
    std::vector<Hit> hits;
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    for (const qsizetype length : m_lengths) {
        if (length > text.size())
            break;
        std::uint64_t power = 1; // kBase to the length - 1
        for (qsizetype i = 1; i < length; ++i)
            power *= kBase;
        std::uint64_t hash = hashOf(QStringView(text).left(length));
        for (qsizetype start = 0;; ++start) {
            const std::uint64_t key = keyOf(hash, length);
            if (mayHold(key)) {
                const QStringView window = QStringView(text).mid(start, length);
                for (auto it = m_byKey.constFind(key); it != m_byKey.cend() && it.key() == key; ++it) {
                    // A text given twice is in the table twice; the break keeps it to one hit per
                    // window.
                    if (m_texts.at(it.value()) == window) {
                        hits.push_back({start, length});
                        break;
                    }
                }
            }
            if (start + length >= text.size())
                break;
            // Drops the first character and takes in the next: "ab" is a * kBase + b, less a *
            // kBase leaves b, and "bc" is b * kBase + c. Unsigned wrap-around keeps this exact.
            hash = (hash - chars[start] * power) * kBase + chars[start + length];
        }
    }
    if (hits.empty())
        return text;
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        return a.length != b.length ? a.length > b.length : a.start < b.start;
    });
    std::vector<bool> taken(size_t(text.size()), false);
    std::vector<Hit> kept;
    for (const Hit &hit : hits) {
        const auto from = taken.begin() + hit.start;
        // With "ab" and "bcd" in "abcd", the longer text takes places 1 to 3, so "ab" finds place
        // 1 taken and is dropped whole.
        if (std::find(from, from + hit.length, true) != from + hit.length)
            continue;
        std::fill(from, from + hit.length, true);
        kept.push_back(hit);
    }
    std::sort(kept.begin(), kept.end(), [](const Hit &a, const Hit &b) { return a.start < b.start; });
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (const Hit &hit : kept) {
        result += QStringView(text).mid(from, hit.start - from);
        result += replacement;
        from = hit.start + hit.length;
    }
    result += QStringView(text).mid(from);
    return result;
}
