#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Meaning vectors of words, pages and queries. There is no packaged embedding for the library's language, so
// the word vectors are learned from the library itself: positive pointwise mutual information of stems seen
// near each other, reduced by a truncated SVD. An embedder never changes once made, so one instance is shared
// by any number of threads without a lock. Failure: a library too small to learn from has no embedder
// (learn() gives none), and callers then offer no meaning-based results.
class Embedder {
public:
    using Vector = QList<float>;

    struct LearnOptions {
        int minimumPages = 30;    // fewer pages than this: no embedder
        int minimumWords = 200;   // fewer distinct stems used often enough: no embedder
        int minimumCount = 3;     // a stem must occur this often to get a vector
        int maximumWords = 30000; // the most frequent stems only
        int window = 5;           // neighbours on each side that count as near
        int dimension = 200;      // at most; small vocabularies get fewer
        int wordsPerPage = 3000;  // content words read from each page's text
        int wordsInAll = 4000000; // a large library gives fewer words per page, keeping memory and time bounded
    };

    // A fixed table of stem -> vector (tests, or a model learned elsewhere); every vector must have the same
    // length, else the table is refused (nothing).
    static std::optional<Embedder> fromTable(const QHash<QString, Vector> &table);
    // Learns word vectors from the pages' texts (title and plain text, one string per page), asked for one at
    // a time so that a large library is never held in memory at once. `stopRequested`, asked between pages
    // and between the steps of the decomposition, gives up the learning (nothing).
    static std::optional<Embedder> learn(qsizetype pageCount, const std::function<QString(qsizetype)> &pageText,
                                         const LearnOptions &options, const std::function<bool()> &stopRequested = {});
    static std::optional<Embedder> learn(const QStringList &pages, const LearnOptions &options)
    {
        return learn(pages.size(), [&pages](qsizetype i) { return pages[i]; }, options);
    }
    static std::optional<Embedder> learn(const QStringList &pages) { return learn(pages, LearnOptions{}); }

    // The text's words in order, lower-cased and stemmed, without stop words, words under three characters
    // and tokens without a letter; at most `limit`.
    static QStringList contentWords(QStringView text, int limit);
    static const QSet<QString> &stopWords();
    // A model made again from the rows the index keeps of one (words()[i] is row i of vectors(), dimension()
    // floats each); none when they do not fit together.
    static std::optional<Embedder> fromRows(int dimension, const QString &stamp, const QStringList &words,
                                            QList<float> vectors);
    // Scaled to length 1; a zero vector (or one holding a NaN) comes back unchanged.
    static Vector normalized(Vector vector);

    int dimension() const { return m_dimension; }
    int vocabularySize() const { return int(m_words.size()); }
    // In the order of their rows.
    QStringList words() const;
    const QList<float> &vectors() const { return *m_vectors; }
    // Changes whenever the vectors would: stored page vectors carry it, so a new model recomputes them.
    const QString &stamp() const { return m_stamp; }

    // The average of the query's known content words, normalised; nothing when none is known.
    std::optional<Vector> vector(QStringView query) const;
    // The title's content words twice, then those of the body's first 40,000 characters.
    std::optional<Vector> vector(QStringView title, QStringView body) const;
    std::optional<Vector> wordVector(const QString &stem) const;

private:
    std::optional<Vector> average(const QStringList &words) const;

    int m_dimension = 0;
    QHash<QString, int> m_words; // stem -> row of m_vectors
    std::shared_ptr<const QList<float>> m_vectors; // rows of m_dimension floats
    QString m_stamp;
};
