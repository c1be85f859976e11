/*
 * Tests SQLiteDB against a real database file: reading scalars and rows, binding values, reusing
 * cached statements, error texts, transactions and commit counting. Before each test init() opens
 * the same file and makes table t afresh, and cleanup() closes it, so no rows carry over from one
 * test to the next. Statements go in through exec(), which takes a whole script, or through run(),
 * query() and scalarInt(), which take one statement with optional values to bind. Failures arrive
 * as DBError, whose description holds SQLite's message and the SQL.
 */
#include "Index/SQLiteDB.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

class TestSQLiteDB : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Closed in cleanup() after each test, so the file is no longer open when m_dir removes the
    // folder at the end.
    std::unique_ptr<SQLiteDB> m_db;

private Q_SLOTS:
    void init()
    {
        // The folders a and b do not exist before the first test, so opening for writing has to
        // create them.
        m_db = std::make_unique<SQLiteDB>(m_dir.filePath(QStringLiteral("a/b/test.sqlite")), false);
        // The file outlives each test, so the table left by the one before is dropped first.
        m_db->exec(QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t(x INTEGER, s TEXT, r REAL, b BLOB);"));
    }
    void cleanup() { m_db.reset(); }

    void aScalarIsColumnZeroOfTheLastRowOrZero()
    {
        QCOMPARE(m_db->scalarInt(QStringLiteral("SELECT x FROM t")), 0);
        m_db->exec(QStringLiteral("INSERT INTO t(x) VALUES(3),(7),(5)"));
        // In order the rows are 3, 5, 7, and the last one wins. Without the ORDER BY the expected
        // value would rest on whatever order SQLite returns.
        QCOMPARE(m_db->scalarInt(QStringLiteral("SELECT x FROM t ORDER BY x")), 7);
        QCOMPARE(m_db->scalarInt(QStringLiteral("SELECT count(*) FROM t WHERE x > ?"), {qint64(4)}), 2);
    }

    void runSucceedsOnAStatementThatReturnsRows()
    {
        m_db->exec(QStringLiteral("INSERT INTO t(x) VALUES(1),(2)"));
        m_db->run(QStringLiteral("SELECT x FROM t"));
        // The same statement again, this time without the statement cache.
        m_db->run(QStringLiteral("SELECT x FROM t"), {}, false);
    }

    void cachedStatementsComeBackResetWithoutBindings()
    {
        const QString sql = QStringLiteral("SELECT ?");
        sqlite3_stmt *first = m_db->statement(sql, true);
        SQLiteDB::bind(first, {qint64(42)});
        QCOMPARE(sqlite3_step(first), SQLITE_ROW);
        // The first use left the statement standing on a row with 42 bound. Asking for it again
        // must give the same pointer, reset and with its binding cleared, so the next step starts
        // over and yields NULL.
        sqlite3_stmt *again = m_db->statement(sql, true);
        QCOMPARE(again, first);
        QCOMPARE(sqlite3_step(again), SQLITE_ROW);
        QCOMPARE(sqlite3_column_type(again, 0), SQLITE_NULL);
        sqlite3_reset(again);
        // The second space matters: the cache goes by the exact text, so SQL that means the same
        // but is spelled differently gets a statement of its own.
        QVERIFY(m_db->statement(QStringLiteral("SELECT  ?"), true) != first);
    }

    void valuesGoInAndComeBackByKind()
    {
        // The length is given because the first byte is a NUL, which would otherwise end the data
        // at once.
        const QByteArray bytes("\x00\x01\xff", 3);
        // 1 << 40 does not fit in 32 bits, so a value cut to an int on the way in or out would
        // show up here.
        m_db->run(QStringLiteral("INSERT INTO t(x, s, r, b) VALUES(?,?,?,?)"),
                  {qint64(1) << 40, QStringLiteral("Grüße"), 2.5, bytes});
        // NULL columns read back as 0, an empty string and 0.0, so a reader of Row cannot tell
        // them from real zeros or empty text.
        m_db->run(QStringLiteral("INSERT INTO t(x, s, r, b) VALUES(?,?,?,?)"),
                  {SQLiteDB::Null{}, SQLiteDB::Null{}, SQLiteDB::Null{}, QByteArray()});
        QList<QStringList> rows;
        QList<QByteArray> blobs;
        m_db->query(QStringLiteral("SELECT x, s, r, b FROM t ORDER BY rowid"), {}, true, [&](const SQLiteDB::Row &r) {
            rows.append({QString::number(r.integer(0)), r.text(1), QString::number(r.real(2))});
            blobs.append(r.blob(3));
        });
        QCOMPARE(rows, QList<QStringList>({{QString::number(qint64(1) << 40), "Grüße", "2.5"}, {"0", "", "0"}}));
        QCOMPARE(blobs, QList<QByteArray>({bytes, QByteArray()}));
    }

    void aTextIsBoundUpToItsFirstNul()
    {
        // Five characters go in, but only the two before the NUL are stored.
        const QString withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
        m_db->run(QStringLiteral("INSERT INTO t(s) VALUES(?)"), {withNul});
        QString stored;
        m_db->query(QStringLiteral("SELECT s FROM t"), {}, false, [&](const SQLiteDB::Row &r) { stored = r.text(0); });
        QCOMPARE(stored, QStringLiteral("ab"));
    }

    void failuresCarrySQLitesMessageAndTheSQL_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("viaExec");
        QTest::addColumn<QString>("start");
        QTest::newRow("prepare") << "SELEC nonsense" << false << "SQL error near \"SELEC\": syntax error in: SELEC";
        // SQLite finds no statement in empty text or a lone comment and reports no error, hence
        // the odd words "not an error". run() still treats this as a failure, while exec() accepts
        // such text.
        QTest::newRow("empty text") << "" << false << "SQL error not an error in: ";
        QTest::newRow("comment only") << "-- nothing" << false << "SQL error not an error in: -- nothing";
        QTest::newRow("exec") << "INSERT INTO missing VALUES(1)" << true
                              << "SQL error no such table: missing running: INSERT INTO missing";
    }
    void failuresCarrySQLitesMessageAndTheSQL()
    {
        QFETCH(QString, sql);
        QFETCH(bool, viaExec);
        QFETCH(QString, start);
        try {
            if (viaExec)
                m_db->exec(sql);
            else
                m_db->run(sql);
            QFAIL("no error");
        } catch (const SQLiteDB::DBError &error) {
            // Only the start is compared, so a row may leave off the end of the SQL, as "SELEC"
            // does for "SELEC nonsense".
            QVERIFY2(error.description().startsWith(start), qPrintable(error.description()));
            QVERIFY(!error.sentence().isEmpty());
        }
    }

    void theSQLInAnErrorIsCutAt120Characters()
    {
        // The fixed part is 28 characters and the whole 228, so the error should end with that
        // part and the first 92 of the x's.
        const QString sql = QStringLiteral("SELECT * FROM nowhere WHERE ") + QString(200, u'x');
        try {
            m_db->run(sql);
            QFAIL("no error");
        } catch (const SQLiteDB::DBError &error) {
            QVERIFY(error.description().endsWith(QStringLiteral(" in: ") + sql.left(120)));
        }
    }

    void execOfNothingDoesNothing()
    {
        m_db->exec(QString());
        m_db->exec(QStringLiteral("-- nothing"));
    }

    void aFailedTransactionRollsBackAndHandsOnItsError()
    {
        try {
            // The first insert succeeds by itself, so the count of 0 below shows that it was
            // undone when the second one failed.
            m_db->transaction([&] {
                m_db->run(QStringLiteral("INSERT INTO t(x) VALUES(1)"));
                m_db->run(QStringLiteral("INSERT INTO missing VALUES(1)"));
            });
            QFAIL("no error");
        } catch (const SQLiteDB::DBError &error) {
            QVERIFY(error.description().contains(QStringLiteral("missing")));
        }
        QCOMPARE(m_db->scalarInt(QStringLiteral("SELECT count(*) FROM t")), 0);
        // The body ended the transaction itself, so the rollback fails too: the body's error still wins.
        try {
            m_db->transaction([&] {
                m_db->exec(QStringLiteral("ROLLBACK"));
                // Not a DBError, so the catch clauses below can tell which of the two errors came
                // out.
                throw VeltError(QStringLiteral("The body failed."));
            });
            QFAIL("no error");
        } catch (const SQLiteDB::DBError &) {
            QFAIL("the rollback's error replaced the body's");
        } catch (const VeltError &error) {
            QCOMPARE(error.sentence(), QStringLiteral("The body failed."));
        }
        QCOMPARE(m_db->transaction([&] { return m_db->scalarInt(QStringLiteral("SELECT 5")); }), 5);
    }

    void commitsAreCountedAsTheyBeginAndSettleOnceNoTransactionIsOpen()
    {
        SQLiteDB::CommitCount count;
        m_db->countCommits(&count);
        // Reads both counters together. They are equal whenever no commit is under way.
        auto counted = [&] { return std::pair{count.begun.load(), count.settled.load()}; };
        m_db->exec(QStringLiteral("INSERT INTO t(x) VALUES(1)"));
        QCOMPARE(counted(), std::pair(quint64(1), quint64(1)));
        m_db->scalarInt(QStringLiteral("SELECT count(*) FROM t"));
        m_db->query(QStringLiteral("SELECT x FROM t"), {}, false, [](const SQLiteDB::Row &) {});
        QCOMPARE(counted(), std::pair(quint64(1), quint64(1)));
        // Two inserts share one commit: the counters stay at 1 inside the body and reach 2 after
        // it. Outside a transaction, as with the first insert, a single statement is a commit of
        // its own.
        m_db->transaction([&] {
            m_db->run(QStringLiteral("INSERT INTO t(x) VALUES(2)"));
            m_db->run(QStringLiteral("INSERT INTO t(x) VALUES(3)"));
            QCOMPARE(counted(), std::pair(quint64(1), quint64(1)));
        });
        QCOMPARE(counted(), std::pair(quint64(2), quint64(2)));
        // A transaction that is rolled back never commits, so neither counter moves.
        m_db->exec(QStringLiteral("BEGIN"));
        m_db->run(QStringLiteral("INSERT INTO t(x) VALUES(4)"));
        m_db->exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(counted(), std::pair(quint64(2), quint64(2)));
    }

    void aReadOnlyOpenOfAMissingFileFailsButMakesTheFolder()
    {
        const QString url = m_dir.filePath(QStringLiteral("new/folder/none.sqlite"));
        QVERIFY_THROWS_EXCEPTION(SQLiteDB::DBError, SQLiteDB(url, true));
        QVERIFY(QFileInfo(QFileInfo(url).absolutePath()).isDir());
        try {
            SQLiteDB db(url, true);
        } catch (const SQLiteDB::DBError &error) {
            QVERIFY(error.description().startsWith(QStringLiteral("could not open the index: ")));
        }
    }
};

QTEST_GUILESS_MAIN(TestSQLiteDB)
#include "tst_sqlitedb.moc"
