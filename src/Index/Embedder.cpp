#include "Index/Embedder.h"

#include "Index/SearchIndex.h"

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <libstemmer.h>

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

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

// Decomposed in place: a copy of a matrix of 30,000 rows is tens of megabytes.
Eigen::MatrixXf orthonormal(Eigen::MatrixXf columns)
{
    const Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXf>> qr(columns);
    return qr.householderQ() * Eigen::MatrixXf::Identity(columns.rows(), columns.cols());
}

// The positive PMI matrix, row by row in arrays of its own.
using PositiveRows = Eigen::Map<const Eigen::SparseMatrix<float, Eigen::RowMajor>>;

// `a` (or its transpose) times `x`, a few columns at a time, so that a quit waits for a few columns at most;
// none once it came.
std::optional<Eigen::MatrixXf> times(const PositiveRows &a, const Eigen::MatrixXf &x, bool transposed,
                                     const std::function<bool()> &stopped)
{
    constexpr Eigen::Index columns = 16;
    Eigen::MatrixXf product(transposed ? a.cols() : a.rows(), x.cols());
    for (Eigen::Index c = 0; c < x.cols(); c += columns) {
        if (stopped())
            return std::nullopt;
        const Eigen::Index n = std::min(columns, x.cols() - c);
        if (transposed)
            product.middleCols(c, n).noalias() = a.transpose() * x.middleCols(c, n);
        else
            product.middleCols(c, n).noalias() = a * x.middleCols(c, n);
    }
    return product;
}

void normalizeInPlace(float *values, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(values[i]) * double(values[i]);
    if (!(sum > 0))
        return;
    const double scale = 1.0 / std::sqrt(sum);
    for (int i = 0; i < count; ++i)
        values[i] = float(values[i] * scale);
}

// A randomised truncated SVD: the `dimension` strongest directions of a matrix far too big to decompose, each
// row of the result a word's vector. `release` runs once the matrix itself is no longer read.
std::optional<Eigen::MatrixXf> strongestDirections(const PositiveRows &ppmi, int size, int dimension,
                                                   const std::function<bool()> &stopped,
                                                   const std::function<void()> &release)
{
    const int sample = std::min(size, dimension + 10);
    Eigen::MatrixXf basis;
    {
        std::mt19937 random(20240611u);
        std::normal_distribution<float> normal;
        Eigen::MatrixXf omega(size, sample);
        for (Eigen::Index c = 0; c < omega.cols(); ++c)
            for (Eigen::Index r = 0; r < omega.rows(); ++r)
                omega(r, c) = normal(random);
        std::optional<Eigen::MatrixXf> range = times(ppmi, omega, false, stopped);
        if (!range)
            return std::nullopt;
        basis = orthonormal(std::move(*range));
    }
    // Each matrix of 30,000 rows goes as soon as the next is made from it: tens of megabytes each.
    for (int round = 0; round < 2; ++round) {
        std::optional<Eigen::MatrixXf> back = times(ppmi, basis, true, stopped);
        basis = Eigen::MatrixXf();
        if (!back)
            return std::nullopt;
        Eigen::MatrixXf across = orthonormal(std::move(*back));
        back.reset();
        std::optional<Eigen::MatrixXf> range = times(ppmi, across, false, stopped);
        across = Eigen::MatrixXf();
        if (!range)
            return std::nullopt;
        basis = orthonormal(std::move(*range));
    }
    std::optional<Eigen::MatrixXf> projected = times(ppmi, basis, true, stopped); // size × sample
    if (!projected)
        return std::nullopt;
    release();
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> solver(projected->transpose() * *projected);
    projected.reset();
    // Eigenvalues come in increasing order: the strongest directions are the last columns.
    Eigen::MatrixXf left = basis * solver.eigenvectors().rightCols(dimension).rowwise().reverse();
    basis.resize(0, 0);
    const Eigen::VectorXf scale = solver.eigenvalues().tail(dimension).reverse().cwiseMax(0).cwiseSqrt().cwiseSqrt();
    left.array().rowwise() *= scale.transpose().array();
    return left;
}

// Every page's words as numbers, in one list; nothing when stopped.
struct PageWords {
    QStringList spellings;
    QList<int> counts; // of each spelling's number
    std::vector<int> words;
    std::vector<qsizetype> pageStarts{0}; // where each page's words begin in `words`, then where they end
};

std::optional<PageWords> readPageWords(qsizetype pageCount, const std::function<QString(qsizetype)> &pageText,
                                      int wordsPerPage, const std::function<bool()> &stopped)
{
    // Words as numbers while reading, every page's after the one before in one list: a list per page, or a
    // hash of every pair of neighbours, held most of a gigabyte for a large library.
    QHash<QString, int> interned;
    PageWords read;
    QStringList &spellings = read.spellings;
    QList<int> &counts = read.counts;
    std::vector<int> &words = read.words;
    std::vector<qsizetype> &pageStarts = read.pageStarts;
    pageStarts.reserve(size_t(pageCount) + 1);
    // The most there can be; what short pages leave unused is never touched, and growing would copy.
    words.reserve(size_t(pageCount) * size_t(wordsPerPage));
    for (qsizetype p = 0; p < pageCount; ++p) {
        if (stopped())
            return std::nullopt;
        const QString page = pageText(p);
        for (const QString &word :
             Embedder::contentWords(QStringView(page).first(std::min(page.size(), bodyCharacters)), wordsPerPage)) {
            auto found = interned.constFind(word);
            if (found == interned.cend()) {
                found = interned.insert(word, int(spellings.size()));
                spellings.append(word);
                counts.append(0);
            }
            ++counts[*found];
            words.push_back(*found);
        }
        pageStarts.push_back(qsizetype(words.size()));
    }
    return read;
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
    normalizeInPlace(vector.data(), int(vector.size()));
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
        stampText += word + u'=';
        for (float value : vector)
            stampText += QString::number(value) + u',';
    }
    embedder.m_vectors = std::move(vectors);
    embedder.m_stamp = SearchIndex::libraryHash(stampText);
    return embedder;
}

std::optional<Embedder> Embedder::learn(qsizetype pageCount, const std::function<QString(qsizetype)> &pageText,
                                        const LearnOptions &options, const std::function<bool()> &stopRequested)
{
    const auto stopped = [&stopRequested] { return stopRequested && stopRequested(); };
    if (pageCount < options.minimumPages)
        return std::nullopt;
    const int wordsPerPage =
        int(std::min<qsizetype>(options.wordsPerPage, std::max<qsizetype>(50, options.wordsInAll / pageCount)));
    std::optional<PageWords> read = readPageWords(pageCount, pageText, wordsPerPage, stopped);
    if (!read)
        return std::nullopt;
    const QStringList &spellings = read->spellings;
    const QList<int> &counts = read->counts;
    std::vector<int> &words = read->words;
    std::vector<qsizetype> &pageStarts = read->pageStarts;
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

    // The pages' words as rows of the vocabulary; the others are left out, and are nobody's neighbours.
    qsizetype end = 0;
    for (size_t p = 0; p + 1 < pageStarts.size(); ++p) {
        const qsizetype from = pageStarts[p], to = pageStarts[p + 1];
        pageStarts[p] = end;
        for (qsizetype k = from; k < to; ++k)
            if (const int r = row[words[size_t(k)]]; r >= 0)
                words[size_t(end++)] = r;
    }
    pageStarts.back() = end;
    words.resize(size_t(end));
    words.shrink_to_fit();

    // Co-occurrences within the window, nearer words weighing more; first each word's sum over all its
    // neighbours.
    const qsizetype window = options.window;
    std::vector<double> rowSums(size, 0.0);
    for (size_t p = 0; p + 1 < pageStarts.size(); ++p)
        for (qsizetype i = pageStarts[p]; i < pageStarts[p + 1]; ++i)
            for (qsizetype j = i + 1; j < pageStarts[p + 1] && j <= i + window; ++j) {
                const float weight = 1.0f / float(j - i);
                rowSums[words[size_t(i)]] += weight;
                rowSums[words[size_t(j)]] += weight;
            }
    // Contexts weighed by count^0.75, which keeps rare words from getting inflated associations.
    std::vector<double> contextWeight(size);
    double contextTotal = 0;
    for (int i = 0; i < size; ++i)
        contextTotal += (contextWeight[i] = std::pow(rowSums[i], 0.75));

    // Then the positive PMI matrix a row at a time, from where each word occurs: the row's neighbours add up in
    // a dense row, and only its positive entries are kept.
    std::vector<qsizetype> firstOccurrence(size_t(size) + 1, 0);
    for (const int r : words)
        ++firstOccurrence[size_t(r) + 1];
    std::partial_sum(firstOccurrence.begin(), firstOccurrence.end(), firstOccurrence.begin());
    // Places in `words`, which holds a few million at most (`wordsInAll`, or 50 a page).
    std::vector<int> occurrences(words.size());
    {
        std::vector<qsizetype> next(firstOccurrence.begin(), firstOccurrence.end() - 1);
        for (size_t k = 0; k < words.size(); ++k)
            occurrences[size_t(next[size_t(words[k])]++)] = int(k);
    }
    // Held as they grow in lists whose reallocation moves rather than copies a large block.
    QList<int> rowStarts(size + 1, 0);
    QList<int> columns;
    QList<float> values;
    std::vector<float> near(size, 0.0f);
    std::vector<int> touched;
    for (int a = 0; a < size; ++a) {
        if (a % 256 == 0 && stopped())
            return std::nullopt;
        for (qsizetype o = firstOccurrence[size_t(a)]; o < firstOccurrence[size_t(a) + 1]; ++o) {
            const qsizetype k = occurrences[size_t(o)];
            const auto page = std::upper_bound(pageStarts.cbegin(), pageStarts.cend(), k) - 1;
            const qsizetype to = std::min(*(page + 1), k + window + 1);
            for (qsizetype j = std::max(*page, k - window); j < to; ++j) {
                if (j == k)
                    continue;
                const int b = words[size_t(j)];
                if (near[size_t(b)] == 0)
                    touched.push_back(b);
                near[size_t(b)] += 1.0f / float(std::abs(j - k));
            }
        }
        std::sort(touched.begin(), touched.end());
        for (const int b : touched) {
            const double pmi = std::log(double(near[size_t(b)]) * contextTotal / (rowSums[size_t(a)] * contextWeight[size_t(b)]));
            if (pmi > 0) {
                columns.append(b);
                values.append(float(pmi));
            }
            near[size_t(b)] = 0;
        }
        touched.clear();
        rowStarts[a + 1] = int(columns.size());
    }
    std::vector<int>().swap(words);
    std::vector<int>().swap(occurrences);
    const PositiveRows ppmi(size, size, columns.size(), rowStarts.constData(), columns.constData(), values.constData());

    const int dimension = std::max(2, std::min(options.dimension, size / 4));
    std::optional<Eigen::MatrixXf> directions = strongestDirections(ppmi, size, dimension, stopped, [&] {
        columns = {};
        values = {};
    });
    if (!directions)
        return std::nullopt;
    Eigen::MatrixXf left = std::move(*directions);
    directions.reset();

    Embedder embedder;
    embedder.m_dimension = dimension;
    auto vectors = std::make_shared<QList<float>>(qsizetype(size) * dimension);
    Eigen::Map<Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(vectors->data(), size, dimension) =
        left;
    left.resize(0, 0);
    QString stampText = QString::number(dimension) + u';';
    embedder.m_words.reserve(size);
    for (int i = 0; i < size; ++i) {
        normalizeInPlace(vectors->data() + qsizetype(i) * dimension, dimension);
        embedder.m_words.insert(vocabulary[i], i);
        stampText += vocabulary[i] + u'=' + QString::number(counts[kept[i]]) + u',';
    }
    embedder.m_vectors = std::move(vectors);
    embedder.m_stamp = SearchIndex::libraryHash(stampText);
    return embedder;
}

QStringList Embedder::words() const
{
    QStringList words(m_words.size());
    for (auto it = m_words.cbegin(); it != m_words.cend(); ++it)
        words[it.value()] = it.key();
    return words;
}

std::optional<Embedder> Embedder::fromRows(int dimension, const QString &stamp, const QStringList &words,
                                           QList<float> vectors)
{
    if (dimension <= 0 || stamp.isEmpty() || words.isEmpty() || vectors.size() != words.size() * dimension)
        return std::nullopt;
    Embedder embedder;
    embedder.m_dimension = dimension;
    embedder.m_stamp = stamp;
    embedder.m_words.reserve(words.size());
    for (int i = 0; i < int(words.size()); ++i)
        embedder.m_words.insert(words[i], i);
    if (embedder.m_words.size() != words.size())
        return std::nullopt; // a word twice
    embedder.m_vectors = std::make_shared<const QList<float>>(std::move(vectors));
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
