#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class SearchIndex;
class SearchIndexSession;
class SQLiteDB;

// Answers that views read from the search index (sidebar page counts, to-do lists, smart folders), each read
// once per index revision on the index's reader thread and kept until the revision moves, so that a view asks
// as often as it paints and the window never waits for the index.
// Thread: main thread only; the reads run on the reader thread and land here while this object lives, with
// the revision they were asked at, so an answer for an older revision is dropped. Failure: a read that throws
// logs one line and leaves the key without an answer until the next revision.
class IndexReads : public QObject {
    Q_OBJECT
public:
    using Body = std::function<QVariant(SQLiteDB &)>;

    explicit IndexReads(SearchIndexSession &session, QObject *parent = nullptr);

    // The answer for the current revision; asks for it (once) when there is none yet and tells `ready`.
    std::optional<QVariant> value(const QString &key, const Body &body);

    // Pages per section id, as the index holds them.
    std::optional<QHash<QString, qint64>> sectionPageCounts();

Q_SIGNALS:
    // The answer for `key` arrived; ask value() again.
    void ready(const QString &key);

private:
    SearchIndexSession &m_session;
    quint64 m_revision = 0;
    QHash<QString, QVariant> m_values;
    QHash<QString, bool> m_asked;
};
