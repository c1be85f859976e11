/*
 * Looks up small sets of page ids and keeps named byte values in the meta table. The id lookups go
 * through read(), while both meta functions run on the write queue with the writer's connection,
 * so a value asked for after a store reflects that store. Database errors end here: they are
 * logged, and the caller gets whatever was gathered before the failure.
 */
#include "Index/SearchIndex.h"

#include "Index/IndexLog.h"

// The index's small reads and stored values beside the pages: which pages hold attachments, every page id,
// and the meta table's values (learned state, versions) that outlive a start.

QSet<QString> SearchIndex::pagesWithAttachments()
{
    QSet<QString> ids;
    try {
        read([&](SQLiteDB &db) {
            // Either sign is enough: a count on the page's own row or a row in the attachments
            // table. UNION merges the two lists and drops ids found in both.
            db.query(QStringLiteral("SELECT id FROM pages WHERE attachments > 0 UNION SELECT page_id FROM attachments"), {},
                     false, [&](const SQLiteDB::Row &r) { ids.insert(r.text(0)); });
        });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Pages with attachments read in part:" << SQLiteDB::describe(error);
    }
    return ids;
}

void SearchIndex::setMeta(const QString &key, const QByteArray &value)
{
    m_writeQueue->sync([&] {
        try {
            // An empty value is kept as no row at all, so meta() answers the same empty array for
            // a key that was cleared and one that was never set.
            if (value.isEmpty())
                m_writer->run(QStringLiteral("DELETE FROM meta WHERE key = ?"), {key});
            else
                m_writer->run(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)"), {key, value});
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Index value" << key << "not stored:" << SQLiteDB::describe(error);
        }
    });
}

QByteArray SearchIndex::meta(const QString &key)
{
    return m_writeQueue->sync([&] {
        QByteArray value;
        try {
            m_writer->query(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key}, false,
                            [&](const SQLiteDB::Row &r) { value = r.blob(0); });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Index value" << key << "unread:" << SQLiteDB::describe(error);
        }
        return value;
    });
}

QSet<QString> SearchIndex::pageIDs()
{
    QSet<QString> ids;
    try {
        read([&](SQLiteDB &db) {
            db.query(QStringLiteral("SELECT id FROM pages"), {}, false,
                     [&](const SQLiteDB::Row &r) { ids.insert(r.text(0)); });
        });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Page ids read in part:" << SQLiteDB::describe(error);
    }
    return ids;
}
