#include "Index/SearchIndex.h"

#include "Index/IndexLog.h"
#include "Markdown/MarkdownText.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryScanner.h"
#include "Storage/StorageLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <utility>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Set for an index made before it kept which pages the deep pass has yet to look at.
const QString kEveryPageDue = QStringLiteral("deepPass.everyPageDue");

const QString dropSchema = QStringLiteral(
    "DROP TABLE IF EXISTS pages; DROP TABLE IF EXISTS fts; DROP TABLE IF EXISTS fts_vocab;\n"
    "DROP TABLE IF EXISTS tags; DROP TABLE IF EXISTS todos; DROP TABLE IF EXISTS attachments;\n"
    "DROP TABLE IF EXISTS vectors; DROP TABLE IF EXISTS meta; DROP TABLE IF EXISTS deep_due;\n"
    "DROP TABLE IF EXISTS word_vectors;\n");

const QString createSchema = QStringLiteral(
    "CREATE TABLE pages(\n"
    "  rid INTEGER PRIMARY KEY,\n"
    "  id TEXT UNIQUE NOT NULL,\n"
    "  path TEXT NOT NULL,\n"
    "  notebook_id TEXT, section_id TEXT,\n"
    "  title TEXT, created REAL, modified REAL,\n"
    "  tags TEXT, pinned INTEGER, parent TEXT, mode TEXT,\n"
    "  open_todos INTEGER, done_todos INTEGER, attachments INTEGER,\n"
    "  mtime REAL, size INTEGER, assets_mtime REAL, plain TEXT\n"
    ");\n"
    "CREATE INDEX pages_section ON pages(section_id);\n"
    "CREATE INDEX pages_notebook ON pages(notebook_id);\n"
    "CREATE VIRTUAL TABLE fts USING fts5(title, body, tags, extra, tokenize='unicode61 remove_diacritics 2', "
    "prefix='2 3');\n"
    "CREATE VIRTUAL TABLE fts_vocab USING fts5vocab(fts, 'row');\n"
    "CREATE TABLE tags(page_id TEXT NOT NULL, tag TEXT NOT NULL);\n"
    "CREATE INDEX tags_tag ON tags(tag);\n"
    "CREATE INDEX tags_page ON tags(page_id);\n"
    "CREATE TABLE todos(page_id TEXT NOT NULL, idx INTEGER, text TEXT, done INTEGER, source TEXT);\n"
    "CREATE INDEX todos_page ON todos(page_id);\n"
    "CREATE TABLE attachments(page_id TEXT NOT NULL, path TEXT NOT NULL, kind TEXT, mtime REAL, size INTEGER, "
    "text TEXT, PRIMARY KEY(page_id, path));\n"
    "CREATE TABLE vectors(page_id TEXT PRIMARY KEY, hash TEXT, dim INTEGER, vec BLOB);\n"
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);\n"
    "PRAGMA user_version = ");

const QString updatePage = QStringLiteral(
    "UPDATE pages SET id=?, path=?, notebook_id=?, section_id=?, title=?, created=?, modified=?, tags=?, pinned=?, "
    "parent=?, mode=?,\n"
    "  open_todos=?, done_todos=?, attachments=?, mtime=?, size=?, assets_mtime=?, plain=? WHERE rid=");

const QString insertPage = QStringLiteral(
    "INSERT INTO pages(id, path, notebook_id, section_id, title, created, modified, tags, pinned, parent, mode,\n"
    "  open_todos, done_todos, attachments, mtime, size, assets_mtime, plain) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

double seconds(const QDateTime &date) { return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0; }

SQLiteDB::Value optionalText(const std::optional<QString> &text)
{
    if (!text)
        return SQLiteDB::Null{};
    return *text;
}

QString assetsFolder(const QString &pageURL)
{
    const qsizetype slash = pageURL.lastIndexOf(u'/');
    const qsizetype dot = pageURL.lastIndexOf(u'.');
    const QString stem = dot > slash ? pageURL.left(dot) : pageURL;
    return stem + QStringLiteral(".assets");
}

double assetsStamp(const QString &pageURL)
{
    const auto stamp = FileStamp::of(assetsFolder(pageURL));
    return stamp ? stamp->mtimeSeconds() : 0;
}

// Stats page files and their assets folders relative to their open folder, which stays open while the
// pages of one section follow each other: a path walk from the root for every file would cost as much again.
class FolderHandle {
public:
    FolderHandle() = default;
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // The stamp of the file at `path`, or of its assets folder ("<name without .md>.assets").
    std::optional<FileStamp> stamp(const QByteArray &path, bool assetsFolder)
    {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            return std::nullopt;
        const QByteArray dir = path.left(std::max<qsizetype>(slash, 1));
        if (dir != m_dir) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = ::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            m_dir = dir;
        }
        QByteArray name = path.mid(slash + 1);
        if (assetsFolder) {
            const qsizetype dot = name.lastIndexOf('.');
            if (dot > 0)
                name.truncate(dot);
            name += ".assets";
        }
        if (m_fd < 0)
            name = m_dir + '/' + name; // the folder could not be opened: let the path speak for itself
        struct stat st;
        if (::fstatat(m_fd >= 0 ? m_fd : AT_FDCWD, name.constData(), &st, 0) != 0)
            return std::nullopt;
        return FileStamp::of(st);
    }

private:
    QByteArray m_dir;
    int m_fd = -1;
};

// The whole file through the file seam, so that tests can stand in for its opening; none when it can't be read.
std::optional<QByteArray> readWhole(const QByteArray &path)
{
    const int fd = FileOps::calls().open(path.constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

// Checkpoints of the write-ahead log every 16,000 pages (64 MiB) instead of SQLite's 1,000 while it lives,
// then back to the usual rhythm with one checkpoint that does not wait for readers.
class BulkCheckpoints {
public:
    explicit BulkCheckpoints(SQLiteDB &db) : m_db(db) { set(QStringLiteral("PRAGMA wal_autocheckpoint=16000;")); }
    ~BulkCheckpoints()
    {
        set(QStringLiteral("PRAGMA wal_autocheckpoint=1000;"));
        set(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"));
    }

private:
    void set(const QString &sql)
    {
        try {
            m_db.exec(sql);
        } catch (const SQLiteDB::DBError &error) {
            qCDebug(lcIndex).noquote() << "Checkpoint setting skipped:" << error.description();
        }
    }
    SQLiteDB &m_db;
};

} // namespace

QString SearchIndex::libraryHash(QStringView text)
{
    quint64 h = 1469598103934665603ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        h ^= quint64(quint8(c));
        h *= 1099511628211ULL;
    }
    return QString::number(h, 36);
}

QString SearchIndex::defaultURL(const QString &root, const QString &supportFolder)
{
    const QString standardized = QDir::cleanPath(QDir(root).absolutePath());
    return QDir::cleanPath(supportFolder + QStringLiteral("/index-") + libraryHash(standardized) +
                           QStringLiteral(".sqlite"));
}

SearchIndex::SearchIndex(const QString &url, const QString &root)
    : m_url(url), m_root(root),
      m_writeQueue(std::make_unique<SerialQueue>(QStringLiteral("com.tamberfields.velt.index.write"),
                                                 QThread::LowPriority)),
      m_readQueue(std::make_unique<SerialQueue>(QStringLiteral("com.tamberfields.velt.index.read"),
                                                QThread::HighPriority))
{
    m_writeQueue->sync([this] { open(); });
}

SearchIndex::~SearchIndex()
{
    // Work still queued runs first, while the queues and connections it uses are all still there.
    m_writeQueue->drain();
    m_readQueue->drain();
}

void SearchIndex::open()
{
    try {
        openDatabase();
        return;
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "The index could not be opened, starting a new one:" << SQLiteDB::describe(error);
    }
    m_reader.reset();
    m_writer.reset();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(m_url + suffix);
    openDatabase();
}

void SearchIndex::openDatabase()
{
    m_writer = std::make_unique<SQLiteDB>(m_url, false);
    m_writer->countCommits(&m_writerCommits);
    // A first build writes tens of megabytes of full-text segments; with SQLite's 2 MiB page cache the
    // writer would read most of the b-tree pages it just wrote back from the log again and again. What it
    // reads of the file it reads mapped, as the reader does: a start reads every page's stamp through it.
    m_writer->exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
                                  "PRAGMA cache_size=-16384; PRAGMA mmap_size=268435456;"));
    qint64 version = -1;
    m_writer->query(QStringLiteral("PRAGMA user_version"), {}, true,
                    [&](const SQLiteDB::Row &row) { version = row.integer(0); });
    if (version != schemaVersion) {
        m_writer->exec(dropSchema);
        m_writer->exec(createSchema + QString::number(schemaVersion) + u';');
    }
    // The sidebar counts the open to-dos after every change of the index; without this the count read every
    // to-do of the library (hundreds of thousands in a large one). Also made in an index that predates it.
    m_writer->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS todos_open ON todos(done) WHERE done = 0"));
    // What the deep pass has yet to look at outlives the run: a start that finds nothing changed then looks at
    // nothing, where it once went through every page again. Every write gets a new number (never reused), so
    // that a page written again while a pass runs stays due after it. An index made before the table never
    // said which pages its pass missed: every page is due until a pass has finished.
    bool dueKept = false;
    m_writer->query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'deep_due'"), {}, false,
                    [&](const SQLiteDB::Row &) { dueKept = true; });
    if (!dueKept)
        m_writer->exec(QStringLiteral("CREATE TABLE deep_due(seq INTEGER PRIMARY KEY AUTOINCREMENT, page_id TEXT UNIQUE "
                                      "NOT NULL); INSERT OR REPLACE INTO meta(key, value) SELECT '") +
                       kEveryPageDue + QStringLiteral("', 1 WHERE EXISTS(SELECT 1 FROM pages)"));
    m_writer->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS word_vectors(row INTEGER PRIMARY KEY, word TEXT NOT NULL, "
                                  "vec BLOB NOT NULL)"));
    m_reader = openReader(m_url);
}

std::unique_ptr<SQLiteDB> SearchIndex::openReader(const QString &url)
{
    auto reader = std::make_unique<SQLiteDB>(url, false);
    // Searches read the full-text b-trees again and again: mapped pages spare them a copy through the kernel
    // per page, and a larger cache keeps the hot ones.
    reader->exec(QStringLiteral("PRAGMA query_only=1; PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384;"));
    return reader;
}

QFuture<void> SearchIndex::flushAsync()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_writeQueue->async([promise] { promise->finish(); });
    return future;
}

QFuture<void> SearchIndex::update(const PageInfo &page, const QString &notebookID, const QString &body)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_writeQueue->async([this, promise, page, notebookID, body] {
        double mtime;
        qint64 size;
        if (const auto stamp = FileStamp::of(page.url)) {
            mtime = stamp->mtimeSeconds();
            size = stamp->size;
        } else {
            mtime = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            size = 0;
        }
        try {
            m_writer->transaction([&] { upsertLocked(page, notebookID, body, mtime, size); });
        } catch (const std::exception &error) {
            m_stamps.reset();
            qCWarning(lcIndex).noquote() << "Page" << page.id << "was not indexed:" << SQLiteDB::describe(error);
        }
        bumpGeneration();
        promise->finish();
    });
    return future;
}

QStringList SearchIndex::attachmentFiles(const QString &pageURL)
{
    const QString folder = assetsFolder(pageURL);
    QStringList names;
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // side files of the page, and the folder's own entries
        names.append(QFile::decodeName(entry->d_name));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (QString &name : names)
        name = folder + u'/' + name;
    return names;
}

QString SearchIndex::extraText(const QString &pageID, const QStringList &files)
{
    QString extra;
    for (const QString &file : files) {
        if (!extra.isEmpty())
            extra += u' ';
        extra += file.mid(file.lastIndexOf(u'/') + 1);
    }
    m_writer->query(QStringLiteral("SELECT text FROM attachments WHERE page_id = ? AND text != ''"), {pageID}, true,
                    [&](const SQLiteDB::Row &row) { extra += u'\n' + row.text(0); });
    return extra;
}

void SearchIndex::upsertLocked(const PageInfo &page, const QString &notebookID, const QString &body, double mtime,
                               qint64 size, std::optional<double> knownAssetsMtime)
{
    Q_ASSERT(m_writeQueue->isCurrent());
    const MarkdownFacts facts(body);
    const QString path = QDir::cleanPath(page.url);
    const double assetsMtime = knownAssetsMtime ? *knownAssetsMtime : assetsStamp(path);
    // Most pages have no assets folder, and then nothing to list.
    const QStringList files = assetsMtime != 0 ? attachmentFiles(path) : QStringList();
    int open = 0;
    for (const auto &todo : facts.todos)
        open += todo.done ? 0 : 1;
    const QString tags = page.tags.join(u' ');
    if (m_stamps)
        m_stamps->insert(page.id,
                         StoredStamp{pathKey(QFile::encodeName(path)), mtime, size, assetsMtime, page.sectionID, notebookID});
    notePageWritten(page.id);

    qint64 rid = -1;
    m_writer->query(QStringLiteral("SELECT rid FROM pages WHERE id = ?"), {page.id}, true,
                    [&](const SQLiteDB::Row &row) { rid = row.integer(0); });

    const QList<SQLiteDB::Value> values{page.id,
                                        path,
                                        notebookID,
                                        page.sectionID,
                                        page.title,
                                        seconds(page.created),
                                        seconds(page.modified),
                                        tags,
                                        qint64(page.pinned ? 1 : 0),
                                        optionalText(page.parentID),
                                        optionalText(page.mode),
                                        qint64(open),
                                        qint64(facts.todos.size() - open),
                                        qint64(files.size()),
                                        mtime,
                                        size,
                                        assetsMtime,
                                        facts.plainText};
    const bool stored = rid >= 0;
    if (stored) {
        m_writer->run(updatePage + QString::number(rid), values, false);
        m_writer->run(QStringLiteral("DELETE FROM fts WHERE rowid = ?"), {rid});
    } else {
        m_writer->run(insertPage, values);
        rid = sqlite3_last_insert_rowid(m_writer->handle());
    }
    m_writer->run(QStringLiteral("INSERT INTO fts(rowid, title, body, tags, extra) VALUES(?,?,?,?,?)"),
                  {rid, page.title, facts.plainText, tags, extraText(page.id, files)});

    // A page without a row has no tags or to-dos either: they are written and removed with it.
    if (stored)
        m_writer->run(QStringLiteral("DELETE FROM tags WHERE page_id = ?"), {page.id});
    QSet<QString> seen;
    for (const QString &tag : page.tags) {
        if (seen.contains(tag))
            continue;
        seen.insert(tag);
        m_writer->run(QStringLiteral("INSERT INTO tags(page_id, tag) VALUES(?,?)"), {page.id, tag});
    }

    if (stored)
        m_writer->run(QStringLiteral("DELETE FROM todos WHERE page_id = ? AND source = 'page'"), {page.id});
    for (const auto &todo : facts.todos)
        m_writer->run(QStringLiteral("INSERT INTO todos(page_id, idx, text, done, source) VALUES(?,?,?,?, 'page')"),
                      {page.id, qint64(todo.index), todo.text, qint64(todo.done ? 1 : 0)});
}

void SearchIndex::removeLocked(const QString &pageID)
{
    Q_ASSERT(m_writeQueue->isCurrent());
    if (m_stamps)
        m_stamps->remove(pageID);
    notePageWritten(pageID);
    std::optional<qint64> rid;
    m_writer->query(QStringLiteral("SELECT rid FROM pages WHERE id = ?"), {pageID}, true,
                    [&](const SQLiteDB::Row &row) { rid = row.integer(0); });
    if (rid)
        m_writer->run(QStringLiteral("DELETE FROM fts WHERE rowid = ?"), {*rid});
    static const std::pair<const char *, const char *> tables[] = {
        {"pages", "id"}, {"tags", "page_id"}, {"todos", "page_id"}, {"attachments", "page_id"},
        {"vectors", "page_id"}};
    for (const auto &[table, column] : tables)
        m_writer->run(QStringLiteral("DELETE FROM ") + QLatin1String(table) + QStringLiteral(" WHERE ") +
                          QLatin1String(column) + QStringLiteral(" = ?"),
                      {pageID});
}

QList<SearchIndex::AttachmentRow> SearchIndex::attachmentRows(const QString &pageID)
{
    // Straight on the writer rather than through write(): these rows leave the kept page stamps valid.
    return m_writeQueue->sync([&] {
        QList<AttachmentRow> rows;
        try {
            m_writer->query(QStringLiteral("SELECT path, mtime, size, kind, text FROM attachments WHERE page_id = ?"),
                            {pageID}, true, [&](const SQLiteDB::Row &r) {
                                rows.append({r.text(0), r.real(1), r.integer(2), r.text(3), r.text(4)});
                            });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Attachments of" << pageID << "read in part:" << SQLiteDB::describe(error);
        }
        return rows;
    });
}

void SearchIndex::setAttachments(const QString &pageID, const QList<AttachmentRow> &rows)
{
    m_writeQueue->sync([&] {
        try {
            m_writer->transaction([&] {
                m_writer->run(QStringLiteral("DELETE FROM attachments WHERE page_id = ?"), {pageID});
                for (const AttachmentRow &row : rows)
                    m_writer->run(QStringLiteral("INSERT INTO attachments(page_id, path, kind, mtime, size, text) "
                                                 "VALUES(?,?,?,?,?,?)"),
                                  {pageID, row.path, row.kind, row.mtime, row.size, row.text});
                refreshExtra(*m_writer, pageID);
            });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Attachments of" << pageID << "not stored:" << SQLiteDB::describe(error);
        }
        bumpGeneration();
    });
}

void SearchIndex::refreshExtra(SQLiteDB &db, const QString &pageID)
{
    std::optional<qint64> rid;
    QString title, plain, tags, path;
    db.query(QStringLiteral("SELECT rid, title, plain, tags, path FROM pages WHERE id = ?"), {pageID}, true,
             [&](const SQLiteDB::Row &r) {
                 rid = r.integer(0);
                 title = r.text(1);
                 plain = r.text(2);
                 tags = r.text(3);
                 path = r.text(4);
             });
    if (!rid)
        return; // not indexed yet: its upsert builds the extra text from these rows
    const QString extra = extraText(pageID, attachmentFiles(path));
    db.run(QStringLiteral("DELETE FROM fts WHERE rowid = ?"), {*rid});
    db.run(QStringLiteral("INSERT INTO fts(rowid, title, body, tags, extra) VALUES(?,?,?,?,?)"),
           {*rid, title, plain, tags, extra});
}

void SearchIndex::notePageWritten(const QString &pageID)
{
    // Inside the writer's transaction: the page is due exactly when its rows were written.
    m_writer->run(QStringLiteral("INSERT OR REPLACE INTO deep_due(page_id) VALUES(?)"), {pageID});
}

SearchIndex::WrittenPages SearchIndex::writtenPages()
{
    return m_writeQueue->sync([&] {
        WrittenPages written;
        written.ids.emplace();
        try {
            m_writer->query(QStringLiteral("SELECT seq, page_id FROM deep_due"), {}, false, [&](const SQLiteDB::Row &r) {
                written.upTo = std::max(written.upTo, r.integer(0));
                written.ids->insert(r.text(1));
            });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Pages due for the deep pass read in part:" << SQLiteDB::describe(error);
        }
        bool everyPage = m_everyPageWritten.exchange(false);
        try {
            m_writer->query(QStringLiteral("SELECT 1 FROM meta WHERE key = ?"), {kEveryPageDue}, true,
                            [&](const SQLiteDB::Row &) { everyPage = true; });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Whether every page is due unread:" << SQLiteDB::describe(error);
        }
        if (everyPage)
            written.ids.reset();
        return written;
    });
}

void SearchIndex::forgetWrittenPages(qint64 upTo)
{
    m_writeQueue->sync([&] {
        try {
            m_writer->transaction([&] {
                m_writer->run(QStringLiteral("DELETE FROM deep_due WHERE seq <= ?"), {upTo});
                m_writer->run(QStringLiteral("DELETE FROM meta WHERE key = ?"), {kEveryPageDue});
            });
        } catch (const std::exception &error) {
            // They are looked at again by the next pass.
            qCWarning(lcIndex).noquote() << "Pages due for the deep pass not cleared:" << SQLiteDB::describe(error);
        }
    });
}

std::optional<SearchIndex::Row> SearchIndex::row(const QString &pageID)
{
    try {
        return read([&](SQLiteDB &db) {
            std::optional<Row> found;
            db.query(QStringLiteral("SELECT id, title, path, section_id, notebook_id, created, modified, open_todos, "
                                    "attachments, tags FROM pages WHERE id = ?"),
                     {pageID}, true, [&](const SQLiteDB::Row &r) {
                         found = Row{r.text(0),
                                     r.text(1),
                                     r.text(2),
                                     r.text(3),
                                     r.text(4),
                                     dateFromIndexSeconds(r.real(5)),
                                     dateFromIndexSeconds(r.real(6)),
                                     r.integer(7),
                                     r.integer(8),
                                     r.text(9).split(u' ', Qt::SkipEmptyParts)};
                     });
            return found;
        });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Row of" << pageID << "unread:" << SQLiteDB::describe(error);
        return std::nullopt;
    }
}

std::optional<QString> SearchIndex::plainText(const QString &pageID)
{
    try {
        return read([&](SQLiteDB &db) {
            std::optional<QString> found;
            db.query(QStringLiteral("SELECT plain FROM pages WHERE id = ?"), {pageID}, true,
                     [&](const SQLiteDB::Row &r) { found = r.text(0); });
            return found;
        });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Text of" << pageID << "unread:" << SQLiteDB::describe(error);
        return std::nullopt;
    }
}

std::shared_ptr<const SearchIndex::Vocabulary> SearchIndex::vocabularyIndex()
{
    const quint64 generation = m_generation.load();
    {
        QMutexLocker locker(&m_stateLock);
        if (m_vocabulary && m_vocabularyGeneration == generation)
            return m_vocabulary;
    }
    auto vocabulary = std::make_shared<Vocabulary>();
    try {
        read([&](SQLiteDB &db) {
            db.query(QStringLiteral("SELECT term, doc FROM fts_vocab"), {}, false, [&](const SQLiteDB::Row &r) {
                vocabulary->entries.append({r.text(0), r.integer(1)});
            });
        });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Vocabulary read in part:" << SQLiteDB::describe(error);
    }
    vocabulary->pages.reserve(vocabulary->entries.size());
    vocabulary->sorted.reserve(vocabulary->entries.size());
    for (const auto &entry : std::as_const(vocabulary->entries)) {
        vocabulary->pages.insert(entry.term, entry.pages);
        vocabulary->sorted.append(entry.term);
    }
    std::sort(vocabulary->sorted.begin(), vocabulary->sorted.end());
    QMutexLocker locker(&m_stateLock);
    m_vocabulary = vocabulary;
    m_vocabularyGeneration = generation;
    return vocabulary;
}

std::shared_ptr<const SearchIndex::Vocabulary> SearchIndex::currentVocabulary()
{
    QMutexLocker locker(&m_stateLock);
    return m_vocabulary && m_vocabularyGeneration == m_generation.load() ? m_vocabulary : nullptr;
}

QList<SearchIndex::VocabularyEntry> SearchIndex::vocabulary() { return vocabularyIndex()->entries; }

namespace {

QList<std::pair<QString, qint64>> readTagCounts(SQLiteDB &db)
{
    QList<std::pair<QString, qint64>> counts;
    try {
        db.query(QStringLiteral("SELECT tag, count(*) FROM tags GROUP BY tag ORDER BY count(*) DESC, tag"), {}, true,
                 [&](const SQLiteDB::Row &r) { counts.append({r.text(0), r.integer(1)}); });
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Tags read in part:" << SQLiteDB::describe(error);
    }
    return counts;
}

qint64 readPageCount(SQLiteDB &db)
{
    try {
        return db.scalarInt(QStringLiteral("SELECT count(*) FROM pages"));
    } catch (const std::exception &error) {
        qCWarning(lcIndex).noquote() << "Pages not counted:" << SQLiteDB::describe(error);
        return 0;
    }
}

} // namespace

QList<std::pair<QString, qint64>> SearchIndex::tagCounts() { return read(readTagCounts); }

qint64 SearchIndex::pageCount() { return read(readPageCount); }

QFuture<qint64> SearchIndex::pageCountAsync() { return readAsync(readPageCount); }

QFuture<QList<std::pair<QString, qint64>>> SearchIndex::tagCountsAsync() { return readAsync(readTagCounts); }

// ---- Reconcile and rebuild

SearchIndex::Stats SearchIndex::reconcile(const LibrarySnapshot &snapshot, std::optional<qint64> sequence,
                                          const std::optional<QSet<QString>> &sections)
{
    return m_writeQueue->sync([&] {
        if (sequence) {
            if (*sequence < m_lastReconcileSequence)
                return Stats{};
            m_lastReconcileSequence = *sequence;
        }
        if (stopping())
            return Stats{.complete = false};
        return reconcileLocked(snapshot, sections);
    });
}

SearchIndex::Stats SearchIndex::rebuild(const LibrarySnapshot &snapshot)
{
    return m_writeQueue->sync([&] {
        if (stopping())
            return Stats{.complete = false};
        m_stamps.reset();
        try {
            m_writer->transaction([&] {
                // Every page it adds is due for the deep pass again.
                for (const char *table : {"pages", "fts", "tags", "todos", "attachments", "vectors", "deep_due"})
                    m_writer->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
            });
        } catch (const std::exception &error) {
            qCWarning(lcIndex).noquote() << "Index not emptied before the rebuild:" << SQLiteDB::describe(error);
        }
        return reconcileLocked(snapshot);
    });
}

// The stamps of every stored page, read once per run of the writer and kept as its writes change them.
void SearchIndex::readStoredStamps()
{
    m_stamps.emplace();
    try {
        // Here rather than at the opening, which runs on the GUI thread: made for an index that predates
        // them, they take seconds in a large library. A start reads the stamps and the pages with
        // attachments through them; a scan of the table would read every page's text along.
        m_writer->exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS pages_stamps ON pages(id, path, mtime, size, assets_mtime, section_id, "
            "notebook_id); CREATE INDEX IF NOT EXISTS pages_with_attachments ON pages(id) WHERE attachments > 0"));
        m_stamps->reserve(m_writer->scalarInt(QStringLiteral("SELECT count(*) FROM pages")));
        QSet<QString> folderIDs; // one copy of each, shared by the stamps of its pages
        const auto shared = [&folderIDs](QString id) { return *folderIDs.insert(std::move(id)); };
        m_writer->query(
            QStringLiteral("SELECT id, path, mtime, size, assets_mtime, section_id, notebook_id FROM pages"), {},
            true, [&](const SQLiteDB::Row &r) {
                const auto *path = static_cast<const char *>(sqlite3_column_blob(r.statement(), 1));
                m_stamps->insert(r.text(0), StoredStamp{pathKey(QByteArrayView(path, sqlite3_column_bytes(r.statement(), 1))),
                                                        r.real(2), r.integer(3), r.real(4), shared(r.text(5)),
                                                        shared(r.text(6))});
            });
    } catch (const std::exception &error) {
        qCDebug(lcIndex).noquote() << "Stored pages read in part:" << SQLiteDB::describe(error);
    }
}

SearchIndex::Stats SearchIndex::reconcileLocked(const LibrarySnapshot &snapshot,
                                                const std::optional<QSet<QString>> &sections)
{
    Q_ASSERT(m_writeQueue->isCurrent());
    QElapsedTimer timer;
    timer.start();
    if (!m_stamps)
        readStoredStamps();
    const bool whole = !sections;
    const qsizetype storedBefore = m_stamps->size();
    QList<SectionInfo> walked;
    if (whole) {
        walked = snapshot.allSections();
    } else {
        for (const QString &id : *sections)
            if (const auto section = snapshot.sectionsByID.constFind(id); section != snapshot.sectionsByID.cend())
                walked.append(*section);
    }

    Stats stats;
    int written = 0;
    qsizetype listed = 0;
    qsizetype known = 0; // listed pages that have rows
    FolderHandle folder;
    // A reconcile that finds nothing changed opens no transaction: it stays a walk over the file stamps.
    // A first build writes the whole library in batches of 500 pages; copying the log back into the file
    // after every batch would cost a third of the build, so the log is let grow for the length of the run.
    std::optional<BulkCheckpoints> bulk;
    auto beginWriting = [&] {
        if (bulk)
            return;
        bulk.emplace(*m_writer);
        m_writer->exec(QStringLiteral("BEGIN IMMEDIATE"));
    };
    try {
        for (const SectionInfo &section : std::as_const(walked)) {
            if (!stats.complete)
                break;
            const QString notebookID = snapshot.notebookOf.value(section.id);
            for (const PageInfo &page : section.pages) {
                // A quit stops a first build of a large library here; the pages written so far are committed
                // below, and the next start's reconcile finds them as indexed.
                if (stopping()) {
                    stats.complete = false;
                    break;
                }
                ++listed;
                // A copy: the upsert below changes the kept stamp.
                std::optional<StoredStamp> old;
                if (const auto it = m_stamps->constFind(page.id); it != m_stamps->cend()) {
                    old = *it;
                    ++known;
                }
                // Page urls are clean absolute paths already; each is stat'ed relative to its open folder.
                const QByteArray path = QFile::encodeName(page.url);
                const auto stamp = folder.stamp(path, false);
                if (!stamp)
                    continue; // unreadable now: keeps its rows until it can be read again
                const auto assets = folder.stamp(path, true);
                const double assetsMtime = assets ? assets->mtimeSeconds() : 0;
                if (old && old->path == pathKey(path) && old->size == stamp->size &&
                    std::abs(old->mtime - stamp->mtimeSeconds()) < 0.001 && std::abs(old->assetsMtime - assetsMtime) < 0.001) {
                    if (old->sectionID == page.sectionID && old->notebookID == notebookID) {
                        ++stats.unchanged;
                        continue;
                    }
                    // The file is as it was indexed; only the folders around it were given other ids.
                    beginWriting();
                    m_writer->run(QStringLiteral("UPDATE pages SET section_id = ?, notebook_id = ? WHERE id = ?"),
                                  {page.sectionID, notebookID, page.id});
                    StoredStamp &kept = (*m_stamps)[page.id];
                    kept.sectionID = page.sectionID;
                    kept.notebookID = notebookID;
                    ++stats.updated;
                    continue;
                }
                const std::optional<QByteArray> bytes = readWhole(path);
                if (!bytes)
                    continue;
                QString text = QString::fromUtf8(*bytes);
                if (text.startsWith(QChar(0xFEFF)))
                    text.remove(0, 1);
                if (bytes->contains('\r'))
                    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                auto split = PageDocument::split(text);
                const QString body = split ? split->body : text;
                beginWriting();
                upsertLocked(page, notebookID, body, stamp->mtimeSeconds(), stamp->size, assetsMtime);
                if (old)
                    ++stats.updated;
                else
                    ++stats.added;
                if (++written % 500 == 0)
                    m_writer->exec(QStringLiteral("COMMIT; BEGIN IMMEDIATE"));
            }
        }
        // The upserts above added only listed pages to the kept stamps: the ones the snapshot lacks were
        // stored before. Of the whole library, when every stored page was listed once, none is gone.
        QStringList gone;
        const bool noneGone = !stats.complete || (whole && known == storedBefore && listed == snapshot.pagesByID.size());
        for (auto it = m_stamps->cbegin(); !noneGone && it != m_stamps->cend(); ++it)
            if ((whole || sections->contains(it->sectionID)) && !snapshot.pagesByID.contains(it.key()))
                gone.append(it.key());
        for (const QString &id : std::as_const(gone)) {
            beginWriting();
            removeLocked(id);
            ++stats.removed;
        }
        if (bulk)
            m_writer->exec(QStringLiteral("COMMIT"));
    } catch (const std::exception &error) {
        m_stamps.reset(); // the rolled-back batch took its rows with it
        stats.complete = false;
        if (bulk)
            m_writer->rollbackQuietly();
        qCWarning(lcIndex).noquote() << "Velt index reconcile failed: " + SQLiteDB::describe(error);
    }
    if (stats.added + stats.updated + stats.removed > 0)
        bumpGeneration();
    if (written >= 500 && stats.complete) {
        // The writer's page cache filled up for the bulk; it fills again as later writes need it.
        try {
            m_writer->exec(QStringLiteral("PRAGMA shrink_memory"));
        } catch (const SQLiteDB::DBError &error) {
            qCDebug(lcIndex).noquote() << "Writer's cache not shrunk:" << error.description();
        }
    }
    qCInfo(lcTiming).noquote() << QStringLiteral("index %1: %2 added, %3 updated, %4 removed, %5 unchanged in %6 s")
                                      .arg(stats.complete ? QStringLiteral("reconciled") : QStringLiteral("reconcile stopped"))
                                      .arg(stats.added)
                                      .arg(stats.updated)
                                      .arg(stats.removed)
                                      .arg(stats.unchanged)
                                      .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1);
    return stats;
}
