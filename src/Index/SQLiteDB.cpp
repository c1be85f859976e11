/*
 * Wraps one SQLite connection so that index code runs SQL with typed values and gets failures as
 * exceptions. exec runs plain SQL text; run, scalarInt and query each take a statement, bind its
 * values, step it and then finish it, which resets a cached statement and finalizes any other.
 * Each of these four also holds a Settle object, whose destructor updates the commit counts once
 * no transaction is open. Error text is fetched before a statement is finished, because later
 * calls on the connection can replace it.
 */
#include "Index/SQLiteDB.h"

#include "Index/IndexLog.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <mutex>

namespace {

// Only the first 120 characters of the SQL are kept, so a long statement does not flood the log.
QString describe(SQLiteDB::DBError::Kind kind, const QString &message, const QString &sql)
{
    switch (kind) {
    case SQLiteDB::DBError::Kind::open:
        return QStringLiteral("could not open the index: ") + message;
    case SQLiteDB::DBError::Kind::prepare:
        return QStringLiteral("SQL error ") + message + QStringLiteral(" in: ") + sql.left(120);
    case SQLiteDB::DBError::Kind::step:
        return QStringLiteral("SQL error ") + message + QStringLiteral(" running: ") + sql.left(120);
    }
    return message;
}

} // namespace

// The base class gets one general sentence; SQLite's own message and the SQL stay in the fields
// for description().
SQLiteDB::DBError::DBError(Kind kind, QString message, QString sql)
    : VeltError(QStringLiteral("The search index could not be used.")), kind(kind), message(std::move(message)),
      sql(std::move(sql))
{
}

// The leading :: is needed: inside this class the plain name would find SQLiteDB::describe, which
// takes an exception.
QString SQLiteDB::DBError::description() const { return ::describe(kind, message, sql); }

QString SQLiteDB::Row::text(int column) const
{
    // The text is asked for before its length, since this call may convert the value and the
    // length must be that of the converted UTF-8. Passing the length keeps characters after an
    // embedded NUL.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!bytes)
        return QString();
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

qint64 SQLiteDB::Row::integer(int column) const { return sqlite3_column_int64(m_statement, column); }

double SQLiteDB::Row::real(int column) const { return sqlite3_column_double(m_statement, column); }

QByteArray SQLiteDB::Row::blob(int column) const
{
    const void *bytes = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // SQLite returns a null pointer for a blob of length zero as well as for NULL, so both read as
    // an empty array.
    if (!bytes || size <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char *>(bytes), size);
}

bool SQLiteDB::Row::isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

SQLiteDB::SQLiteDB(const QString &url, bool readOnly) : m_url(url)
{
    const QString folder = QFileInfo(url).absolutePath();
    if (!QDir().mkpath(folder))
        throw VeltError(QStringLiteral("The folder “%1” for the search index could not be created.").arg(folder));
    // With SQLite's memory statistics on, every allocation of every connection takes one process-wide lock,
    // and a search spread over several connections spends its time waiting on it. Only possible before
    // SQLite's first use in the process; when something else used it first, it stays as it was.
    static std::once_flag statisticsOff;
    std::call_once(statisticsOff, [] {
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
            qCDebug(lcIndex) << "SQLite was in use already: its memory statistics stay on";
    });
    const int flags = readOnly ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)
                               : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(url).constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("unknown");
        // A failed open can still leave a handle, and the destructor does not run when the
        // constructor throws, so it is closed here, after its message has been copied.
        sqlite3_close(handle);
        throw DBError(DBError::Kind::open, message);
    }
    m_handle = handle;
    // A statement that meets another connection's lock keeps trying for up to 5000 milliseconds
    // before it fails as busy.
    sqlite3_busy_timeout(m_handle, 5000);
}

SQLiteDB::~SQLiteDB()
{
    // Statements go before the connection: sqlite3_close_v2 would otherwise keep it alive until
    // the last of them was finalized.
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
    if (m_handle)
        sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

void SQLiteDB::countCommits(CommitCount *count)
{
    m_commits = count;
    // SQLite calls the hook as a commit is about to happen. Returning 0 lets it proceed; any other
    // value would turn it into a rollback.
    sqlite3_commit_hook(
        m_handle,
        [](void *counted) {
            static_cast<CommitCount *>(counted)->begun.fetch_add(1);
            return 0;
        },
        count);
}

// Runs when the call ends, also by an exception. During COMMIT the hook moves begun from 7 to 8
// while settled stays 7; once the transaction has closed, settled becomes 8. If the commit fails
// and leaves the transaction open, settled waits for the ROLLBACK.
SQLiteDB::Settle::~Settle()
{
    if (m_db.m_commits && m_db.m_handle && sqlite3_get_autocommit(m_db.m_handle))
        m_db.m_commits->settled.store(m_db.m_commits->begun.load());
}

QString SQLiteDB::errorMessage() const
{
    return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QStringLiteral("closed");
}

void SQLiteDB::exec(const QString &sql)
{
    // Declared first so that it is destroyed last, when the work of this call is over.
    const Settle settle(*this);
    if (!m_handle)
        throw DBError(DBError::Kind::step, QStringLiteral("closed"), sql);
    char *error = nullptr;
    const int rc = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : errorMessage();
        // SQLite allocated this message, so SQLite must free it; a null pointer is allowed.
        sqlite3_free(error);
        throw DBError(DBError::Kind::step, message, sql);
    }
}

// The cache is keyed by the exact SQL text and owns its statements; an uncached one belongs to the
// caller, who must finalize it. A row callback must not run the same cached SQL again on this
// connection, since that would reset the statement being read.
sqlite3_stmt *SQLiteDB::statement(const QString &sql, bool cache)
{
    if (cache) {
        if (sqlite3_stmt *cached = m_statements.value(sql)) {
            sqlite3_reset(cached);
            sqlite3_clear_bindings(cached);
            return cached;
        }
    }
    if (!m_handle)
        throw DBError(DBError::Kind::prepare, QStringLiteral("closed"), sql);
    sqlite3_stmt *prepared = nullptr;
    const int rc = sqlite3_prepare_v2(m_handle, sql.toUtf8().constData(), -1, &prepared, nullptr);
    // SQL that is empty or only a comment prepares without an error but yields no statement, so
    // this too is treated as a failure.
    if (rc != SQLITE_OK || !prepared) {
        sqlite3_finalize(prepared);
        throw DBError(DBError::Kind::prepare, errorMessage(), sql);
    }
    if (cache)
        m_statements.insert(sql, prepared);
    return prepared;
}

// Values go to the parameters by position, and SQLite counts these from 1. SQLITE_TRANSIENT makes
// SQLite copy text and blobs, so the list need not outlive the call.
void SQLiteDB::bind(sqlite3_stmt *statement, const QList<Value> &values)
{
    int parameter = 1;
    for (const Value &value : values) {
        if (const auto *text = std::get_if<QString>(&value)) {
            // A NUL-terminated copy: a text holding a NUL is bound up to that character.
            const QByteArray utf8 = text->toUtf8();
            sqlite3_bind_text(statement, parameter, utf8.constData(), -1, SQLITE_TRANSIENT);
        } else if (const auto *integer = std::get_if<qint64>(&value)) {
            sqlite3_bind_int64(statement, parameter, *integer);
        } else if (const auto *real = std::get_if<double>(&value)) {
            sqlite3_bind_double(statement, parameter, *real);
        } else if (const auto *bytes = std::get_if<QByteArray>(&value)) {
            sqlite3_bind_blob(statement, parameter, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, parameter);
        }
        ++parameter;
    }
}

// A cached statement must only be reset, because m_statements still points to it. The reset also
// ends its read, which would otherwise hold on to the connection's view of the file.
void SQLiteDB::finish(sqlite3_stmt *statement, bool cached)
{
    if (cached)
        sqlite3_reset(statement);
    else
        sqlite3_finalize(statement);
}

void SQLiteDB::run(const QString &sql, const QList<Value> &values, bool cache)
{
    const Settle settle(*this);
    sqlite3_stmt *prepared = statement(sql, cache);
    bind(prepared, values);
    const int rc = sqlite3_step(prepared);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString message = errorMessage();
        finish(prepared, cache);
        throw DBError(DBError::Kind::step, message, sql);
    }
    finish(prepared, cache);
}

qint64 SQLiteDB::scalarInt(const QString &sql, const QList<Value> &values)
{
    const Settle settle(*this);
    sqlite3_stmt *prepared = statement(sql, false);
    bind(prepared, values);
    qint64 value = 0;
    int rc;
    // Stepping to the end, not just to the first row, also brings out an error that occurs later.
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW)
        value = sqlite3_column_int64(prepared, 0);
    if (rc != SQLITE_DONE) {
        const QString message = errorMessage();
        sqlite3_finalize(prepared);
        throw DBError(DBError::Kind::step, message, sql);
    }
    sqlite3_finalize(prepared);
    return value;
}

void SQLiteDB::query(const QString &sql, const QList<Value> &values, bool cache,
                     const std::function<void(const Row &)> &row)
{
    const Settle settle(*this);
    sqlite3_stmt *prepared = statement(sql, cache);
    bind(prepared, values);
    // One reader serves all rows, so a callback has to take the values it needs before it returns.
    const Row reader(prepared);
    int rc;
    try {
        while ((rc = sqlite3_step(prepared)) == SQLITE_ROW)
            row(reader);
    } catch (...) {
        // An exception from the callback must not leave a cached statement halfway through its
        // rows.
        finish(prepared, cache);
        throw;
    }
    if (rc != SQLITE_DONE) {
        const QString message = errorMessage();
        finish(prepared, cache);
        throw DBError(DBError::Kind::step, message, sql);
    }
    finish(prepared, cache);
}

// Called while another exception is being handled and from a destructor, so a failing ROLLBACK is
// logged instead of thrown: it would replace the first error or end the program.
void SQLiteDB::rollbackQuietly()
{
    try {
        exec(QStringLiteral("ROLLBACK"));
    } catch (const DBError &error) {
        // Nothing was open to roll back (the body failed before BEGIN took, or SQLite already did).
        qCDebug(lcIndex) << "rollback:" << error.description();
    }
}

QString SQLiteDB::describe(const std::exception &error)
{
    if (const auto *db = dynamic_cast<const DBError *>(&error))
        return db->description();
    return QString::fromUtf8(error.what());
}
