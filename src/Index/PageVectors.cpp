#include "Index/Embedder.h"
#include "Index/IndexLog.h"
#include "Index/SearchIndex.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

void SearchIndex::storeVector(const QString &pageID, const QString &hash, const QList<float> &vector)
{
    // Straight on the writer rather than through write(): a vector leaves the kept page stamps valid.
    m_writeQueue->sync([&] {
        const QByteArray blob(reinterpret_cast<const char *>(vector.constData()),
                              qsizetype(vector.size() * sizeof(float)));
        try {
            m_writer->run(QStringLiteral("INSERT OR REPLACE INTO vectors(page_id, hash, dim, vec) "
                                         "SELECT ?,?,?,? WHERE EXISTS(SELECT 1 FROM pages WHERE id = ?)"),
                          {pageID, hash, qint64(vector.size()), blob, pageID});
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Vector of" << pageID << "not stored:" << SQLiteDB::describe(error);
        }
        bumpGeneration();
    });
}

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
    const quint64 generation = m_generation.load();
    {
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
    matrix->mean = QList<float>(dimension, 0.0f);
    if (!vectors.isEmpty()) {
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
    m_matrix = matrix;
    m_matrixGeneration = generation;
    return matrix;
}

QList<SearchIndex::Neighbour> SearchIndex::semanticNeighbours(const QList<float> &query, int limit,
                                                              const std::optional<QSet<QString>> &allowed)
{
    const std::shared_ptr<const VectorMatrix> matrix = vectorMatrix();
    const int dimension = matrix->dimension;
    if (matrix->ids.isEmpty() || dimension != query.size() || limit <= 0)
        return {};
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
    const double mean = std::accumulate(scores.begin(), scores.end(), 0.0) / double(count);
    double variance = 0;
    for (float score : scores)
        variance += (score - mean) * (score - mean);
    const double deviation = std::sqrt(variance / double(count));

    QList<Neighbour> neighbours;
    for (qsizetype row = 0; row < count; ++row) {
        if (allowed && !allowed->contains(matrix->ids[row]))
            continue;
        const float z = deviation > 0 ? float((scores[row] - mean) / deviation) : 0.0f;
        neighbours.append({matrix->ids[row], scores[row], z});
    }
    std::stable_sort(neighbours.begin(), neighbours.end(),
                     [](const Neighbour &a, const Neighbour &b) { return a.score > b.score; });
    if (neighbours.size() > limit)
        neighbours.resize(limit);
    return neighbours;
}
