#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// One SQLite connection with its cache of prepared statements. Opened without SQLite's own mutex: a
// connection and its statements belong to one thread at a time (the index's writer or reader thread).
// Every failure is thrown as a DBError carrying SQLite's message and the SQL that failed.
class SQLiteDB {
public:
    struct Null {
        bool operator==(const Null &) const = default;
    };
    // Bound to one "?" parameter: text, int, double, blob or null, in that order of the variant.
    using Value = std::variant<QString, qint64, double, QByteArray, Null>;

    class DBError : public VeltError {
    public:
        enum class Kind { open, prepare, step };
        DBError(Kind kind, QString message, QString sql = {});
        Kind kind;
        QString message;
        QString sql;
        // The developer's text: "SQL error <message> in: <sql>" and the like.
        QString description() const;
    };
    // The log's text of any failure of index work: a DBError's description, else what().
    static QString describe(const std::exception &error);

    // A prepared statement as a row reader sees it: columns counted from 0.
    class Row {
    public:
        explicit Row(sqlite3_stmt *statement) : m_statement(statement) {}
        QString text(int column) const; // NULL reads as the empty string
        qint64 integer(int column) const;
        double real(int column) const;
        QByteArray blob(int column) const;
        bool isNull(int column) const;
        sqlite3_stmt *statement() const { return m_statement; }

    private:
        sqlite3_stmt *m_statement;
    };

    // Creates the file's folder first (also for a read-only open); throws VeltError when it cannot.
    SQLiteDB(const QString &url, bool readOnly);
    ~SQLiteDB();
    SQLiteDB(const SQLiteDB &) = delete;
    SQLiteDB &operator=(const SQLiteDB &) = delete;

    const QString &url() const { return m_url; }
    sqlite3 *handle() const { return m_handle; }

    // The commits of one connection as readers on other connections see them: `begun` moves as a commit
    // starts, `settled` catches up with it once the connection has no transaction open again (the commit is
    // in the file, or it failed and rolled back). While the two are equal and `begun` does not move, every
    // read that starts sees the same state of the file. Any thread may read them.
    struct CommitCount {
        std::atomic<quint64> begun{0};
        std::atomic<quint64> settled{0};
    };
    // Counts this connection's commits from now on; `count` must outlive the connection.
    void countCommits(CommitCount *count);

    // Several statements separated by ";" with no result rows.
    void exec(const QString &sql);
    // Cached statements are reset and their bindings cleared before they are handed out again.
    sqlite3_stmt *statement(const QString &sql, bool cache);
    static void bind(sqlite3_stmt *statement, const QList<Value> &values);
    // Steps once: a statement that returns rows succeeds after the first.
    void run(const QString &sql, const QList<Value> &values = {}, bool cache = true);
    // Column 0 of the last row, 0 when there is none.
    qint64 scalarInt(const QString &sql, const QList<Value> &values = {});
    void query(const QString &sql, const QList<Value> &values, bool cache, const std::function<void(const Row &)> &row);

    // BEGIN IMMEDIATE … COMMIT; a failure of the body or the commit rolls back and is rethrown.
    template <class F>
    auto transaction(F &&body) -> decltype(body())
    {
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                exec(QStringLiteral("COMMIT"));
            } else {
                auto result = body();
                exec(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }
    void rollbackQuietly();

private:
    // Brings `settled` up to `begun` when no transaction is open; run as each call that steps ends.
    class Settle {
    public:
        explicit Settle(const SQLiteDB &db) : m_db(db) {}
        ~Settle();

    private:
        const SQLiteDB &m_db;
    };
    QString errorMessage() const;
    void finish(sqlite3_stmt *statement, bool cached);

    sqlite3 *m_handle = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
    QString m_url;
    CommitCount *m_commits = nullptr;
};
