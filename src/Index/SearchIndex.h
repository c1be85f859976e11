#pragma once

#include "Index/SQLiteDB.h"
#include "Index/SearchQuery.h"
#include "Index/SerialQueue.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QDateTime>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QSet>

#include <atomic>
#include <memory>
#include <optional>

class Embedder;

// A time as the index stores it, seconds since the epoch, read back in UTC.
inline QDateTime dateFromIndexSeconds(double secs) { return QDateTime::fromMSecsSinceEpoch(qint64(secs * 1000.0), Qt::UTC); }

// The library's full-text index, one SQLite file per library folder. Thread-safe: every write runs on the
// writer thread with the read-write connection, every read on the reader thread with a connection that
// refuses writes; the GUI thread uses the futures (searchAsync, readAsync). Failures never reach the
// user: writes leave the rows as they were, reads give what they read, and both log to lcIndex.
class SearchIndex {
public:
    // One page as stored.
    struct Row {
        QString id;
        QString title;
        QString path;
        QString sectionID;
        QString notebookID;
        QDateTime created;
        QDateTime modified;
        qint64 openTodos = 0;
        qint64 attachments = 0;
        QStringList tags;
        bool operator==(const Row &) const = default;
    };
    // What a reconcile or rebuild did, in pages.
    struct Stats {
        int added = 0;
        int updated = 0;
        int removed = 0;
        int unchanged = 0;
        // false: a failure stopped the reconcile short (its batch rolled back), or stop() did (what it wrote stays)
        bool complete = true;
        bool operator==(const Stats &) const = default;
    };
    // One attachment file of a page as stored, with its extracted text.
    struct AttachmentRow {
        QString path;
        double mtime = 0;
        qint64 size = 0;
        QString kind; // "pdf", "image", "image-skipped", "text" or "other"
        QString text;
        bool operator==(const AttachmentRow &) const = default;
    };
    struct VocabularyEntry {
        QString term;
        qint64 pages = 0;
        bool operator==(const VocabularyEntry &) const = default;
    };

    // A page near a query in meaning: the cosine of their mean-centred vectors, and how far that stands
    // out among all pages' scores.
    struct Neighbour {
        QString id;
        float score = 0;
        float z = 0;
        bool operator==(const Neighbour &) const = default;
    };

    static constexpr int schemaVersion = 4;

    // "<supportFolder>/index-<hash of the root's clean absolute path>.sqlite"
    static QString defaultURL(const QString &root, const QString &supportFolder);
    // 64-bit FNV-1a of the UTF-8 bytes from the index's own start value, in base 36.
    static QString libraryHash(QStringView text);

    // Opens (or creates) the file; a file that cannot be opened is deleted with its -wal and -shm and
    // created afresh once. Throws SQLiteDB::DBError or VeltError when that fails too.
    SearchIndex(const QString &url, const QString &root);
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    const QString &url() const { return m_url; }
    const QString &root() const { return m_root; }

    // The body runs on the reader (or writer) thread with its connection; the caller waits for it and
    // receives its result or its exception. Called from that very thread it runs at once.
    template <class F>
    auto read(F &&body) -> decltype(body(std::declval<SQLiteDB &>()))
    {
        return m_readQueue->sync([&]() { return body(*m_reader); });
    }
    template <class F>
    auto write(F &&body) -> decltype(body(std::declval<SQLiteDB &>()))
    {
        return m_writeQueue->sync([&]() {
            // The body may change page rows in ways the index cannot follow.
            m_stamps.reset();
            noteEveryPageWritten();
            return body(*m_writer);
        });
    }
    // The body runs on the reader thread after the reads queued before it; the future carries its result.
    template <class F>
    auto readAsync(F body) -> QFuture<decltype(body(std::declval<SQLiteDB &>()))>
    {
        using R = decltype(body(std::declval<SQLiteDB &>()));
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        m_readQueue->async([this, promise, body = std::move(body)]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    body(*m_reader);
                else
                    promise->addResult(body(*m_reader));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // The body runs on the writer thread after the writes queued before it, with the writer's connection; the
    // caller does not wait. The future finishes once it has run, with its exception when it threw.
    template <class F>
    QFuture<void> writeAsync(F body)
    {
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> future = promise->future();
        promise->start();
        m_writeQueue->async([this, promise, body = std::move(body)]() mutable {
            try {
                body(*m_writer);
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Waits until every write queued so far has run.
    void flush() { m_writeQueue->drain(); }
    // Finishes when every write queued so far has run; the caller does not wait.
    QFuture<void> flushAsync();

    // Queues the page's upsert after a save and returns at once; the future finishes when it has landed
    // (whether or not the write succeeded: a failed write leaves the page's earlier rows).
    QFuture<void> update(const PageInfo &page, const QString &notebookID, const QString &body);
    // Writer thread only, inside the caller's transaction.
    // `assetsMtime`: the assets folder's stamp when the caller has just taken it (0: there is none).
    void upsertLocked(const PageInfo &page, const QString &notebookID, const QString &body, double mtime,
                      qint64 size, std::optional<double> assetsMtime = std::nullopt);
    void removeLocked(const QString &pageID);

    // The page's visible attachments: entries of "<page without .md>.assets" not beginning with ".",
    // in plain string order.
    static QStringList attachmentFiles(const QString &pageURL);

    // On the writer thread: the deep pass reads what it is about to replace. A failed read gives what was read.
    QList<AttachmentRow> attachmentRows(const QString &pageID);
    // Replaces the page's attachment rows and refreshes its full-text row; a failure leaves both as they were.
    void setAttachments(const QString &pageID, const QList<AttachmentRow> &rows);
    // Writer thread only, inside a write: the page's full-text row again, with the current attachment text.
    void refreshExtra(SQLiteDB &db, const QString &pageID);

    // The pages whose rows were written (added, changed or removed) and that the deep pass, its one caller, has
    // not yet looked at: kept in the index, so that a pass cut short by a quit, or one that never ran, is made
    // up for at the next start. `ids` nullopt stands for every page (after a write(...) body).
    struct WrittenPages {
        std::optional<QSet<QString>> ids;
        qint64 upTo = 0; // the last write counted
    };
    WrittenPages writtenPages();
    // The pass has looked at the pages writtenPages() gave up to `upTo`; pages written since then stay.
    void forgetWrittenPages(qint64 upTo);
    // Pages with an attachment folder when they were indexed, or with attachment rows.
    QSet<QString> pagesWithAttachments();
    // A value the index keeps for its users across runs (the deep pass's learned word vectors); straight on
    // the writer, so the kept page stamps stay valid. An empty value removes the key. Failures are logged.
    void setMeta(const QString &key, const QByteArray &value);
    QByteArray meta(const QString &key);
    // Every indexed page. A failed read gives what was read.
    QSet<QString> pageIDs();

    std::optional<Row> row(const QString &pageID);
    std::optional<QString> plainText(const QString &pageID);
    // Every term of the full-text index with the number of pages holding it; read once per generation.
    QList<VocabularyEntry> vocabulary();
    // Most used first, equal counts by tag.
    QList<std::pair<QString, qint64>> tagCounts();
    qint64 pageCount();
    QFuture<qint64> pageCountAsync();
    QFuture<QList<std::pair<QString, qint64>>> tagCountsAsync();

    // The deep pass's learned word vectors, kept across runs so that a start need not learn them again; null
    // removes them. Straight on the writer, in one transaction; a failure is logged (the next start learns them
    // again).
    void storeWordVectors(const Embedder *embedder);
    // Those kept, read on the reader thread; none when there are none, or they do not read back whole.
    std::shared_ptr<const Embedder> storedWordVectors();
    // Their stamp without reading them; empty when none are kept.
    QString storedWordVectorsStamp();

    // Page vectors. The vector is stored only while the page is indexed; the hash says what it was made from.
    struct PageVector {
        QString pageID;
        QString hash;
        QList<float> vector;
    };
    // In one transaction: a commit per page made the deep pass's first run over a large library write the
    // log hundreds of times over.
    void storeVectors(const QList<PageVector> &vectors);
    void storeVector(const QString &pageID, const QString &hash, const QList<float> &vector)
    {
        storeVectors({{pageID, hash, vector}});
    }
    QHash<QString, QString> vectorHashes();
    qint64 vectorCount();
    // The pages nearest the query vector in meaning, best first; z-scores are taken over every page, also
    // when `allowed` narrows the result. Waits for the reader: never call it on the reader thread.
    QList<Neighbour> semanticNeighbours(const QList<float> &query, int limit,
                                        const std::optional<QSet<QString>> &allowed = std::nullopt);

    // Moves after every write that may have changed what searches see.
    quint64 generation() const { return m_generation.load(); }

    // Asks a reconcile or rebuild under way, and every later one, to stop before its next page, for the quit:
    // what it wrote so far stays, and the next start's reconcile finds those pages indexed and goes on with
    // the rest. Updates after saves still land. Any thread; not undone.
    void stop() { m_stopping.store(true); }
    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }

    // Brings the index in line with the snapshot on the writer thread; the caller waits. A request whose
    // sequence number is lower than one already seen does nothing and returns zero counts. With `sections`,
    // only their pages are compared with the files (and pages the index files under them but the snapshot
    // no longer holds are removed): for a snapshot that differs from the one reconciled before only in
    // those sections' pages.
    Stats reconcile(const LibrarySnapshot &snapshot, std::optional<qint64> sequence = std::nullopt,
                    const std::optional<QSet<QString>> &sections = std::nullopt);
    // Empties the page data (the meta table stays) and reconciles from nothing.
    Stats rebuild(const LibrarySnapshot &snapshot);
    void readStoredStamps();
    Stats reconcileLocked(const LibrarySnapshot &snapshot, const std::optional<QSet<QString>> &sections = std::nullopt);

    // Runs one search on the calling thread (not the reader thread itself: it waits for it). Never throws.
    SearchOutcome search(const SearchQuery &query);
    // The same on the reader thread; the caller continues the future on its own context.
    QFuture<SearchOutcome> searchAsync(const SearchQuery &query);
    // Close spellings of a typed word from the vocabulary: none when the word needs or allows no
    // correction, an empty list when nothing is close enough.
    std::optional<QStringList> corrections(const QString &word, bool isPrefix);
    // Optimal string alignment distance when it is at most `limit`.
    static std::optional<int> editDistance(QStringView a, QStringView b, int limit);
    // The FTS5 text of one item: always quoted, so the user's text never becomes an operator.
    QString ftsTerm(const ParsedQuery::Item &item, QHash<QString, QStringList> &corrections);
    // The FTS5 text of a query's `anyOf`: each word quoted, a prefix starred, all joined by OR, a repeat once.
    static QString anyOfMatch(const QList<SearchQuery::AnyWord> &words);
    // Case, diacritics and width folded, then lower case: how the tokenizer stores a word.
    static QString fold(QStringView word);

private:
    struct Vocabulary {
        QList<VocabularyEntry> entries; // in the index's order
        QHash<QString, qint64> pages; // the pages holding each term
        QStringList sorted; // for prefix look-ups
    };
    void open();
    void openDatabase();
    // A connection that refuses writes, set up for searches.
    static std::unique_ptr<SQLiteDB> openReader(const QString &url);
    QString extraText(const QString &pageID, const QStringList &files);
    void bumpGeneration() { m_generation.fetch_add(1); }
    std::shared_ptr<const Vocabulary> vocabularyIndex();
    // The vocabulary when it is read already for the index as it is now; never reads it.
    std::shared_ptr<const Vocabulary> currentVocabulary();
    // Whether ranking the query's matches again in each slice costs less than the snippets the slices share:
    // false when the vocabulary says the text matches many more pages than `limit`.
    bool worthSlicing(const ParsedQuery &parsed, const QHash<QString, QStringList> &corrections, int limit);
    struct VectorMatrix {
        QStringList ids;
        QList<float> rows; // mean-centred and normalised, ids.size() × dimension
        int dimension = 0;
        QList<float> mean;
    };
    std::shared_ptr<const VectorMatrix> vectorMatrix();
    // Runs a ranked text search (`sql` up to its ORDER BY) in slices of its rows, each on a connection and
    // thread of its own, and appends the rows in rank order; false when it could not (a write was landing, or
    // no second connection opened), and the caller runs it whole. Inside a read only; rethrows a slice's failure
    // after appending the rows of the slices before it.
    bool searchInSlices(SQLiteDB &reader, const QString &sql, const QList<SQLiteDB::Value> &values, int limit,
                        QList<SearchResult> &results);

    QString m_url;
    QString m_root;
    std::unique_ptr<SQLiteDB> m_writer;
    std::unique_ptr<SQLiteDB> m_reader;
    std::atomic<quint64> m_generation{0};
    QMutex m_stateLock; // guards the two caches below, never held during database work
    std::shared_ptr<const Vocabulary> m_vocabulary;
    quint64 m_vocabularyGeneration = 0;
    std::shared_ptr<const VectorMatrix> m_matrix;
    quint64 m_matrixGeneration = 0;
    qint64 m_lastReconcileSequence = -1; // writer thread only
    // The file stamps of the stored pages as the last reconcile left them, kept up to date by every upsert
    // and removal, so that a reconcile that finds nothing changed need not read them from the table again
    // (its rows hold the pages' whole text). Writer thread only; dropped whenever a write may have failed
    // or changed rows behind its back, and then read afresh. Kept small: a start reads one per page, and every
    // megabyte a start touches costs it processor time.
    struct StoredStamp {
        quint64 path = 0; // a hash of the UTF-8 path as stored: only ever compared
        double mtime = 0;
        qint64 size = 0;
        double assetsMtime = 0;
        // Where the page sits comes from the folders around it, not from its file: a section that gets
        // its id after the page was indexed leaves the file's stamp as it was. Shared by the section's pages.
        QString sectionID;
        QString notebookID;
    };
    static quint64 pathKey(QByteArrayView path) { return qHashBits(path.data(), size_t(path.size()), 0); }
    std::optional<QHash<QString, StoredStamp>> m_stamps;
    void notePageWritten(const QString &pageID);
    void noteEveryPageWritten() { m_everyPageWritten.store(true); }
    std::atomic<bool> m_everyPageWritten{false};
    std::atomic<bool> m_stopping{false};
    SQLiteDB::CommitCount m_writerCommits;
    // The connections a ranked search spreads its rows over besides the reader: making the snippets is most
    // of its time. Opened at the first search that needs them and used only within a read.
    struct SliceReader {
        std::unique_ptr<SQLiteDB> db;
        std::unique_ptr<SerialQueue> queue; // declared after the connection, so that its thread ends first
    };
    std::vector<SliceReader> m_sliceReaders;
    // Declared last so that they end first: the threads finish their queued work while the connections
    // are still open.
    std::unique_ptr<SerialQueue> m_writeQueue;
    std::unique_ptr<SerialQueue> m_readQueue;
};
