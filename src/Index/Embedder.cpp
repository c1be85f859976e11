#include "Index/Embedder.h"

#include "Index/SearchIndex.h"

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <libstemmer.h>

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>

namespace {

constexpr qsizetype bodyCharacters = 40000;
constexpr int wordsPerText = 3000;

// Snowball stemmers keep state between calls, so each caller gets its own.
class Stemmer {
public:
    Stemmer() : m_stemmer(sb_stemmer_new("english", "UTF_8")) {}
    ~Stemmer() { sb_stemmer_delete(m_stemmer); }
    Stemmer(const Stemmer &) = delete;
    Stemmer &operator=(const Stemmer &) = delete;

    QString stem(const QString &word)
    {
        if (!m_stemmer)
            return word;
        const QByteArray bytes = word.toUtf8();
        const sb_symbol *stemmed =
            sb_stemmer_stem(m_stemmer, reinterpret_cast<const sb_symbol *>(bytes.constData()), int(bytes.size()));
        if (!stemmed)
            return word; // out of memory: the word itself still finds its own kind
        return QString::fromUtf8(reinterpret_cast<const char *>(stemmed), sb_stemmer_length(m_stemmer));
    }

private:
    sb_stemmer *m_stemmer;
};

bool hasLetter(QStringView token)
{
    return std::any_of(token.begin(), token.end(), [](QChar c) { return c.isLetter(); });
}

Eigen::MatrixXf orthonormal(const Eigen::MatrixXf &columns)
{
    Eigen::HouseholderQR<Eigen::MatrixXf> qr(columns);
    return qr.householderQ() * Eigen::MatrixXf::Identity(columns.rows(), columns.cols());
}

} // namespace

const QSet<QString> &Embedder::stopWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *word :
             {"the", "a", "an", "and", "or", "but", "of", "to", "in", "on", "for", "with", "at", "by", "from", "as",
              "is", "are", "was", "were", "be", "been", "being", "i", "we", "you", "he", "she", "it", "they", "this",
              "that", "these", "those", "also", "get", "got", "have", "has", "had", "do", "does", "did", "not", "no",
              "so", "if", "then", "than", "there", "here", "will", "would", "can", "could", "should", "may", "might",
              "must", "our", "your", "their", "its", "my", "me", "him", "her", "them", "us", "what", "which", "who",
              "when", "where", "why", "how", "all", "any", "some", "into", "about", "over", "under", "after",
              "before", "just", "very", "more", "most", "such", "only", "own", "same", "today", "yesterday",
              "tomorrow", "etc", "via", "per", "let", "make", "made", "one", "two"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

QStringList Embedder::contentWords(QStringView text, int limit)
{
    QStringList words;
    if (limit <= 0 || text.isEmpty())
        return words;
    Stemmer stemmer;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), int(text.size()));
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QStringView token = text.sliced(start, end - start);
        start = end;
        if (token.size() < 3 || !hasLetter(token))
            continue;
        const QString lower = token.toString().toLower();
        if (stopWords().contains(lower))
            continue;
        const QString stem = stemmer.stem(lower);
        if (stem.size() < 3 || stopWords().contains(stem))
            continue;
        words.append(stem);
        if (words.size() >= limit)
            break;
    }
    return words;
}

Embedder::Vector Embedder::normalized(Vector vector)
{
    double sum = 0;
    for (float value : vector)
        sum += double(value) * double(value);
    if (!(sum > 0))
        return vector;
    const double scale = 1.0 / std::sqrt(sum);
    for (float &value : vector)
        value = float(value * scale);
    return vector;
}

std::optional<Embedder> Embedder::fromTable(const QHash<QString, Vector> &table)
{
    if (table.isEmpty())
        return std::nullopt;
    Embedder embedder;
    embedder.m_dimension = int(table.cbegin()->size());
    if (embedder.m_dimension == 0)
        return std::nullopt;
    QStringList words = table.keys();
    words.sort();
    auto vectors = std::make_shared<QList<float>>();
    QString stampText;
    for (const QString &word : std::as_const(words)) {
        const Vector &vector = table.value(word);
        if (vector.size() != embedder.m_dimension)
            return std::nullopt;
        embedder.m_words.insert(word, int(embedder.m_words.size()));
        vectors->append(vector);
        embedder.m_sourceVocabulary.insert(word);
        stampText += word + u'=';
        for (float value : vector)
            stampText += QString::number(value) + u',';
    }
    embedder.m_vectors = std::move(vectors);
    embedder.m_stamp = SearchIndex::libraryHash(stampText);
    return embedder;
}

std::optional<Embedder> Embedder::learn(qsizetype pageCount, const std::function<QString(qsizetype)> &pageText,
                                        const LearnOptions &options)
{
    if (pageCount < options.minimumPages)
        return std::nullopt;
    const int wordsPerPage =
        int(std::min<qsizetype>(options.wordsPerPage, std::max<qsizetype>(50, options.wordsInAll / pageCount)));
    // Words as numbers while reading: one list of ints per page instead of every page's strings.
    QHash<QString, int> interned;
    QStringList spellings;
    QList<int> counts;
    QList<QList<int>> texts;
    texts.reserve(pageCount);
    for (qsizetype p = 0; p < pageCount; ++p) {
        const QString page = pageText(p);
        QList<int> ids;
        for (const QString &word :
             contentWords(QStringView(page).first(std::min(page.size(), bodyCharacters)), wordsPerPage)) {
            auto found = interned.constFind(word);
            if (found == interned.cend()) {
                found = interned.insert(word, int(spellings.size()));
                spellings.append(word);
                counts.append(0);
            }
            ++counts[*found];
            ids.append(*found);
        }
        texts.append(std::move(ids));
    }
    QList<int> kept;
    for (int id = 0; id < int(spellings.size()); ++id)
        if (counts[id] >= options.minimumCount)
            kept.append(id);
    // Most frequent first, ties by spelling, so that the same library always learns the same vectors.
    std::sort(kept.begin(), kept.end(), [&](int a, int b) {
        return counts[a] != counts[b] ? counts[a] > counts[b] : spellings[a] < spellings[b];
    });
    if (kept.size() > options.maximumWords)
        kept.resize(options.maximumWords);
    if (kept.size() < options.minimumWords)
        return std::nullopt;
    QStringList vocabulary;
    QList<int> row(spellings.size(), -1);
    for (int i = 0; i < int(kept.size()); ++i) {
        row[kept[i]] = i;
        vocabulary.append(spellings[kept[i]]);
    }

    const int size = int(vocabulary.size());
    // Co-occurrences within the window, nearer words weighing more.
    std::unordered_map<quint64, float> pairs;
    for (const QList<int> &text : std::as_const(texts)) {
        QList<int> ids;
        ids.reserve(text.size());
        for (int word : text)
            if (row[word] >= 0)
                ids.append(row[word]);
        for (qsizetype i = 0; i < ids.size(); ++i)
            for (qsizetype j = i + 1; j < ids.size() && j <= i + options.window; ++j) {
                const float weight = 1.0f / float(j - i);
                pairs[quint64(ids[i]) * quint64(size) + quint64(ids[j])] += weight;
                pairs[quint64(ids[j]) * quint64(size) + quint64(ids[i])] += weight;
            }
    }
    std::vector<double> rowSums(size, 0.0);
    for (const auto &[key, value] : pairs)
        rowSums[key / quint64(size)] += value;
    // Contexts weighed by count^0.75, which keeps rare words from getting inflated associations.
    std::vector<double> contextWeight(size);
    double contextTotal = 0;
    for (int i = 0; i < size; ++i)
        contextTotal += (contextWeight[i] = std::pow(rowSums[i], 0.75));
    std::vector<Eigen::Triplet<float>> triplets;
    triplets.reserve(pairs.size());
    for (const auto &[key, value] : pairs) {
        const int a = int(key / quint64(size)), b = int(key % quint64(size));
        const double pmi = std::log(double(value) * contextTotal / (rowSums[a] * contextWeight[b]));
        if (pmi > 0)
            triplets.emplace_back(a, b, float(pmi));
    }
    Eigen::SparseMatrix<float> ppmi(size, size);
    ppmi.setFromTriplets(triplets.begin(), triplets.end());
    ppmi.makeCompressed();

    // A randomised truncated SVD: the few hundred strongest directions of a matrix far too big to decompose.
    const int dimension = std::max(2, std::min(options.dimension, size / 4));
    const int sample = std::min(size, dimension + 10);
    std::mt19937 random(20240611u);
    std::normal_distribution<float> normal;
    Eigen::MatrixXf omega(size, sample);
    for (Eigen::Index c = 0; c < omega.cols(); ++c)
        for (Eigen::Index r = 0; r < omega.rows(); ++r)
            omega(r, c) = normal(random);
    Eigen::MatrixXf basis = orthonormal(ppmi * omega);
    for (int round = 0; round < 2; ++round)
        basis = orthonormal(ppmi * orthonormal(Eigen::MatrixXf(ppmi.transpose() * basis)));
    const Eigen::MatrixXf projected = (ppmi.transpose() * basis).transpose(); // sample × size
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> solver(projected * projected.transpose());
    // Eigenvalues come in increasing order: the strongest directions are the last columns.
    const Eigen::MatrixXf left = basis * solver.eigenvectors().rightCols(dimension).rowwise().reverse();
    const Eigen::VectorXf singular = solver.eigenvalues().tail(dimension).reverse().cwiseMax(0).cwiseSqrt();

    Embedder embedder;
    embedder.m_dimension = dimension;
    auto vectors = std::make_shared<QList<float>>();
    vectors->reserve(qsizetype(size) * dimension);
    QString stampText = QString::number(dimension) + u';';
    for (int i = 0; i < size; ++i) {
        Vector vector(dimension);
        for (int d = 0; d < dimension; ++d)
            vector[d] = left(i, d) * std::sqrt(singular(d));
        vectors->append(normalized(std::move(vector)));
        embedder.m_words.insert(vocabulary[i], i);
        embedder.m_sourceVocabulary.insert(vocabulary[i]);
        stampText += vocabulary[i] + u'=' + QString::number(counts[kept[i]]) + u',';
    }
    embedder.m_vectors = std::move(vectors);
    embedder.m_stamp = SearchIndex::libraryHash(stampText);
    return embedder;
}

std::optional<Embedder::Vector> Embedder::wordVector(const QString &stem) const
{
    const auto found = m_words.constFind(stem);
    if (found == m_words.cend())
        return std::nullopt;
    return m_vectors->mid(qsizetype(*found) * m_dimension, m_dimension);
}

std::optional<Embedder::Vector> Embedder::average(const QStringList &words) const
{
    if (m_dimension == 0)
        return std::nullopt;
    std::vector<double> sums(m_dimension, 0.0);
    int count = 0;
    for (const QString &word : words) {
        const auto found = m_words.constFind(word);
        if (found == m_words.cend())
            continue;
        const float *values = m_vectors->constData() + qsizetype(*found) * m_dimension;
        for (int d = 0; d < m_dimension; ++d)
            sums[d] += values[d];
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    Vector vector(m_dimension);
    for (int d = 0; d < m_dimension; ++d)
        vector[d] = float(sums[d] / count);
    return normalized(std::move(vector));
}

std::optional<Embedder::Vector> Embedder::vector(QStringView query) const
{
    return average(contentWords(query, wordsPerText));
}

std::optional<Embedder::Vector> Embedder::vector(QStringView title, QStringView body) const
{
    const QStringList titleWords = contentWords(title, wordsPerText);
    return average(titleWords + titleWords +
                   contentWords(body.first(std::min(body.size(), bodyCharacters)), wordsPerText));
}
