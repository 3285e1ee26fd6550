/*
 * Drives the QSQLCIPHER driver through Qt's own SQL classes, so the checks cover what a user of
 * QSqlDatabase and QSqlQuery sees. The driver is registered once, before the first test; each test
 * then opens connections on files in one shared temporary folder, runs SQL through the exec helper
 * or a QSqlQuery, and compares values, row counts or error codes. Queries are declared after the
 * Connection they use, so they are destroyed first, as removing a connection requires. The files
 * outlast a test function, and the data rows of one function reuse the same file.
 */
#include "storage/driver/SqlCipherDriver.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/TestRegistry.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {

// A named connection on a file of the temporary folder, removed at scope end.
class Connection
{
public:
    Connection(const QString& name, const QString& path, const QString& options = {})
        : m_name(name)
    {
        // Qt keeps connections in a global table by name, and adding a name already in use
        // replaces the old connection. Two Connection objects alive together therefore need
        // different names.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(options);
        m_ok = db.open();
    }
    ~Connection()
    {
        {
            // false stops database() from reopening a closed connection. The inner block ends this
            // handle's life before removeDatabase, which Qt wants called with no handle or query
            // left on the connection.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_ok; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Null if the connection is served by another driver class. The driver belongs to the
    // connection, so the pointer must not be kept past it.
    SqlCipherDriver* driver() const { return qobject_cast<SqlCipherDriver*>(db().driver()); }

private:
    QString m_name;
    bool m_ok = false;
};

// Runs one statement on a query that lives only for this call, so no half-read result stays behind
// to hold a lock. A failure logs the SQL and the error text, because the QVERIFY around the call
// prints only its expression.
bool exec(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        qWarning() << sql << q.lastError().text();
    return q.isActive();
}

} // namespace

class TestSqlCipherDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // addDatabase looks drivers up by name, so this has to run before any Connection is built.
        SqlCipherDriver::registerDriver();
        SqlCipherDriver::registerDriver(); // twice is harmless
        QVERIFY(QSqlDatabase::drivers().contains(QStringLiteral("QSQLCIPHER")));
    }

    void bindAndReadBack_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        // SQLite has a single integer storage class, so int, bool and quint64 inputs are all
        // expected back as qlonglong; true returns as 1.
        QTest::newRow("int") << QVariant(42) << QVariant(qlonglong(42));
        // Below the 32-bit minimum of -2147483648, so a bind or read cut to 32 bits would change
        // the value.
        QTest::newRow("negative int64") << QVariant(qlonglong(-9000000000LL))
                                        << QVariant(qlonglong(-9000000000LL));
        QTest::newRow("uint64 in signed range") << QVariant(quint64(std::numeric_limits<qint64>::max()))
                                                << QVariant(qlonglong(std::numeric_limits<qint64>::max()));
        QTest::newRow("bool") << QVariant(true) << QVariant(qlonglong(1));
        QTest::newRow("double") << QVariant(2.5) << QVariant(2.5);
        QTest::newRow("text") << QVariant(QStringLiteral("Grüße, 世界 'quoted'"))
                              << QVariant(QStringLiteral("Grüße, 世界 'quoted'"));
        // The explicit length keeps all four bytes: a, 0, b and 0xff. Without it the array would
        // end at the zero byte.
        const QByteArray blob("a\0b\xff", 4);
        QTest::newRow("blob with zero bytes") << QVariant(blob) << QVariant(blob);
        // Empty but not null: the expected variant is valid, so this row takes the value
        // comparison, not the NULL branch.
        QTest::newRow("empty blob") << QVariant(QByteArray("")) << QVariant(QByteArray(""));
        QTest::newRow("null") << QVariant() << QVariant();
    }

    void bindAndReadBack()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        Connection c(QStringLiteral("types"), m_dir.filePath(QStringLiteral("types.db")));
        QVERIFY(c.isOpen());
        // v has no declared type, so SQLite stores each value in the class it was bound with. All
        // data rows open the same types.db, hence IF NOT EXISTS here and the DELETE that clears
        // the previous row's value.
        QVERIFY(exec(c.db(), QStringLiteral("CREATE TABLE IF NOT EXISTS t (k INTEGER, v)")));
        QVERIFY(exec(c.db(), QStringLiteral("DELETE FROM t")));

        // Named placeholders, one of them used twice.
        QSqlQuery insert(c.db());
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO t (k, v) VALUES (:k, :v)")));
        // Bound in the opposite order to the SQL, so the values land correctly only when matched
        // by name.
        insert.bindValue(QStringLiteral(":v"), value);
        insert.bindValue(QStringLiteral(":k"), 1);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));

        // Positional placeholders.
        QSqlQuery select(c.db());
        // typeof(v) gives the storage class SQLite really used, which the NULL case checks besides
        // isNull.
        QVERIFY(select.prepare(QStringLiteral("SELECT v, typeof(v) FROM t WHERE k = ?")));
        select.addBindValue(1);
        QVERIFY(select.exec());
        QVERIFY(select.next());
        if (!expected.isValid()) {
            QVERIFY(select.isNull(0));
            QCOMPARE(select.value(1).toString(), QStringLiteral("null"));
        } else {
            QCOMPARE(select.value(0), expected);
        }
        QVERIFY(!select.next());
    }

    void repeatedNamedPlaceholder()
    {
        Connection c(QStringLiteral("named"), m_dir.filePath(QStringLiteral("named.db")));
        QVERIFY(exec(c.db(), QStringLiteral("CREATE TABLE m (id INTEGER PRIMARY KEY, a, b, s)")));
        QVERIFY(exec(c.db(), QStringLiteral("INSERT INTO m (id) VALUES (7)")));
        QSqlQuery q(c.db());
        // Three placeholders but two names: the single value bound to :server_id has to reach both
        // a and b, and must not shift :id, or the row with id 7 would not be found.
        QVERIFY(q.prepare(QStringLiteral(
            "UPDATE m SET a = :server_id, b = :server_id, s = 3 WHERE id = :id")));
        q.bindValue(QStringLiteral(":server_id"), 99);
        q.bindValue(QStringLiteral(":id"), 7);
        QVERIFY(q.exec());
        QCOMPARE(q.numRowsAffected(), 1);
        QVERIFY(q.exec(QStringLiteral("SELECT a, b, s FROM m")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 99);
        QCOMPARE(q.value(1).toInt(), 99);
        QCOMPARE(q.value(2).toInt(), 3);
    }

    // An unsigned bound above the signed range must still bound a range.
    void unsignedRangeBound()
    {
        Connection c(QStringLiteral("range"), m_dir.filePath(QStringLiteral("range.db")));
        QVERIFY(exec(c.db(), QStringLiteral("CREATE TABLE gaps (start_id integer, end_id integer)")));
        QVERIFY(exec(c.db(), QStringLiteral(
            "INSERT INTO gaps VALUES (0, 5), (100, 9223372036854775807), (-1, 3)")));
        QSqlQuery q(c.db());
        QVERIFY(q.prepare(QStringLiteral(
            "SELECT count(*) FROM gaps WHERE start_id >= :start AND end_id <= :end")));
        q.bindValue(QStringLiteral(":start"), quint64(0));
        // 18446744073709551615 has no signed 64-bit form. Reinterpreted as signed it would be -1,
        // no end_id would pass and the count would be 0. The two rows expected are (0, 5) and
        // (100, 9223372036854775807); (-1, 3) fails the start bound.
        q.bindValue(QStringLiteral(":end"), std::numeric_limits<quint64>::max());
        QVERIFY(q.exec());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }

    void lastInsertIdAndRowsAffected()
    {
        Connection c(QStringLiteral("ids"), m_dir.filePath(QStringLiteral("ids.db")));
        QVERIFY(exec(c.db(), QStringLiteral(
            "CREATE TABLE m (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, chat_id INTEGER)")));
        QSqlQuery q(c.db());
        qlonglong last = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO m (chat_id) VALUES (?)")));
            // The three rows get chat_id 1, 1 and 2, which is why the UPDATE after the loop
            // touches two. Their ids in the new table are 1, 2 and 3.
            q.addBindValue(i < 2 ? 1 : 2);
            QVERIFY(q.exec());
            QCOMPARE(q.numRowsAffected(), 1);
            QVERIFY(q.lastInsertId().toLongLong() > last);
            last = q.lastInsertId().toLongLong();
        }
        QCOMPARE(last, qlonglong(3));
        QVERIFY(q.exec(QStringLiteral("UPDATE m SET chat_id = 5 WHERE chat_id = 1")));
        QCOMPARE(q.numRowsAffected(), 2);
        QVERIFY(q.exec(QStringLiteral("DELETE FROM m WHERE chat_id = 42")));
        QCOMPARE(q.numRowsAffected(), 0);
    }

    void transactions()
    {
        Connection c(QStringLiteral("tx"), m_dir.filePath(QStringLiteral("tx.db")));
        QSqlDatabase db = c.db();
        QVERIFY(exec(db, QStringLiteral("CREATE TABLE t (v)")));
        QVERIFY(db.transaction());
        QVERIFY(exec(db, QStringLiteral("INSERT INTO t VALUES (1)")));
        QVERIFY(db.rollback());
        QVERIFY(db.transaction());
        QVERIFY(exec(db, QStringLiteral("INSERT INTO t VALUES (2)")));
        QVERIFY(db.commit());
        QVERIFY(!db.commit()); // nothing open any more
        QCOMPARE(db.lastError().type(), QSqlError::TransactionError);
        QSqlQuery q(db);
        // Folds the whole table into one string: had the rolled-back row survived, it would hold
        // both values instead of "2".
        QVERIFY(q.exec(QStringLiteral("SELECT group_concat(v) FROM t")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("2"));
    }

    void scrolling()
    {
        Connection c(QStringLiteral("scroll"), m_dir.filePath(QStringLiteral("scroll.db")));
        QVERIFY(exec(c.db(), QStringLiteral("CREATE TABLE t (v)")));
        QVERIFY(exec(c.db(), QStringLiteral("INSERT INTO t VALUES (10), (20), (30)")));
        QSqlQuery q(c.db());
        QVERIFY(q.exec(QStringLiteral("SELECT v FROM t ORDER BY v")));
        QCOMPARE(q.record().fieldName(0), QStringLiteral("v"));
        QVERIFY(q.next());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 20);
        // SQLite statements only step forward, so moves to an earlier row have to be provided on
        // top of them.
        QVERIFY(q.previous());
        QCOMPARE(q.value(0).toInt(), 10);
        QVERIFY(q.last());
        QCOMPARE(q.value(0).toInt(), 30);
        QCOMPARE(q.at(), 2);
        QVERIFY(q.first());
        QCOMPARE(q.value(0).toInt(), 10);
        QVERIFY(q.seek(1));
        QCOMPARE(q.value(0).toInt(), 20);
        // Positions run from 0 to 2 for three rows; a seek past the end fails and leaves the query
        // on no row.
        QVERIFY(!q.seek(3));
        QVERIFY(!q.isValid());
    }

    void errorsCarryTheResultCode_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("code");
        QTest::newRow("syntax") << "SELEKT 1" << "1";
        QTest::newRow("missing table") << "SELECT * FROM nowhere" << "1";
        // 19 is SQLite's primary code for a constraint failure; the extended code for a unique
        // violation, 2067, would not match.
        QTest::newRow("unique") << "INSERT INTO u VALUES (1)" << "19";
    }

    void errorsCarryTheResultCode()
    {
        QFETCH(QString, sql);
        QFETCH(QString, code);
        Connection c(QStringLiteral("errors"), m_dir.filePath(QStringLiteral("errors.db")));
        // Both setup statements can be repeated, because each data row runs them again on the same
        // errors.db.
        QVERIFY(exec(c.db(), QStringLiteral("CREATE TABLE IF NOT EXISTS u (v UNIQUE)")));
        QVERIFY(exec(c.db(), QStringLiteral("INSERT OR IGNORE INTO u VALUES (1)")));
        QSqlQuery q(c.db());
        QVERIFY(!q.exec(sql));
        QCOMPARE(q.lastError().nativeErrorCode(), code);
        QVERIFY(!q.lastError().databaseText().isEmpty());
    }

    void refusesBadStatements()
    {
        Connection c(QStringLiteral("bad"), m_dir.filePath(QStringLiteral("bad.db")));
        QSqlQuery q(c.db());
        for (int attempt = 0; attempt < 2; ++attempt) // refused again, not served from a cache
            QVERIFY(!q.exec(QStringLiteral("CREATE TABLE a (v); DROP TABLE a")));
        // The two-statement string is refused as a whole. Had only its CREATE run, the table would
        // show up here.
        QVERIFY(!c.db().tables().contains(QStringLiteral("a")));
        // Blank text after the semicolon does not count as a second statement.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE a (v); ")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO a VALUES (?)")));
        // SQLite itself treats an unbound parameter as NULL and would insert it, so this refusal
        // has to come from the layer above.
        QVERIFY(!q.exec()); // nothing bound
        QVERIFY(q.lastError().text().contains(QStringLiteral("Parameter count mismatch")));
    }

    void busyDatabaseReportsCode5()
    {
        const QString path = m_dir.filePath(QStringLiteral("busy.db"));
        Connection a(QStringLiteral("busyA"), path);
        Connection b(QStringLiteral("busyB"), path, QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
        QVERIFY(exec(a.db(), QStringLiteral("CREATE TABLE t (v)")));
        // While this transaction is open no other connection can write. The insert through b gives
        // up after its short busy timeout with 5, SQLite's busy code, and succeeds once a commits.
        QVERIFY(exec(a.db(), QStringLiteral("BEGIN EXCLUSIVE")));
        QSqlQuery q(b.db());
        QVERIFY(!q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("5"));
        QVERIFY(exec(a.db(), QStringLiteral("COMMIT")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    }

    // Several named connections, each with its own file and key.
    void keyedConnections()
    {
        const QString pathA = m_dir.filePath(QStringLiteral("keyedA.db"));
        const QString pathB = m_dir.filePath(QStringLiteral("keyedB.db"));
        {
            Connection a(QStringLiteral("keyedA"), pathA);
            Connection b(QStringLiteral("IMPORTConnection"), pathB);
            // The length counts bytes without the terminating zero. The key is set before any SQL
            // runs, because SQLCipher needs it before the file is first read.
            QVERIFY(a.driver()->setKey("alpha", 5));
            QVERIFY(b.driver()->setKey("beta", 4));
            QVERIFY(exec(a.db(), QStringLiteral("CREATE TABLE t (v)")));
            QVERIFY(exec(b.db(), QStringLiteral("CREATE TABLE other (v)")));
            QCOMPARE(a.db().tables(), QStringList{QStringLiteral("t")});
            QCOMPARE(b.db().tables(), QStringList{QStringLiteral("other")});
        }
        Connection wrong(QStringLiteral("wrong"), pathA);
        // A wrong key is still accepted here: SQLCipher tests it only when a page is read, so the
        // error appears at the first query, as SQLite's "not a database" code 26.
        QVERIFY(wrong.driver()->setKey("beta", 4));
        QSqlQuery q(wrong.db());
        QVERIFY(!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")));
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("26"));

        // The passphrase given through setKey is the one "PRAGMA key" takes.
        const ShellResult r = runShell(QStringLiteral("sqlcipher"), pathA,
                                       QStringLiteral("PRAGMA key = 'alpha';\nSELECT name FROM sqlite_master;\n"));
        QCOMPARE(lines(r), QStringList{QStringLiteral("t")});
    }

    // Closing with a statement still in use frees it and releases the file.
    void closeWithLiveQuery()
    {
        const QString path = m_dir.filePath(QStringLiteral("live.db"));
        Connection a(QStringLiteral("liveA"), path);
        QVERIFY(exec(a.db(), QStringLiteral("CREATE TABLE t (v)")));
        QVERIFY(exec(a.db(), QStringLiteral("INSERT INTO t VALUES (1), (2)")));
        QSqlQuery q(a.db());
        QVERIFY(q.exec(QStringLiteral("SELECT v FROM t")));
        // Only one of two rows is read, so the statement is in the middle of its result when the
        // connection closes.
        QVERIFY(q.next());
        // In this mode the connection keeps its file lock after the insert, so liveB can write
        // below only if close() really lets the file go.
        QVERIFY(exec(a.db(), QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        QVERIFY(exec(a.db(), QStringLiteral("INSERT INTO t VALUES (3)")));
        // A copied QSqlDatabase refers to the same connection, so closing it also ends the result
        // q is reading.
        QSqlDatabase db = a.db();
        db.close();
        QVERIFY(!q.next());
        Connection b(QStringLiteral("liveB"), path, QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
        QVERIFY(exec(b.db(), QStringLiteral("INSERT INTO t VALUES (4)")));
    }

private:
    QTemporaryDir m_dir;
};

VARNO_REGISTER_TEST(TestSqlCipherDriver)

#include "tst_sqlcipherdriver.moc"
