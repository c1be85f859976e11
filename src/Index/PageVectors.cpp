/*
 * Keeps vectors for pages and for words in the index file as blobs of raw floats, and ranks pages
 * by closeness to a query vector. Page vectors are written on the write queue, and the generation
 * is bumped afterwards. semanticNeighbours takes its rows from vectorMatrix, which shares one
 * centred, normalized matrix until m_generation moves and then rebuilds it from the table. Word
 * vectors go another way: storeWordVectors replaces the whole set together with its stamp and
 * dimension, and storedWordVectors turns it back into an Embedder. Database failures are logged
 * here rather than thrown to the caller.
 */
#include "Index/Embedder.h"
#include "Index/IndexLog.h"
#include "Index/SearchIndex.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

// The batch is one transaction: a failure on one vector leaves none of them stored.
void SearchIndex::storeVectors(const QList<PageVector> &vectors)
{
    if (vectors.isEmpty())
        return;
    // Straight on the writer rather than through write(): a vector leaves the kept page stamps valid.
    m_writeQueue->sync([&] {
        try {
            m_writer->transaction([&] {
                for (const PageVector &page : vectors) {
                    // The floats are copied as they lie in memory, so 256 of them make a blob of
                    // 1024 bytes. Readers compare that size with the dimension before they use a
                    // row.
                    const QByteArray blob(reinterpret_cast<const char *>(page.vector.constData()),
                                          qsizetype(page.vector.size() * sizeof(float)));
                    // The EXISTS test drops the vector of a page that was deleted while its vector
                    // was being computed. The page ID is therefore bound twice, first as a value
                    // and last for the test.
                    m_writer->run(QStringLiteral("INSERT OR REPLACE INTO vectors(page_id, hash, dim, vec) "
                                                 "SELECT ?,?,?,? WHERE EXISTS(SELECT 1 FROM pages WHERE id = ?)"),
                                  {page.pageID, page.hash, qint64(page.vector.size()), blob, page.pageID});
                }
            });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << vectors.size() << "page vectors not stored:" << SQLiteDB::describe(error);
        }
        // Bumped after the commit: were it done before, vectorMatrix could read the old rows and
        // keep them under the new generation.
        bumpGeneration();
    });
}

// Runs on the write queue because it reads through m_writer. After a failure the result holds the
// rows read so far, so a page that is absent from it may still have a vector.
QHash<QString, QString> SearchIndex::vectorHashes()
{
    return m_writeQueue->sync([&] {
        QHash<QString, QString> hashes;
        try {
            m_writer->query(QStringLiteral("SELECT page_id, hash FROM vectors"), {}, true,
                            [&](const SQLiteDB::Row &r) { hashes.insert(r.text(0), r.text(1)); });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Vector hashes read in part:" << SQLiteDB::describe(error);
        }
        return hashes;
    });
}

namespace {
// Keys in the meta table. The two entries are deleted and written together with the rows of
// word_vectors, which they describe.
const QString kWordVectorsStamp = QStringLiteral("wordVectors.stamp");
const QString kWordVectorsDimension = QStringLiteral("wordVectors.dimension");
} // namespace

// A null embedder clears the kept set. The raw pointer is enough because sync waits until the work
// is done.
void SearchIndex::storeWordVectors(const Embedder *embedder)
{
    m_writeQueue->sync([&] {
        try {
            m_writer->transaction([&] {
                m_writer->run(QStringLiteral("DELETE FROM word_vectors"));
                m_writer->run(QStringLiteral("DELETE FROM meta WHERE key IN (?, ?)"), {kWordVectorsStamp, kWordVectorsDimension});
                // This return leaves only the transaction's body; the COMMIT still follows, so the
                // two deletes take effect.
                if (!embedder)
                    return;
                // A row per word: one blob of the whole model read back at every start cost more than the rest of
                // the start, as large values in SQLite do.
                const QStringList words = embedder->words();
                const int dimension = embedder->dimension();
                // One flat array, row after row: with a dimension of 100, the vector of word 3
                // starts at float 300. It has to hold words.size() times dimension floats.
                const float *values = embedder->vectors().constData();
                for (qsizetype row = 0; row < words.size(); ++row)
                    m_writer->run(QStringLiteral("INSERT INTO word_vectors(row, word, vec) VALUES(?,?,?)"),
                                  {qint64(row), words[row],
                                   QByteArray(reinterpret_cast<const char *>(values + row * dimension),
                                              qsizetype(dimension * sizeof(float)))});
                // Written in the same transaction as the rows, so the stamp cannot be found beside
                // a half-written set.
                m_writer->run(QStringLiteral("INSERT INTO meta(key, value) VALUES(?, ?), (?, ?)"),
                              {kWordVectorsStamp, embedder->stamp(), kWordVectorsDimension, qint64(dimension)});
            });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Word vectors not kept:" << SQLiteDB::describe(error);
        }
    });
}

// Reads the stamp alone, without loading the word rows.
QString SearchIndex::storedWordVectorsStamp() { return QString::fromUtf8(meta(kWordVectorsStamp)); }

// Gives null when no set is kept, when a read fails, when a row has the wrong size, or when
// Embedder::fromRows refuses the data.
std::shared_ptr<const Embedder> SearchIndex::storedWordVectors()
{
    return read([&](SQLiteDB &db) -> std::shared_ptr<const Embedder> {
        QString stamp;
        qint64 dimension = 0;
        QStringList words;
        QList<float> vectors;
        bool torn = false;
        try {
            db.query(QStringLiteral("SELECT key, value FROM meta WHERE key IN (?, ?)"),
                            {kWordVectorsStamp, kWordVectorsDimension}, false, [&](const SQLiteDB::Row &r) {
                                // The rows of meta come in no set order, so the key tells them
                                // apart. A dimension that is not a number converts to 0 and is
                                // turned away below.
                                if (r.text(0) == kWordVectorsStamp)
                                    stamp = r.text(1);
                                else
                                    dimension = r.text(1).toLongLong();
                            });
            if (dimension <= 0)
                return nullptr;
            // Not count(*), which reads every row's page once more.
            const qint64 rows = db.scalarInt(QStringLiteral("SELECT ifnull(max(row) + 1, 0) FROM word_vectors"));
            words.reserve(rows);
            vectors.reserve(rows * dimension);
            db.query(QStringLiteral("SELECT word, vec FROM word_vectors ORDER BY row"), {}, false,
                            [&](const SQLiteDB::Row &r) {
                                // SQLite owns these bytes only until the statement moves on, so
                                // they are copied into the array before the callback ends.
                                const auto *blob = static_cast<const char *>(sqlite3_column_blob(r.statement(), 1));
                                const int bytes = sqlite3_column_bytes(r.statement(), 1);
                                if (bytes != dimension * qint64(sizeof(float))) {
                                    // A callback cannot stop the query, so the remaining rows
                                    // still pass through and the flag rejects the whole set
                                    // afterwards. Skipping just this row would hide that the set
                                    // is incomplete.
                                    torn = true;
                                    return;
                                }
                                words.append(r.text(0));
                                const qsizetype at = vectors.size();
                                vectors.resize(at + dimension);
                                std::memcpy(vectors.data() + at, blob, size_t(bytes));
                            });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Kept word vectors unread:" << SQLiteDB::describe(error);
            return nullptr;
        }
        if (torn)
            return nullptr; // the next pass learns them again
        std::optional<Embedder> embedder = Embedder::fromRows(int(dimension), stamp, words, std::move(vectors));
        return embedder ? std::make_shared<const Embedder>(std::move(*embedder)) : nullptr;
    });
}

// A failed read counts as 0.
qint64 SearchIndex::vectorCount()
{
    try {
        return read([](SQLiteDB &db) { return db.scalarInt(QStringLiteral("SELECT count(*) FROM vectors")); });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Vectors not counted:" << SQLiteDB::describe(error);
        return 0;
    }
}

std::shared_ptr<const SearchIndex::VectorMatrix> SearchIndex::vectorMatrix()
{
    // Taken before the rows are read. If a write lands during the build, the matrix is kept under
    // the older number and the next call builds it again.
    const quint64 generation = m_generation.load();
    {
        // The lock covers only the look at the kept matrix, not the build, so two threads may
        // build at once and the later one to finish is kept.
        QMutexLocker locker(&m_stateLock);
        if (m_matrix && m_matrixGeneration == generation)
            return m_matrix;
    }
    auto matrix = std::make_shared<VectorMatrix>();
    QList<QList<float>> vectors;
    try {
        read([&](SQLiteDB &db) {
            db.query(QStringLiteral("SELECT page_id, dim, vec FROM vectors"), {}, false, [&](const SQLiteDB::Row &r) {
                const qint64 dimension = r.integer(1);
                const QByteArray blob = r.blob(2);
                // A row of another embedding, or a torn blob, would skew every score: it is left out.
                if (dimension <= 0 || blob.size() != dimension * qint64(sizeof(float)) ||
                    (matrix->dimension != 0 && dimension != matrix->dimension))
                    return;
                // The first usable row sets the dimension that the following rows must match.
                matrix->dimension = int(dimension);
                QList<float> vector(dimension);
                std::memcpy(vector.data(), blob.constData(), size_t(blob.size()));
                matrix->ids.append(r.text(0));
                vectors.append(std::move(vector));
            });
        });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Vectors read in part:" << SQLiteDB::describe(error);
    }
    const int dimension = matrix->dimension;
    // The mean is subtracted so that what all pages have in common does not count as likeness.
    // Vectors (1, 0) and (0, 1) have the mean (0.5, 0.5) and become (0.5, -0.5) and (-0.5, 0.5)
    // before they are normalized.
    matrix->mean = QList<float>(dimension, 0.0f);
    if (!vectors.isEmpty()) {
        // Summed in double, since adding many floats in single precision would lose small
        // contributions.
        std::vector<double> sums(dimension, 0.0);
        for (const QList<float> &vector : std::as_const(vectors))
            for (int d = 0; d < dimension; ++d)
                sums[d] += vector[d];
        for (int d = 0; d < dimension; ++d)
            matrix->mean[d] = float(sums[d] / double(vectors.size()));
    }
    matrix->rows.reserve(vectors.size() * dimension);
    for (QList<float> &vector : vectors) {
        for (int d = 0; d < dimension; ++d)
            vector[d] -= matrix->mean[d];
        matrix->rows.append(Embedder::normalized(std::move(vector)));
    }
    QMutexLocker locker(&m_stateLock);
    // Callers that hold the former matrix keep it alive through their shared pointer; it is
    // replaced here, not changed.
    m_matrix = matrix;
    m_matrixGeneration = generation;
    return matrix;
}

// Returns at most limit pages, best score first. An absent allowed set admits every page, an empty
// one admits none. A query of another dimension than the matrix gets an empty list.
QList<SearchIndex::Neighbour> SearchIndex::semanticNeighbours(const QList<float> &query, int limit,
                                                              const std::optional<QSet<QString>> &allowed)
{
    const std::shared_ptr<const VectorMatrix> matrix = vectorMatrix();
    const int dimension = matrix->dimension;
    if (matrix->ids.isEmpty() || dimension != query.size() || limit <= 0)
        return {};
    // The query must be centred on the pages' mean and normalized as the rows were, or the dot
    // products would not be comparable.
    QList<float> centred = query;
    for (int d = 0; d < dimension; ++d)
        centred[d] -= matrix->mean[d];
    centred = Embedder::normalized(std::move(centred));

    const qsizetype count = matrix->ids.size();
    std::vector<float> scores(count);
    for (qsizetype row = 0; row < count; ++row) {
        const float *values = matrix->rows.constData() + row * dimension;
        double dot = 0;
        for (int d = 0; d < dimension; ++d)
            dot += double(values[d]) * double(centred[d]);
        scores[row] = float(dot);
    }
    // Mean and deviation cover all pages, before allowed is applied, so a page's z does not depend
    // on the filter. Scores 0.1, 0.1 and 0.4 have mean 0.2 and deviation about 0.14, which gives
    // the last one a z of about 1.41.
    const double mean = std::accumulate(scores.begin(), scores.end(), 0.0) / double(count);
    double variance = 0;
    for (float score : scores)
        variance += (score - mean) * (score - mean);
    const double deviation = std::sqrt(variance / double(count));

    QList<Neighbour> neighbours;
    for (qsizetype row = 0; row < count; ++row) {
        if (allowed && !allowed->contains(matrix->ids[row]))
            continue;
        // With one page, or with equal scores, the deviation is 0 and there is nothing to divide
        // by.
        const float z = deviation > 0 ? float((scores[row] - mean) / deviation) : 0.0f;
        neighbours.append({matrix->ids[row], scores[row], z});
    }
    // Stable, so pages with equal scores stay in matrix order.
    std::stable_sort(neighbours.begin(), neighbours.end(),
                     [](const Neighbour &a, const Neighbour &b) { return a.score > b.score; });
    if (neighbours.size() > limit)
        neighbours.resize(limit);
    return neighbours;
}
