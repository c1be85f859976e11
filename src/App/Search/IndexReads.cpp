#include "App/Search/IndexReads.h"

#include "App/Core/AppLog.h"
#include "App/Search/SearchIndexSession.h"
#include "Index/SQLiteDB.h"
#include "Platform/OffThread.h"

IndexReads::IndexReads(SearchIndexSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    connect(&session, &SearchIndexSession::indexRevisionChanged, this, [this](quint64 revision) {
        m_revision = revision;
        m_values.clear();
        m_asked.clear();
    });
    m_revision = session.indexRevision();
}

std::optional<QVariant> IndexReads::value(const QString &key, const Body &body)
{
    if (const auto found = m_values.constFind(key); found != m_values.cend())
        return *found;
    SearchIndex *index = m_session.index();
    if (!index || m_asked.value(key))
        return std::nullopt;
    m_asked.insert(key, true);
    const quint64 revision = m_revision;
    OffThread::then(this, index->readAsync(body), [this, key, revision](QVariant answer) {
        if (revision != m_revision)
            return; // the index moved on; the next ask reads again
        m_values.insert(key, std::move(answer));
        Q_EMIT ready(key);
    }).onFailed([key](const std::exception &error) {
        qCWarning(lcApp).noquote() << "The index could not answer" << key << ":" << SQLiteDB::describe(error);
    });
    return std::nullopt;
}

std::optional<QHash<QString, qint64>> IndexReads::sectionPageCounts()
{
    const std::optional<QVariant> answer = value(QStringLiteral("sectionPageCounts"), [](SQLiteDB &db) {
        QVariantHash counts;
        db.query(QStringLiteral("SELECT section_id, count(*) FROM pages GROUP BY section_id"), {}, true,
                 [&](const SQLiteDB::Row &row) { counts.insert(row.text(0), row.integer(1)); });
        return QVariant(counts);
    });
    if (!answer)
        return std::nullopt;
    QHash<QString, qint64> counts;
    const QVariantHash stored = answer->toHash();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        counts.insert(it.key(), it.value().toLongLong());
    return counts;
}
