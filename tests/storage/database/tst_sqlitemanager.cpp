/*
 * Runs the storage service, and the Database and Transaction types under it, against real
 * encrypted files in a temporary folder. The 32-byte key given to open() also decides the file's
 * name, so a test with a fresh random key has a database to itself. Files are prepared and
 * inspected from outside with the sqlcipher shell while the service has them closed; checks on an
 * open one go through Qt's default connection. initTestCase() must set the folder before anything
 * opens, and cleanup() closes after each test. runsOnWorkerThread() destroys the singleton the
 * other tests use, so it has to stay the last one.
 */
#include "core/AppDir.h"
#include "core/ThreadCall.h"
#include "core/platform/DataProtection.h"
#include "storage/SQLiteManager.h"
#include "storage/cache/ImageCacheTable.h"
#include "storage/database/DatabaseSchema.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/PemText.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include "tests/support/Waits.h"

namespace {

// Tables and columns of a current account database.
const QMap<QString, QStringList>& expectedColumns()
{
    static const QMap<QString, QStringList> columns = {
        {"keys", {"id", "rsa_private_key", "Ed25519_private_key", "Ed25519_public_key"}},
        {"devices", {"user_id", "device_id", "public_key"}},
        {"logs", {"id", "timestamp", "log_message"}},
        {"image_cache", {"image_hash", "data", "timestamp", "id"}},
        {"image_cache_proxy", {"image_cache_id", "cache_number", "message_id"}},
        {"users", {"user_id", "nickname", "login", "device_key_hashes", "trust_signature", "signing_key"}},
        {"my_account", {"id", "user_id", "device_id", "login", "sticker_config"}},
        {"chats", {"chat_id", "name", "custom_name", "last_active", "messages_lifetime", "mute", "users",
                   "status", "is_group", "former_users", "oldest_sync_msg_id",
                   "newest_messages_event_id"}},
        {"messages", {"id", "text", "date", "from_id", "chat_id", "server_msg_id", "virtual_server_msg_id",
                      "is_file", "upper_text", "file_progress", "file_path", "lifetime", "status",
                      "timestamp", "lastiv", "transferred_bytes", "is_system", "is_edited",
                      "is_verified", "image_cache_id", "last_error_string"}},
        {"gaps", {"id", "start_id", "end_id", "contact_id"}},
        {"skipped_messages", {"chat_id", "server_msg_id"}},
        {"unreadable_messages", {"chat_id", "server_msg_id"}},
        {"owed_reports", {"chat_id", "server_msg_id", "delivered", "read"}},
        {"sent_texts", {"digest", "local_id"}},
        {"applied_message_events", {"chat_id", "server_msg_id", "event_id"}},
    };
    return columns;
}

// Reads the layout through the default connection, so a database must be open. A table that does
// not exist gives an empty record and so an empty list, not an error.
QStringList columnsOf(const QString& table)
{
    const QSqlRecord rec = QSqlDatabase::database().record(table);
    QStringList names;
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i);
    return names;
}

// Asks SQLite itself and not the bookkeeping of Database: autocommit is off from BEGIN until the
// COMMIT or ROLLBACK that ends it. That shows a transaction left open on the connection even when
// Database believes it has ended, which is why some tests check both.
bool inTransaction()
{
    // The driver hands out its native connection inside a QVariant. Without a handle the pointer
    // is null and the answer is false, so a closed database counts as having no transaction.
    auto* db = static_cast<sqlite3*>(QSqlDatabase::database().driver()->handle().value<void*>());
    return db && sqlite3_get_autocommit(db) == 0;
}

// The whole content of a database as sorted dump lines.
QStringList sortedDump(const QString& path, const QByteArray& key)
{
    // Sorting makes two dumps equal when they hold the same tables and rows, in whatever order the
    // shell wrote them. A dump does not carry user_version, so tests that care about the stamp
    // read it separately, and one that changes only the stamp can still compare dumps.
    QStringList l = lines(cipherShell(path, key, QStringLiteral(".dump\n")));
    std::sort(l.begin(), l.end());
    return l;
}

// The key the database fixtures were written with (a test value).
QByteArray fixtureKey()
{
    // The 64 hex digits become the 32 bytes the files in the fixtures folder are encrypted with;
    // another value here would make them unreadable. Being fixed, it also gives each fixture the
    // same target path.
    return QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

// The stored messages of the open database as
// "server id:sender:status:text or system:verified or unverified:text",
// a system row's text (its event's JSON) given by the event's type.
QStringList storedMessages()
{
    QSqlQuery q(QSqlDatabase::database());
    // A failed query comes back as one row holding the error text, so the caller's comparison
    // fails and shows the reason instead of an empty list.
    if (!q.exec(QStringLiteral("SELECT server_msg_id, from_id, status, is_system, is_verified, text FROM messages "
                               "ORDER BY id")))
        return {q.lastError().text()};
    // Only these two statuses get a name; another one appears as its number, so an unexpected
    // status is still visible in the compared text.
    const QMap<int, QString> statuses{{int(Message::Delivered), QStringLiteral("delivered")},
                                      {int(Message::Read), QStringLiteral("read")}};
    QStringList rows;
    while (q.next()) {
        const bool system = q.value(3).toInt() != 0;
        // The text column holds base64, so it is decoded first. For a system row the result is a
        // JSON object, of which only "type" is kept: a row of sender 5 with server id 100 reads
        // "100:5:read:system:verified:created".
        const QByteArray text = QByteArray::fromBase64(q.value(5).toByteArray());
        // The values go in with a single arg() call, which replaces the markers in one pass. With
        // chained calls a message text containing "%1" would itself be filled in.
        rows << QStringLiteral("%1:%2:%3:%4:%5:%6")
                    .arg(q.value(0).toString(), q.value(1).toString(),
                         statuses.value(q.value(2).toInt(), q.value(2).toString()),
                         QLatin1String(system ? "system" : "text"),
                         QLatin1String(q.value(4).toInt() != 0 ? "verified" : "unverified"),
                         system ? QJsonDocument::fromJson(text).object().value(QLatin1String("type")).toString()
                                : QString::fromUtf8(text));
    }
    return rows;
}

// Schema of a file of version 91 to 122; the gaps table is given.
QString version100Script(const QString& gapsTable)
{
    // The three messages cover the cases of the upgrade: 'a' is an ordinary row with a picture
    // link, 'b' is a system row, which the upgrade deletes, and 'c' has NULL in is_system and must
    // be kept like 'a'. The gaps insert names its columns, so it works with either layout passed
    // in. The stamp 100 makes the next open take the file for one that needs the upgrade list.
    return QStringLiteral(
        "CREATE TABLE keys (id integer PRIMARY KEY NOT NULL, rsa_private_key BLOB);\n"
        "INSERT INTO keys (id, rsa_private_key) VALUES (0, 'PEM');\n"
        "CREATE TABLE devices (user_id INTEGER NOT NULL,device_id INTEGER PRIMARY KEY NOT NULL, public_key TEXT );\n"
        "CREATE TABLE logs (id INTEGER PRIMARY KEY,timestamp TIMESTAMP NOT NULL DEFAULT (datetime('now','localtime')),log_message BLOB );\n"
        "CREATE TABLE image_cache (image_hash TEXT NOT NULL, data BLOB, timestamp TIMESTAMP NOT NULL DEFAULT (datetime('now','localtime')),id INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE);\n"
        "INSERT INTO image_cache (image_hash, data) VALUES ('h', 'd');\n"
        "CREATE TABLE users (user_id INTEGER PRIMARY KEY NOT NULL,nickname VARCHAR(255), login VARCHAR(255));\n"
        "INSERT INTO users (user_id) VALUES (7);\n"
        "CREATE TABLE my_account (id INTEGER UNIQUE NOT NULL,user_id INTEGER,device_id INTEGER,login VARCHAR(255));\n"
        "INSERT INTO my_account VALUES (0, 5, 6, 'dave');\n"
        "CREATE TABLE messages (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, text BLOB, date INTEGER, from_id INTEGER, chat_id INTEGER, server_msg_id INTEGER UNIQUE, virtual_server_msg_id INTEGER, is_file integer, upper_text TEXT, file_progress INTEGER, lifetime INTEGER, status INTEGER, timestamp INTEGER, is_system INTEGER, image_cache_id INTEGER);\n"
        "INSERT INTO messages (text, chat_id, server_msg_id, is_system, image_cache_id) VALUES ('a', 1, 10, 0, 3), ('b', 1, 11, 1, 4), ('c', 1, 12, NULL, NULL);\n")
        + gapsTable + QStringLiteral(
        "INSERT INTO gaps (start_id, end_id, contact_id) VALUES (1, 5, 1), (20, 30, 2);\n"
        "PRAGMA user_version = 100;\n");
}

// While one lives, the first COMMIT of the connections SQLite opens from
// then on is refused, as SQLite refuses one whose deferred constraint does
// not hold: that transaction is rolled back; later ones go through.
class CommitRefusal
{
public:
    // Has to exist before the database is opened, because an automatic extension runs only for
    // connections opened after it was registered.
    CommitRefusal()
    {
        // Armed before the registration, so a connection opened right afterwards already finds the
        // count at 1.
        s_left = 1;
        // SQLite takes the entry point as a function without parameters but calls it with the
        // three that install() declares, hence the cast. The destructor must pass the same pointer
        // to take it back.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    // Ends the registration for connections opened later. A connection that already has the hook
    // keeps it, which does no harm once its count is used up.
    ~CommitRefusal() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    // A copy would cancel the registration when it was destroyed, while the first object still
    // relies on it.
    CommitRefusal(const CommitRefusal&) = delete;
    CommitRefusal& operator=(const CommitRefusal&) = delete;

private:
    static int install(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        // A result other than zero makes SQLite turn the COMMIT into a ROLLBACK. fetch_sub() gives
        // the value before the subtraction: the first commit sees 1 and is refused, the second
        // sees 0 and passes, and later ones see negative numbers and pass too.
        sqlite3_commit_hook(db, [](void*) { return s_left.fetch_sub(1) > 0 ? 1 : 0; }, nullptr);
        return SQLITE_OK;
    }

    // Static because the hook is a plain C callback that captures nothing. Its count is shared by
    // the connections opened while a refusal is registered, so one commit in total is refused, not
    // one for each connection.
    static inline std::atomic<int> s_left{0};
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a test once for each
// row its _data() function adds. The functions in the plain private sections are helpers and are
// not run as tests.
class TestSQLiteManager : public QObject
{
    Q_OBJECT

private:
    // Asks for the instance at each call instead of keeping a pointer, because resetForTesting()
    // and destroyInstance() change what it gives. After destroyInstance() it is null, and of its
    // callers only cleanup() checks for that.
    SQLiteManager* storage() { return SQLiteManager::instance(); }

    // Opens with a copy of key; reports whether the caller's bytes were wiped.
    bool open(const QByteArray& key, const QString& name = {}, bool* wiped = nullptr)
    {
        // data() detaches the copy, so the wipe done by initDatabase() reaches only these bytes.
        // The caller's key stays whole and can still be used for dbPath(), the shell and the next
        // open().
        QByteArray buffer = key;
        bool newDatabase = false;
        const bool ok = storage()->initDatabase(name, buffer.data(), newDatabase);
        // Compares with 32 zero bytes, so the answer means something only for a key of 32 bytes
        // that are not all zero. The tests expect a wipe after a successful open and untouched
        // bytes after a failed one.
        if (wiped)
            *wiped = buffer == QByteArray(32, '\0');
        return ok;
    }

    // The service and the shell both reach an account's file by this path. That is how a file
    // written by makeWithShell() is the one open() finds for the same key.
    QString dbPath(const QByteArray& key) const { return accountFile(appDir, key); }

    // A database file made by the shell at the place of key.
    void makeWithShell(const QByteArray& key, const QString& script, const QString& path = {})
    {
        // With no path given, the file goes where open() will look for key. Error output counts as
        // a failure even with exit code 0. QVERIFY2 leaves only this helper: after a failure here
        // the calling test is marked as failed but runs on.
        const ShellResult r = cipherShell(path.isEmpty() ? dbPath(key) : path, key, script);
        QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), qPrintable(r.err));
    }

private slots:
    void initTestCase()
    {
        // appDir and the key file path must point into the temporary folder before init() runs,
        // since init() creates the "db" folder below appDir. Done later, the tests would write to
        // whatever place was set before.
        QVERIFY(m_dir.isValid());
        appDir = m_dir.path();
        DataProtection::setKeyFilePathForTesting(m_dir.filePath(QStringLiteral("dp.key")));
        SQLiteManager::resetForTesting();
        storage()->init();
        QVERIFY(QDir(appDir + QStringLiteral("/db")).exists());
    }

    void cleanup()
    {
        // Runs after each test and each data row, also when one failed half way, so the next one
        // starts closed. Many tests have closed already; a second close() has to be harmless. The
        // pointer is null after runsOnWorkerThread().
        if (SQLiteManager* s = storage())
            s->close();
    }

    void freshDatabase()
    {
        const QByteArray key = randomBytes(32);
        bool wiped = false;
        QVERIFY(open(key, {}, &wiped));
        QVERIFY(wiped);
        // With an empty name, getCurrentLogin() gives the path of the open file without its
        // ".sqlite", not a user's login.
        QCOMPARE(storage()->getCurrentLogin() + QStringLiteral(".sqlite"), dbPath(key));
        QVERIFY(QFileInfo(dbPath(key)).fileName().contains(QRegularExpression("^[0-9a-f]{16}\\.sqlite$")));
        QVERIFY(open(key)); // already open
        QCOMPARE(column(QStringLiteral("SELECT id FROM keys")), QVariantList{qlonglong(0)});
        storage()->close();

        // The real shells: sqlcipher with the passphrase reads it, sqlite3 cannot.
        QCOMPARE(lines(cipherShell(dbPath(key), key, QStringLiteral("PRAGMA user_version;\n"))),
                 QStringList{QString::number(DatabaseSchema::kVersion)});
        // Commits go through a write-ahead log, which the shell reads as well.
        QCOMPARE(lines(cipherShell(dbPath(key), key, QStringLiteral("PRAGMA journal_mode;\n"))),
                 QStringList{QStringLiteral("wal")});
        // sqlite_sequence is left out because SQLite makes it by itself for tables with
        // AUTOINCREMENT; it is not part of the declared schema.
        const QStringList tables = lines(cipherShell(dbPath(key), key, QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY name;\n")));
        QStringList expectedTables = expectedColumns().keys();
        expectedTables.sort();
        QCOMPARE(tables, expectedTables);
        for (const QString& table : expectedTables) {
            QStringList names;
            // The shell prints one column per line as number, name, type and so on, parted by
            // bars. Field 1 of "0|id|integer|1||1" is "id". The comparison below checks the order
            // as well as the names.
            for (const QString& line : lines(cipherShell(dbPath(key), key,
                                                         QStringLiteral("PRAGMA table_info(%1);\n").arg(table))))
                names << line.section(QLatin1Char('|'), 1, 1);
            QCOMPARE(names, expectedColumns().value(table));
        }
        // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have NULL in sql and drop
        // out here. What is left are the ones the schema creates, each written as "table:index",
        // so a new index needs a line in the sorted list below.
        const QStringList indexes = lines(cipherShell(dbPath(key), key, QStringLiteral(
            "SELECT tbl_name || ':' || name FROM sqlite_master WHERE type = 'index' AND sql NOT NULL ORDER BY 1;\n")));
        QCOMPARE(indexes, QStringList({"devices:user_id_index", "image_cache:hash_index",
                                       "image_cache:image_cache_time_index",
                                       "image_cache_proxy:image_cache_id_index",
                                       "image_cache_proxy:message_id_index",
                                       "logs:timestamp_index", "messages:chat_id_from_status_index",
                                       "messages:chat_search_index", "messages:chat_status_index",
                                       "messages:contact_date_index", "messages:contact_server_id_index",
                                       "messages:contact_virtual_server_msg_id_index",
                                       "owed_reports:owed_read_index", "sent_texts:sent_texts_local_id_index"}));
        // The plain sqlite3 shell has no cipher, so the file must look like no database to it. It
        // may show that by its exit code or by an error text; either will do, but it must print no
        // result at all.
        const ShellResult plain = runShell(QStringLiteral("sqlite3"), dbPath(key),
                                           QStringLiteral("SELECT count(*) FROM sqlite_master;\n"));
        QVERIFY(plain.exitCode != 0 || !plain.err.isEmpty());
        QVERIFY(plain.out.trimmed().isEmpty());
    }

    // The folder and every file of an account database are the user's alone,
    // also where an older version left them readable by others.
    void filesAreTheUsersAlone_data()
    {
        QTest::addColumn<bool>("olderModes");
        QTest::newRow("new database") << false;
        QTest::newRow("left readable by an older version") << true;
    }

    void filesAreTheUsersAlone()
    {
        // The second data row makes the file first, closes it and then loosens the modes to 0644
        // for the file and 0755 for the folder. The open() that follows must tighten what it
        // finds, not just create new files with the right modes.
        QFETCH(bool, olderModes);
        const QByteArray key = randomBytes(32);
        const QString folder = appDir + QStringLiteral("/db");
        const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
            | QFile::ReadOther;
        if (olderModes) {
            QVERIFY(open(key));
            storage()->close();
            QVERIFY(QFile::setPermissions(dbPath(key), readable));
            QVERIFY(QFile::setPermissions(folder, readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        }
        QVERIFY(open(key));
        // A write makes sure the write-ahead log exists, since its mode is checked too.
        QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (5)")));
        QVERIFY(QFileInfo::exists(dbPath(key) + QStringLiteral("-wal")));
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
            | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Qt reports the owner's bits twice (owner and user); only they may be set.
        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        // The folder must have exactly the owner's read, write and enter bits, which is mode 0700.
        // The files must have the same without the execute bits, which is 0600.
        QCOMPARE(QFileInfo(folder).permissions() & all, ownerOnly);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString path = dbPath(key) + QLatin1String(suffix);
            // Not every side file has to exist: "-wal" was demanded above, while a missing "-shm"
            // is simply passed over.
            if (QFileInfo::exists(path))
                QCOMPARE(QFileInfo(path).permissions() & all,
                         ownerOnly & ~(QFile::ExeOwner | QFile::ExeUser));
        }
    }

    void wrongKeyFails()
    {
        const QByteArray right = randomBytes(32);
        const QByteArray wrong = randomBytes(32);
        QVERIFY(open(right));
        storage()->close();
        // The key decides the file name, so opening with the wrong key alone would find no file
        // and create a new database. The copy puts the first key's file where the wrong key leads.
        QVERIFY(QFile::copy(dbPath(right), dbPath(wrong)));
        // Starts as true, so the check below holds only if open() really compared the bytes and
        // found them unchanged. After a failed open the caller still has its key.
        bool wiped = true;
        QVERIFY(!open(wrong, {}, &wiped));
        QVERIFY(!wiped);
        QCOMPARE(storage()->getErrorString(), QStringLiteral("file is encrypted or is not a database"));
        // The false keeps database() from opening the connection while asking for it; by default
        // it would try to, and the check would then be about that attempt.
        QVERIFY(!QSqlDatabase::database(QSqlDatabase::defaultConnection, false).isOpen());
        // The failed attempt must not leave the service stuck: the right key opens its own file
        // straight afterwards.
        QVERIFY(open(right));
    }

    void legacyFileIsRenamed()
    {
        const QByteArray key = randomBytes(32);
        QVERIFY(open(key));
        // The row is the proof that the file was moved. If open() made a new database under the
        // key's name instead, user 77 would be missing. Only the main file is renamed by the test,
        // so close() must have left the row in it and not in the log.
        QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (77)")));
        storage()->close();
        const QString legacy = appDir + QStringLiteral("/db/carol.sqlite");
        QVERIFY(QFile::rename(dbPath(key), legacy));
        QVERIFY(open(key, QStringLiteral("carol")));
        QVERIFY(!QFile::exists(legacy));
        QCOMPARE(column(QStringLiteral("SELECT user_id FROM users")), QVariantList{qlonglong(77)});
    }

    // A login cannot name a file outside the "db" folder.
    void loginCannotLeaveDbFolder_data()
    {
        QTest::addColumn<QString>("login");
        // Taken as a file name in "db", "../outside" with ".sqlite" added leads to outside.sqlite
        // one folder up, and the absolute path leads to the same file. ".." becomes "...sqlite",
        // which stays inside the folder, so that row is checked by its own name.
        QTest::newRow("parent") << "../outside";
        QTest::newRow("absolute") << QString(m_dir.path() + QStringLiteral("/outside"));
        QTest::newRow("dots") << "..";
    }

    void loginCannotLeaveDbFolder()
    {
        QFETCH(QString, login);
        const QString outside = appDir + QStringLiteral("/outside.sqlite");
        const QString dotFile = appDir + QStringLiteral("/db/...sqlite");
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not ours");
        f.close();
        const QByteArray key = randomBytes(32);
        // The open itself must succeed, since such a login is passed over and the key names the
        // file. Had the login been used, the legacy renaming would have taken outside.sqlite away
        // from its place.
        QVERIFY(open(key, login));
        QVERIFY(QFile::exists(outside));
        QVERIFY(!QFile::exists(dotFile));
        QVERIFY(QFile::remove(outside));
    }

    void secondProcessIsLockedOut()
    {
        const QByteArray key = randomBytes(32);
        QVERIFY(open(key));
        // Starts a second process on the same folder and key, passing the key as hex. It prints
        // "1" when its open succeeded, or "0|" and the error text when it did not.
        auto runHelper = [&] {
            QProcess p;
            p.start(QStringLiteral(STORAGE_OPEN_HELPER), {appDir, QString::fromLatin1(key.toHex())});
            p.waitForFinished(TestWait::kEvent);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        QCOMPARE(runHelper(), QStringLiteral("0|Local database currently in use"));
        storage()->close();
        QCOMPARE(runHelper(), QStringLiteral("1"));
        // The helper has ended by now, so its hold on the file must be gone as well.
        QVERIFY(open(key)); // and this process again
    }

    // A process killed in the middle of a flood of commits keeps every
    // message it had reported as stored, and the file stays whole: for the
    // storage service and for the sqlcipher shell, which finds the log of
    // the killed process beside the file.
    void killedMidFloodKeepsAcknowledged()
    {
        const QByteArray key = randomBytes(32);
        QProcess p;
        QByteArray out;
        p.start(QStringLiteral(STORAGE_OPEN_HELPER), {appDir, QString::fromLatin1(key.toHex()), "flood"});
        QVERIFY(p.waitForStarted(TestWait::kEvent));
        // Collects at least 300 complete lines, each the id of a message the helper reported as
        // stored. The loop also stops when the helper ends by itself; the checks on the exit
        // status and on the number of lines then fail instead of the test waiting for ever.
        while (out.count('\n') < 300 && p.state() == QProcess::Running) {
            p.waitForReadyRead(10000);
            out += p.readAllStandardOutput();
        }
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(TestWait::kEvent));
        // Lines still in the pipe when the process died were reported before the kill, so they
        // count as stored too.
        out += p.readAllStandardOutput();
        // Makes sure the process really died from the signal. If it had ended in the regular way,
        // this would say nothing about an interrupted flood.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        // Cuts after the last line break: "311\\n312\\n31" becomes "311\\n312\\n". Without a line
        // break lastIndexOf() gives -1, and the text is cut to nothing.
        out.truncate(out.lastIndexOf('\n') + 1); // a line cut by the kill was not acknowledged
        const QList<QByteArray> acknowledged = out.trimmed().split('\n');
        QVERIFY(acknowledged.size() >= 300);

        // The log must still be there, or the reads below would not have to recover anything from
        // it.
        QVERIFY(QFileInfo::exists(dbPath(key) + QStringLiteral("-wal")));
        QCOMPARE(lines(cipherShell(dbPath(key), key, QStringLiteral("PRAGMA integrity_check;\n"))),
                 QStringList{QStringLiteral("ok")});
        QVERIFY(open(key));
        QCOMPARE(column(QStringLiteral("PRAGMA integrity_check")), QVariantList{QStringLiteral("ok")});
        const quint64 last = acknowledged.last().toULongLong();
        // Counts only rows up to the last reported id. A message that was committed but not yet
        // printed when the kill came has a higher id and would otherwise make the count one too
        // large. An equal count means no reported message is missing.
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM messages WHERE server_msg_id <= ?"), {last}),
                 QVariantList{qlonglong(acknowledged.size())});
        QCOMPARE(storage()->getMessageSender(last), quint32(2));
    }

    void upgradeFromVersion100_data()
    {
        QTest::addColumn<QString>("gapsTable");
        QTest::newRow("gaps as before") << QStringLiteral(
            "CREATE TABLE gaps (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, start_id integer, end_id integer, contact_id integer);\n");
        // The copy through gaps2 fails: the old rows must stay.
        QTest::newRow("gaps with another layout") << QStringLiteral(
            "CREATE TABLE gaps (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, start_id integer, end_id integer, contact_id integer, note TEXT);\n");
    }

    void upgradeFromVersion100()
    {
        QFETCH(QString, gapsTable);
        const QByteArray key = randomBytes(32);
        makeWithShell(key, version100Script(gapsTable));
        QVERIFY(open(key));

        // Only asks that the current columns are present. The table with the extra note column
        // shows why: an upgraded file may differ in layout from a new one.
        for (const char* table : {"keys", "users", "my_account", "messages", "image_cache"}) {
            const QStringList have = columnsOf(table);
            for (const QString& c : expectedColumns().value(table))
                QVERIFY2(have.contains(c), qPrintable(table + QLatin1Char('.') + c));
        }
        QVERIFY(QSqlDatabase::database().tables().contains(QStringLiteral("image_cache_proxy")));
        // 'b' was the system row and is gone; 'c' with NULL in is_system stays.
        QCOMPARE(column(QStringLiteral("SELECT text FROM messages ORDER BY id")),
                 QVariantList({QString("a"), QString("c")}));
        // Both remaining messages are marked verified, and the link of 'a' to picture 3 is
        // cleared. That goes together with the next check: the cache is emptied, so a kept link
        // would point to nothing.
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM messages WHERE is_verified = 1 AND image_cache_id IS NULL")),
                 QVariantList{qlonglong(2)});
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM image_cache")), QVariantList{qlonglong(0)});
        // Holds for both layouts: the rows are there whether the copy of the table worked or was
        // given up.
        QCOMPARE(column(QStringLiteral("SELECT start_id || '-' || end_id || '@' || contact_id FROM gaps ORDER BY id")),
                 QVariantList({QString("1-5@1"), QString("20-30@2")}));
        QCOMPARE(column(QStringLiteral("SELECT rsa_private_key FROM keys")), QVariantList{QString("PEM")});
        QCOMPARE(storage()->getMyLogin(), QStringLiteral("dave"));
        QCOMPARE(storage()->getMyId(), 5u);
        QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{qlonglong(DatabaseSchema::kVersion)});
        storage()->close();

        // Running the upgrade again changes nothing.
        const QStringList before = sortedDump(dbPath(key), key);
        // An empty dump would equal another empty one and prove nothing.
        QVERIFY(!before.isEmpty());
        // Only the stamp goes back to 100, while the tables already have today's shape. The
        // upgrade then meets columns that exist and rows already treated, and has to cope with
        // both without changing a row.
        makeWithShell(key, QStringLiteral("PRAGMA user_version = 100;\n"));
        QVERIFY(open(key));
        storage()->close();
        QCOMPARE(sortedDump(dbPath(key), key), before);
    }

    // An upgrade that fails for another reason than the file's schema leaves
    // the file as it was, at its old version, and the open fails with the
    // reason; once the cause is gone the next open upgrades it.
    void failedUpgradeKeepsTheOldVersion_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a step is refused") << "trigger" << "no updates here";
        QTest::newRow("the commit is refused") << "commit" << "constraint failed";
    }

    void failedUpgradeKeepsTheOldVersion()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        const QByteArray key = randomBytes(32);
        // The ordinary layout, so the refused step or commit is the only thing that can stop this
        // upgrade.
        const QString gaps = QStringLiteral(
            "CREATE TABLE gaps (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, start_id integer, end_id integer, contact_id integer);\n");
        // Marking the messages as verified is an UPDATE, so this trigger stops the upgrade in one
        // of its steps. Its text has to arrive in the error string unchanged.
        const QString trigger = QStringLiteral(
            "CREATE TRIGGER refuse BEFORE UPDATE ON messages BEGIN SELECT RAISE(ABORT, 'no updates here'); END;\n");
        makeWithShell(key, version100Script(gaps) + (cause == "trigger" ? trigger : QString()));
        const QStringList before = sortedDump(dbPath(key), key);
        {
            // Optional, so that the refusal exists for one cause only and ends with this block. It
            // must be in place before open(), and gone before the second open() below, which is
            // expected to work.
            std::optional<CommitRefusal> refusal;
            if (cause == "commit")
                refusal.emplace();
            bool wiped = true;
            QVERIFY(!open(key, {}, &wiped));
            QVERIFY(!wiped);
        }
        QCOMPARE(storage()->getErrorString(), QStringLiteral("The local database could not be upgraded: ") + reason);
        QVERIFY(!QSqlDatabase::database(QSqlDatabase::defaultConnection, false).isOpen());
        // The stamp is read on its own because the dump compared next does not contain it.
        QCOMPARE(lines(cipherShell(dbPath(key), key, QStringLiteral("PRAGMA user_version;\n"))),
                 QStringList{QStringLiteral("100")});
        QCOMPARE(sortedDump(dbPath(key), key), before);

        // The commit refusal went away with its block; the trigger is part of the file and has to
        // be dropped there.
        if (cause == "trigger")
            makeWithShell(key, QStringLiteral("DROP TRIGGER refuse;\n"));
        QVERIFY(open(key));
        QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{qlonglong(DatabaseSchema::kVersion)});
        QVERIFY(columnsOf(QStringLiteral("messages")).contains(QStringLiteral("is_verified")));
        QCOMPARE(column(QStringLiteral("SELECT text FROM messages ORDER BY id")),
                 QVariantList({QString("a"), QString("c")}));
    }

    // A database made before the search index gets it at the next opening,
    // with every message kept, and the in-chat search reads the index.
    void searchIndexComesToAnExistingDatabase()
    {
        const QByteArray key = randomBytes(32);
        QVERIFY(open(key));
        // Turns a new file into one from before the index. The shell confirms below that it is
        // gone, so finding it after the next open means that open created it.
        QVERIFY(execSql(QStringLiteral("DROP INDEX chat_search_index")));
        for (int i = 1; i <= 3; ++i)
            QVERIFY(execSql(QStringLiteral("INSERT INTO messages (chat_id, server_msg_id, upper_text) VALUES (1, :id, :t)"),
                            {i, QStringLiteral("TEXT %1").arg(i)}));
        storage()->close();
        const QString listIndex = QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'chat_search_index';\n");
        QVERIFY(lines(cipherShell(dbPath(key), key, listIndex)).isEmpty());

        QVERIFY(open(key));
        QCOMPARE(column(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'chat_search_index'")),
                 QVariantList{QString("chat_search_index")});
        QCOMPARE(column(QStringLiteral("SELECT upper_text FROM messages ORDER BY server_msg_id")),
                 QVariantList({QString("TEXT 1"), QString("TEXT 2"), QString("TEXT 3")}));
        QSqlQuery plan(QSqlDatabase::database());
        // The plan is asked for a query written out here, with a chat, an upper and a lower bound
        // on server_msg_id and a text match. The description of each step is in the last column,
        // whatever their number.
        QVERIFY(plan.exec(QStringLiteral(
            "EXPLAIN QUERY PLAN SELECT server_msg_id FROM messages WHERE chat_id = 1 AND server_msg_id < 100 AND "
            "server_msg_id > 0 AND instr(upper_text, 'X') > 0 ORDER BY server_msg_id DESC LIMIT 1")));
        QString details;
        while (plan.next())
            details += plan.value(plan.record().count() - 1).toString() + QLatin1Char('\n');
        // "COVERING" means that SQLite answers from the index alone and reads no message row. If
        // the index lost a column the query needs, such as upper_text, the plan would still name
        // the index but not as covering.
        QVERIFY2(details.contains(QLatin1String("COVERING INDEX chat_search_index")), qPrintable(details));
        // The term is given in lower case and still matches "TEXT 2" in upper_text, the message
        // with server id 2.
        QCOMPARE(storage()->search(1, 100, 0, "text 2"), quint64(2));
    }

    void legacyVersionIsRecreated()
    {
        const QByteArray key = randomBytes(32);
        const QString legacy = appDir + QStringLiteral("/db/erin.sqlite");
        const QString label = QString::fromLatin1(PemText::rsaPrivateLabel());
        // The old file keeps its private key in accounts, behind "junk&" and with plain line
        // feeds. The stamp 50 lies below the range that is upgraded in place, so open() must make
        // a new database and set this one aside. The label fills both %1 markers.
        makeWithShell(key, QStringLiteral(
            "CREATE TABLE accounts (account_name TEXT, iv BLOB, secret BLOB, key TEXT);\n"
            "INSERT INTO accounts VALUES ('erin', x'00', x'0102', 'junk&-----BEGIN %1-----'"
            " || char(10) || 'AAAA' || char(10) || '-----END %1-----' || char(10));\n"
            "CREATE TABLE messages (id integer PRIMARY KEY, text BLOB);\n"
            "PRAGMA user_version = 50;\n").arg(label), legacy);
        QVERIFY(open(key, QStringLiteral("erin")));
        // The key text moved into the new keys table without what stood before the "&", and its
        // lines now end in carriage return and line feed.
        QCOMPARE(column(QStringLiteral("SELECT CAST(rsa_private_key AS TEXT) FROM keys WHERE id = 0")),
                 QVariantList{QString::fromLatin1(PemText::block(PemText::rsaPrivateLabel(), "AAAA", "\r\n"))});
        QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{qlonglong(DatabaseSchema::kVersion)});
        QVERIFY(columnsOf(QStringLiteral("messages")).contains(QStringLiteral("is_verified")));
        QVERIFY(!QSqlDatabase::database().tables().contains(QStringLiteral("accounts")));
        storage()->close();

        const QString base = QFileInfo(dbPath(key)).completeBaseName();
        // The set-aside file lies beside the new one, with "(old - date time)" added to its base
        // name. There must be just one of them, and no file under the old login name may remain.
        const QStringList backups = QDir(appDir + QStringLiteral("/db"))
            .entryList({base + QStringLiteral("(old - *).sqlite")});
        QCOMPARE(backups.size(), 1);
        QVERIFY(backups.first().contains(QRegularExpression(
            "^[0-9a-f]{16}\\(old - \\d\\d-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\)\\.sqlite$")));
        const QString backup = appDir + QStringLiteral("/db/") + backups.first();
        // The backup is still encrypted with the same key and still has its old stamp, so it was
        // moved aside and not converted.
        QCOMPARE(lines(cipherShell(backup, key, QStringLiteral("PRAGMA user_version;\n"))),
                 QStringList{QStringLiteral("50")});
        QVERIFY(!QFile::exists(legacy));
    }

    // The stamp a file gets is never below the one it had, nor below 124:
    // builds of version 124 run their upgrade list (every message marked
    // verified, the system rows and the image cache dropped) on a file
    // stamped lower, a file today's build wrote too.
    void stampsNeverGoDown_data()
    {
        // The expected stamps are plain numbers and not DatabaseSchema::kVersion. Raising that
        // constant makes the rows fail here until someone has thought about which stamp each file
        // should get. The rule is the larger of the two: 123 becomes 124, and 125 stays 125.
        QTest::addColumn<int>("version"); // 0: a new file
        QTest::addColumn<int>("stamp");
        QTest::newRow("a new file") << 0 << 124;
        QTest::newRow("123") << 123 << 124;
        QTest::newRow("124") << 124 << 124;
        QTest::newRow("125, of a later build") << 125 << 125;
    }

    void stampsNeverGoDown()
    {
        QFETCH(int, version);
        QFETCH(int, stamp);
        const QByteArray key = randomBytes(32);
        QVERIFY(open(key));
        // Version 0 stands for a file just created, which is checked as it is. The others are made
        // from a new file by changing the stamp from outside and opening it again.
        if (version != 0) {
            storage()->close();
            makeWithShell(key, QStringLiteral("PRAGMA user_version = %1;\n").arg(version));
            QVERIFY(open(key));
        }
        QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{qlonglong(stamp)});
    }

    void newerVersionIsNotUpgraded()
    {
        const QByteArray key = randomBytes(32);
        // Both tables have shapes that today's schema would change: messages lacks nearly all its
        // columns, and gaps has one too many. With the stamp 130 the open must succeed and leave
        // both alone.
        makeWithShell(key, QStringLiteral(
            "CREATE TABLE messages (id integer PRIMARY KEY, text BLOB);\n"
            "CREATE TABLE gaps (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, start_id integer, end_id integer, contact_id integer, note TEXT);\n"
            "PRAGMA user_version = 130;\n"));
        QVERIFY(open(key));
        QCOMPARE(columnsOf(QStringLiteral("messages")), QStringList({"id", "text"}));
        QVERIFY(columnsOf(QStringLiteral("gaps")).contains(QStringLiteral("note")));
        // Its build would take the file for an older one and upgrade it again.
        QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{qlonglong(130)});
    }

    // A file of an earlier build keeps its rows and their marks: one of
    // version 123 (the owed reports' table comes as a missing table, the
    // skipped messages' read reports move into it where the file has their
    // old table), one stamped 124 (today's shape: it keeps its stamp). Only
    // a file older than 123 takes the upgrade list, which marks every
    // message verified, deletes the system rows and empties the image cache
    // of files made before those existed.
    void filesOfEarlierBuildsKeepTheirRows_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("version");
        QTest::addColumn<QVariantList>("messages");  // text:is_verified:is_system:image_cache_id
        QTest::addColumn<QVariantList>("images");
        QTest::addColumn<QVariantList>("owed");
        // Each text names its case: "unsigned" is not verified, "created" is a system row, and
        // "picture" is linked to image 1. A "-" stands for no picture.
        const QVariantList kept{QString("plain:1:0:-"), QString("unsigned:0:0:-"), QString("created:1:1:-"),
                                QString("picture:1:0:1")};
        const QVariantList cache{QString("h:d")};
        // Each skipped message of the old table becomes an owed report with delivered 0 and read
        // 1, so (7, 70) turns into "7:70:0:1".
        QTest::newRow("123 with the skipped messages' table")
            << "skipped_unread" << 123 << kept << cache << QVariantList{QString("7:70:0:1"), QString("8:81:0:1")};
        QTest::newRow("123 without it") << "" << 123 << kept << cache << QVariantList();
        QTest::newRow("stamped 124") << "owed_reports" << 124 << kept << cache << QVariantList{QString("9:90:1:0")};
        // One version lower and the upgrade list runs: "unsigned" becomes verified, "created" is
        // deleted, and "picture" loses its link because the cache is emptied.
        QTest::newRow("122: the upgrade list")
            << "" << 122
            << QVariantList{QString("plain:1:0:-"), QString("unsigned:1:0:-"), QString("picture:1:0:-")}
            << QVariantList() << QVariantList();
    }

    void filesOfEarlierBuildsKeepTheirRows()
    {
        QFETCH(QString, shape);
        QFETCH(int, version);
        QFETCH(QVariantList, messages);
        QFETCH(QVariantList, images);
        QFETCH(QVariantList, owed);
        const QByteArray key = randomBytes(32);
        // The earlier file is made from today's: opened once to get the tables, then changed by
        // the script. The stamp is written last and decides which way the next open takes.
        QVERIFY(open(key));
        storage()->close();
        QString script = QStringLiteral(
            "INSERT INTO messages (text, chat_id, server_msg_id, from_id, is_system, is_verified, image_cache_id) VALUES "
            "('plain', 1, 10, 2, 0, 1, NULL), ('unsigned', 1, 11, 2, 0, 0, NULL), ('created', 1, 12, 2, 1, 1, NULL), "
            "('picture', 1, 13, 2, 0, 1, 1);\n"
            "INSERT INTO image_cache (image_hash, data) VALUES ('h', 'd');\n"
            "INSERT INTO image_cache_proxy VALUES (1, 0, 4);\n");
        if (shape == "owed_reports") {
            script += QStringLiteral("INSERT INTO owed_reports VALUES (9, 90, 1, 0);\n");
        } else {
            // Without the table, the open has to create it. If skipped_unread exists as well, its
            // rows must move over and the old table must go.
            script += QStringLiteral("DROP TABLE owed_reports;\n");
            if (shape == "skipped_unread")
                script += QStringLiteral(
                    "CREATE TABLE skipped_unread (chat_id INTEGER NOT NULL, server_msg_id INTEGER NOT NULL, "
                    "PRIMARY KEY (chat_id, server_msg_id));\n"
                    "INSERT INTO skipped_unread VALUES (7, 70), (8, 81);\n");
        }
        makeWithShell(key, script + QStringLiteral("PRAGMA user_version = %1;\n").arg(version));

        QVERIFY(open(key));
        QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{qlonglong(DatabaseSchema::kVersion)});
        QCOMPARE(column(QStringLiteral(
                     "SELECT CAST(text AS TEXT) || ':' || is_verified || ':' || is_system || ':' || "
                     "ifnull(image_cache_id, '-') FROM messages ORDER BY id")),
                 messages);
        QCOMPARE(column(QStringLiteral("SELECT image_hash || ':' || CAST(data AS TEXT) FROM image_cache")), images);
        // The link row in image_cache_proxy stays in each case, also after the upgrade list has
        // emptied image_cache.
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM image_cache_proxy")), QVariantList{qlonglong(1)});
        QCOMPARE(column(QStringLiteral("SELECT chat_id || ':' || server_msg_id || ':' || delivered || ':' || read "
                                       "FROM owed_reports ORDER BY chat_id")),
                 owed);
        QVERIFY(!QSqlDatabase::database().tables().contains(QStringLiteral("skipped_unread")));
        storage()->close();

        // The next open finds the file as it was left.
        const QStringList before = sortedDump(dbPath(key), key);
        QVERIFY(open(key));
        storage()->close();
        QCOMPARE(sortedDump(dbPath(key), key), before);
    }

    // A file that an earlier build wrote through its own storage code (see
    // tests/storage/fixtures) keeps every row and mark at today's open: the
    // texts, the unverified one still unverified, the system rows, the cached
    // picture and its link; owed reports stay or move into owed_reports. It
    // is stamped 124, and the next open finds it as it was left. So do the
    // files today's build wrote (a new one, and the earlier build's file of
    // version 124) after the build before went back to them: it found them
    // of its own version and ran none of its upgrade steps.
    void filesEarlierBuildsWroteKeepTheirRows_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("owed");
        QTest::newRow("version 123 with skipped_unread")
            << "written-before-owed-reports.db" << "123" << QStringList{"1:106:0:1"};
        QTest::newRow("stamped 124 with owed_reports")
            << "stamped-124.db" << "124" << QStringList{"1:101:1:0", "1:104:0:2", "1:106:1:1"};
        QTest::newRow("a new file of today, then opened by the build before")
            << "new-file-went-back.db" << "124" << QStringList{"1:101:1:0", "1:104:0:2", "1:106:1:1"};
        QTest::newRow("stamped 124, opened today, then by the build before")
            << "stamped-124-went-back.db" << "124" << QStringList{"1:101:1:0", "1:104:0:2", "1:106:1:1"};
    }

    void filesEarlierBuildsWroteKeepTheirRows()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, version);
        QFETCH(QStringList, owed);
        const QByteArray key = fixtureKey();
        const QString path = dbPath(key);
        // Each fixture uses the same key and so the same path. QFile::copy() does not overwrite,
        // so the previous row's file must go first; a log left beside it would belong to another
        // database.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        QVERIFY(QFile::copy(QStringLiteral(VARNO_SOURCE_DIR "/tests/storage/fixtures/") + fixture, path));
        // A copy takes over the permissions of its source, which may be read-only in a source
        // tree, and the shell and the service both write to it.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        // Confirms that the fixture has the stamp its data row claims, before anything can change
        // it.
        QCOMPARE(lines(cipherShell(path, key, QStringLiteral("PRAGMA user_version;\n"))), QStringList{version});
        // Every open drops the pictures unused for a month: the fixture's was used just now.
        makeWithShell(key, QStringLiteral("UPDATE image_cache SET timestamp = datetime('now', 'localtime');\n"), path);
        const QString keptTables = QStringLiteral(
            "SELECT * FROM messages; SELECT * FROM image_cache; SELECT * FROM image_cache_proxy; "
            "SELECT * FROM chats; SELECT * FROM my_account; SELECT * FROM skipped_messages;\n");
        // Taken after the timestamp was renewed and before the service opens the file, so a later
        // difference can only come from the open. It is compared again after close(). The size
        // check rules out an empty or failed listing that would match itself.
        const QStringList written = lines(cipherShell(path, key, keptTables));
        QVERIFY2(written.size() > 10, qPrintable(written.join(QLatin1Char('\n'))));

        QVERIFY2(open(key), qPrintable(storage()->getErrorString()));
        QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{qlonglong(DatabaseSchema::kVersion)});
        QCOMPARE(storedMessages().join(QLatin1String(" | ")),
                 QStringLiteral("100:5:read:system:verified:created | "
                                "101:7:delivered:text:verified:Hello Dave | "
                                "102:5:read:text:verified:Hi Bob | "
                                "103:5:read:system:verified:messages_lifetime_updated | "
                                "104:7:delivered:text:unverified:Signed by someone else | "
                                "105:7:delivered:text:verified:Look: https://example.org/cat.png"));
        // The picture of the last text, as a conversation reads it.
        QCOMPARE(QByteArrayList(ImageCacheTable(storage()->database()).imagesOf(6).toList()).join(' '),
                 QByteArray("iVBORw0KGgoAAAANSUhEUg=="));
        // For the version 123 file this row was moved over from skipped_unread; for the other
        // fixtures the rows are the ones already in the table.
        QCOMPARE(column(QStringLiteral("SELECT chat_id || ':' || server_msg_id || ':' || delivered || ':' || read "
                                       "FROM owed_reports ORDER BY chat_id, server_msg_id")),
                 QVariantList(owed.cbegin(), owed.cend()));
        QVERIFY(!QSqlDatabase::database().tables().contains(QStringLiteral("skipped_unread")));
        storage()->close();
        QCOMPARE(lines(cipherShell(path, key, keptTables)), written);

        // The next open finds the file as it was left.
        const QStringList before = sortedDump(path, key);
        QVERIFY(open(key));
        storage()->close();
        QCOMPARE(sortedDump(path, key), before);
    }

    void nestedTransactions()
    {
        QVERIFY(open(randomBytes(32)));
        storage()->beginTransaction();
        // Two begins need two ends. Only the second endTransaction() commits, so both users are
        // stored together.
        storage()->beginTransaction();
        QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (1)")));
        storage()->endTransaction();
        QVERIFY(inTransaction()); // the inner end leaves the outer batch open
        QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (2)")));
        storage()->endTransaction();
        QVERIFY(!inTransaction());
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM users")), QVariantList{qlonglong(2)});
    }

    // A read racing a log-out (the sticker configuration asked for while the
    // account closes) finds the database closed: it gets nothing, and Qt has
    // no misuse to warn about.
    void closedDatabaseAnswersNothing()
    {
        QVERIFY(open(randomBytes(32)));
        // Shows that the same statement works while the database is open, so its failure below
        // comes from the close.
        QVERIFY(storage()->database().execute(QStringLiteral("SELECT 1")));
        storage()->close();
        // Static because a message handler is a plain function pointer and its lambda can capture
        // nothing. A static list also outlives the test, so it is cleared first.
        static QStringList warnings;
        warnings.clear();
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            // Debug output is let through without being counted; anything more serious is
            // collected. Each message still goes on to the handler that was there before.
            if (type != QtDebugMsg)
                warnings << text;
            previous(type, context, text);
        });
        const QByteArray config = storage()->getStrickerConfig();
        const bool ran = storage()->database().execute(QStringLiteral("SELECT 1"));
        const QSqlQuery* prepared = storage()->database().runPrepared(QStringLiteral("SELECT 1"));
        // Put back before the first check, since a failing QCOMPARE returns at once and would
        // leave the handler in place for the tests after this one.
        qInstallMessageHandler(previous);
        QCOMPARE(config, QByteArray());
        QVERIFY(!ran);
        QVERIFY(!prepared);
        QCOMPARE(warnings, QStringList());
    }

    // A commit SQLite refuses (a deferred foreign key is checked only at
    // COMMIT) is reported with its text and rolled back, the inner
    // transactions' rows with it; the connection is left with no open
    // transaction, also when the scope ends without a commit, and the next
    // commit goes through.
    void failedCommitIsRolledBack()
    {
        QVERIFY(open(randomBytes(32)));
        Database& db = storage()->database();
        QVERIFY(addDeferredCheck(db));
        const auto count = [](const char* table) {
            return column(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
        };
        {
            // The child row breaks its foreign key from the start, but the check waits for COMMIT.
            // The inner commit therefore succeeds and the outer one fails, taking user 1 with it
            // although that row was valid.
            Database::Transaction outer(db);
            QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (1)")));
            {
                Database::Transaction inner(db);
                QVERIFY(execSql(QStringLiteral("INSERT INTO children (parent) VALUES (7)")));
                QVERIFY(inner.commit().ok()); // kept in the outer one, checked at its commit
            }
            const Database::CommitResult result = outer.commit();
            QVERIFY(!result.ok());
            QVERIFY2(result.error.contains(QLatin1String("FOREIGN KEY")), qPrintable(result.error));
            // SQLite leaves the transaction open when COMMIT fails on a deferred key. That it is
            // closed here means the commit rolled back by itself, without waiting for the end of
            // the scope.
            QVERIFY(!inTransaction());
        }
        // Both sides must agree: SQLite has no open transaction, and Database no longer counts one
        // either. If they differed, the next begin would be taken for a nested one.
        QVERIFY(!db.inTransaction());
        QCOMPARE(count("users"), QVariantList{qlonglong(0)});
        QCOMPARE(count("children"), QVariantList{qlonglong(0)});

        {
            // No commit and no rollback is called here, so the end of the scope has to roll back.
            // That is also why no error is reported for parent 8.
            Database::Transaction ended(db);
            QVERIFY(execSql(QStringLiteral("INSERT INTO children (parent) VALUES (8)")));
        }
        QVERIFY(!inTransaction());
        QCOMPARE(count("children"), QVariantList{qlonglong(0)});

        Database::Transaction next(db);
        QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (2)")));
        QVERIFY(next.commit().ok());
        QCOMPARE(count("users"), QVariantList{qlonglong(1)});
    }

    // Work handed to a transaction runs once, after the outermost COMMIT has
    // stored what it waited for, in the order it was handed over, and never
    // when the writes are not stored. A close in the middle commits: the
    // owner's commit then runs it.
    void afterCommitRunsOnceStored_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<qlonglong>("users");
        QTest::newRow("committed") << "commit" << QStringList{"outer", "inner"} << 2LL;
        QTest::newRow("COMMIT refused") << "refused" << QStringList() << 0LL;
        QTest::newRow("outer rolled back") << "rollback" << QStringList() << 0LL;
        QTest::newRow("inner savepoint rolled back") << "inner rollback" << QStringList{"outer"} << 1LL;
        QTest::newRow("scope ends without a commit") << "scope" << QStringList() << 0LL;
        QTest::newRow("closed in the middle") << "close" << QStringList{"outer", "inner"} << 2LL;
    }

    void afterCommitRunsOnceStored()
    {
        QFETCH(QString, ending);
        QFETCH(QStringList, ran);
        QFETCH(qlonglong, users);
        const QByteArray key = randomBytes(32);
        QVERIFY(open(key));
        Database& db = storage()->database();
        // SQLite checks foreign keys only on connections where this is switched on, and ignores
        // the switch inside a transaction, so it comes first.
        QVERIFY(db.execute(QStringLiteral("PRAGMA foreign_keys = ON")));
        QVERIFY(db.execute(QStringLiteral("CREATE TABLE parents (id INTEGER PRIMARY KEY)")));
        QVERIFY(db.execute(QStringLiteral(
            "CREATE TABLE children (parent INTEGER REFERENCES parents(id) DEFERRABLE INITIALLY DEFERRED)")));
        QStringList done;
        // Makes work that writes down its name. If it ran while the transaction was still open,
        // the name gets " before the commit" added and no longer matches the expected list, so the
        // comparison at the end checks the moment as well as the order.
        const auto note = [&done, &db](const QString& name) {
            return [&done, &db, name] { done << (db.inTransaction() ? name + " before the commit" : name); };
        };
        {
            Database::Transaction outer(db);
            outer.afterCommit(note(QStringLiteral("outer")));
            QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (1)")));
            {
                // The savepoint is needed only where the inner one is rolled back after writing.
                // Joined, that rollback could not undo user 2 alone and the outer commit would
                // store nothing, while this row expects user 1 to be kept.
                Database::Transaction inner(db, ending == QLatin1String("inner rollback")
                                                    ? Database::Transaction::Nesting::Savepoint
                                                    : Database::Transaction::Nesting::Joined);
                inner.afterCommit(note(QStringLiteral("inner")));
                QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (2)")));
                if (ending == QLatin1String("refused"))
                    QVERIFY(execSql(QStringLiteral("INSERT INTO children (parent) VALUES (7)")));
                if (ending == QLatin1String("inner rollback"))
                    inner.rollback();
                else
                    QVERIFY(inner.commit().ok());
            }
            QCOMPARE(done, QStringList()); // an inner commit stores nothing yet
            if (ending == QLatin1String("close")) {
                // The close stores both users but runs none of the waiting work. That comes with
                // outer.commit() below, which still reports success although the database is
                // closed.
                storage()->close();
                QCOMPARE(done, QStringList());
            }
            if (ending == QLatin1String("rollback"))
                outer.rollback();
            else if (ending != QLatin1String("scope")) {
                // After the first commit, whether it worked or was refused, a second one on the
                // same object must fail and must not run the work again.
                QCOMPARE(outer.commit().ok(), ending != QLatin1String("refused"));
                QVERIFY(!outer.commit().ok()); // once only
            }
        }
        QCOMPARE(done, ran);
        // The count needs an open database, and reopening the file also shows that the close had
        // stored the rows.
        if (ending == QLatin1String("close"))
            QVERIFY(open(key));
        QVERIFY(!inTransaction());
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM users")), QVariantList{users});
    }

    // A commit says whether it stored its writes or only handed them, with
    // what waits for them, to the transaction around it: code that applies
    // right after a commit can tell that nothing is stored yet. A close in
    // the middle stores the inner transaction's writes; without a database
    // the commit runs what waited at once.
    void commitSaysWhetherItOnlyHandedItsWorkOn_data()
    {
        // The number of transactions nested in each other, the innermost included. 0 stands for a
        // transaction without a database.
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<bool>("handedOn");
        QTest::newRow("outermost") << 1 << false << false;
        QTest::newRow("inside one") << 2 << false << true;
        QTest::newRow("inside two") << 3 << false << true;
        QTest::newRow("inside one closed in the middle") << 2 << true << false;
        QTest::newRow("no database") << 0 << false << false;
    }

    void commitSaysWhetherItOnlyHandedItsWorkOn()
    {
        QFETCH(int, depth);
        QFETCH(bool, closeFirst);
        QFETCH(bool, handedOn);
        QVERIFY(open(randomBytes(32)));
        Database& db = storage()->database();
        // The vector's name hides the open() helper from here to the end of the test, so the
        // database has to be opened before it.
        std::vector<std::unique_ptr<Database::Transaction>> open;
        // Makes the surrounding transactions: none for depth 0 and 1, one for 2, and two for 3.
        // With innermost that gives the depth of the row.
        for (int i = 1; i < depth; ++i)
            open.push_back(std::make_unique<Database::Transaction>(db));
        Database::Transaction innermost(depth == 0 ? nullptr : &db);
        bool ran = false;
        innermost.afterCommit([&ran] { ran = true; });
        QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (1)")));
        if (closeFirst)
            storage()->close();
        // handedOn and stored() are opposites here, and the work runs just when something was
        // stored. After a close in the middle, the inner commit finds its writes already stored
        // and runs its work itself, although it began as a nested one.
        const Database::CommitResult result = innermost.commit();
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.handedOn, handedOn);
        QCOMPARE(result.stored(), !handedOn);
        QCOMPARE(ran, !handedOn);
        // The outer ones store what was handed to them, and say so.
        while (!open.empty()) {
            // Goes from the inside out. The popped transaction is no longer in the list when the
            // check runs, so a list that is not empty means another one still surrounds it: at
            // depth 3 the first of these commits hands on and the second stores. After a close
            // nothing is handed on at all.
            const Database::CommitResult outer = open.back()->commit();
            open.pop_back();
            QCOMPARE(outer.handedOn, !open.empty() && !closeFirst);
            QVERIFY2(outer.ok(), qPrintable(outer.error));
        }
        // Holds for every row by now: work that innermost handed on has run with the commit of the
        // outermost one.
        QVERIFY(ran);
    }

    // An inner transaction joins the one around it without a savepoint
    // unless it asks for one. Rolled back after it wrote, a joined one cannot
    // undo its rows alone: the transaction around it then stores nothing,
    // never half of its work; one that wrote nothing, or whose writes a
    // savepoint inside it undid, costs the outer one nothing.
    void innerTransactionsPayForASavepointOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("outerStored");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<qlonglong>("users");
        QTest::addColumn<int>("savepoints");
        QTest::newRow("joined, committed") << "joined commit" << true << QStringList{"outer", "inner"} << 2LL << 0;
        QTest::newRow("joined, rolled back before writing")
            << "joined rollback unwritten" << true << QStringList{"outer"} << 1LL << 0;
        QTest::newRow("joined, rolled back after writing") << "joined rollback" << false << QStringList() << 0LL << 0;
        QTest::newRow("joined, left after writing") << "joined scope" << false << QStringList() << 0LL << 0;
        QTest::newRow("savepoint, rolled back after writing")
            << "savepoint rollback" << true << QStringList{"outer"} << 1LL << 1;
        QTest::newRow("joined in a savepoint, rolled back after writing")
            << "joined in savepoint" << true << QStringList{"outer"} << 1LL << 1;
        QTest::newRow("joined around an undone savepoint")
            << "savepoint in joined" << true << QStringList{"outer"} << 1LL << 1;
    }

    void innerTransactionsPayForASavepointOnlyWhenAsked()
    {
        QFETCH(QString, shape);
        QFETCH(bool, outerStored);
        QFETCH(QStringList, ran);
        QFETCH(qlonglong, users);
        QFETCH(int, savepoints);
        QVERIFY(open(randomBytes(32)));
        Database& db = storage()->database();
        using Nesting = Database::Transaction::Nesting;
        // Static because the trace callback is a plain C function without captures, and set to 0
        // because the value stays from one data row to the next.
        static int savepointsOpened = 0;
        savepointsOpened = 0;
        auto* handle = static_cast<sqlite3*>(db.connection().driver()->handle().value<void*>());
        QVERIFY(handle);
        // SQLite calls this as each statement starts, with the SQL text as the last argument.
        // Counting the texts that begin with SAVEPOINT shows what really reached the database and
        // not what Transaction says it did.
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, [](unsigned, void*, void*, void* sql) {
            savepointsOpened += QByteArray(static_cast<const char*>(sql)).startsWith("SAVEPOINT") ? 1 : 0;
            return 0;
        }, nullptr);
        QStringList done;
        const auto note = [&done](const char* name) { return [&done, name] { done << QLatin1String(name); }; };
        const auto insert = [](int user) {
            return execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (%1)").arg(user));
        };
        // Filled inside the block and read after it, when the outer transaction and its scope have
        // ended.
        std::optional<Database::CommitResult> outerResult;
        {
            Database::Transaction outer(db);
            outer.afterCommit(note("outer"));
            QVERIFY(insert(1));
            // Takes the four plain joined shapes. "joined in savepoint" begins with the same word
            // but has its own branch, so it is kept out by the second condition.
            if (shape.startsWith(QLatin1String("joined ")) && !shape.contains(QLatin1String("savepoint"))) {
                Database::Transaction inner(db);
                inner.afterCommit(note("inner"));
                // In the unwritten shape the inner one rolls back with nothing to undo, so the
                // outer one may still store user 1. In the other joined shapes it has written user
                // 2.
                if (shape != QLatin1String("joined rollback unwritten"))
                    QVERIFY(insert(2));
                if (shape == QLatin1String("joined commit")) {
                    const Database::CommitResult handed = inner.commit();
                    QVERIFY(handed.ok() && handed.handedOn);
                } else if (shape != QLatin1String("joined scope")) {
                    inner.rollback();
                }
            } else if (shape == QLatin1String("savepoint rollback")) {
                Database::Transaction inner(db, Nesting::Savepoint);
                inner.afterCommit(note("inner"));
                QVERIFY(insert(2));
                inner.rollback();
            } else if (shape == QLatin1String("joined in savepoint")) {
                // The innermost one joins middle and rolls back after writing user 3, so middle
                // can no longer be stored and its commit must fail. Its savepoint limits the
                // damage: users 2 and 3 are undone, and outer still stores user 1.
                Database::Transaction middle(db, Nesting::Savepoint);
                middle.afterCommit(note("middle"));
                QVERIFY(insert(2));
                {
                    Database::Transaction inner(db);
                    QVERIFY(insert(3));
                    inner.rollback();
                }
                const Database::CommitResult failed = middle.commit();
                QVERIFY(!failed.ok());
            } else if (shape == QLatin1String("savepoint in joined")) {
                // The other way round: user 2 was written inside a savepoint and undone with it,
                // so middle has nothing left to undo when it rolls back, and outer is not
                // affected.
                Database::Transaction middle(db);
                middle.afterCommit(note("middle"));
                {
                    Database::Transaction inner(db, Nesting::Savepoint);
                    QVERIFY(insert(2));
                    inner.rollback();
                }
                middle.rollback();
            }
            QVERIFY(done.isEmpty());
            outerResult = outer.commit();
        }
        // Ends the trace while the connection is still open, so the callback is not called by
        // later tests' statements.
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        QCOMPARE(outerResult->ok(), outerStored);
        QCOMPARE(outerResult->stored(), outerStored);
        QVERIFY(!inTransaction());
        QCOMPARE(done, ran);
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM users")), QVariantList{users});
        // Joined shapes must open no savepoint at all, and the others just one for the transaction
        // that asked for it.
        QCOMPARE(savepointsOpened, savepoints);
    }

    // A transaction opened as Outermost says in code that its commit must
    // store for good: alone it does; inside another one it is refused, its
    // rows are undone and its waiting work dropped, and the one around it
    // goes on with its own rows. A close while it is open stores nothing of
    // the open transactions.
    void anOutermostTransactionFailsInsideAnother()
    {
        const QByteArray key = randomBytes(32);
        QVERIFY(open(key));
        Database& db = storage()->database();
        using Nesting = Database::Transaction::Nesting;
        QStringList done;
        {
            Database::Transaction alone(db, Nesting::Outermost);
            alone.afterCommit([&done] { done << QStringLiteral("alone"); });
            QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (1)")));
            const Database::CommitResult result = alone.commit();
            QVERIFY(result.stored());
        }
        QCOMPARE(done, QStringList{"alone"});
        {
            Database::Transaction outer(db);
            outer.afterCommit([&done] { done << QStringLiteral("outer"); });
            QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (2)")));
            {
                // The nested one can be opened and written in; the refusal comes with its commit.
                // Its row 3 and its work are dropped there, yet outer is not spoiled by it and
                // stores row 2, unlike after the rollback of a joined transaction that wrote.
                Database::Transaction nested(db, Nesting::Outermost);
                nested.afterCommit([&done] { done << QStringLiteral("nested"); });
                QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (3)")));
                const Database::CommitResult refused = nested.commit();
                QVERIFY(!refused.ok());
                QVERIFY(!refused.handedOn);
                QVERIFY(!refused.stored());
            }
            QVERIFY(outer.commit().stored());
        }
        QCOMPARE(done, (QStringList{"alone", "outer"}));
        const QVariantList kept{qlonglong(1), qlonglong(2)};
        QCOMPARE(column(QStringLiteral("SELECT user_id FROM users ORDER BY user_id")), kept);
        {
            // A close with ordinary transactions open stores their writes, as
            // afterCommitRunsOnceStored() expects. With an Outermost one nested inside, it must
            // store neither row 4 nor row 5, and both commits fail.
            Database::Transaction outer(db);
            QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (4)")));
            Database::Transaction nested(db, Nesting::Outermost);
            QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id) VALUES (5)")));
            storage()->close();
            QVERIFY(!nested.commit().ok());
            QVERIFY(!outer.commit().ok());
        }
        // Opened again, so the rows are read from the file and not from a connection that saw the
        // lost writes.
        QVERIFY(open(key));
        QCOMPARE(column(QStringLiteral("SELECT user_id FROM users ORDER BY user_id")), kept);
    }

    // What waits for a commit runs after the outermost one, in the order it
    // was handed, and never for rows that were rolled back: an inner
    // rollback drops its own, a failed outer commit drops them all.
    void afterCommitWaitsForTheOutermostCommit()
    {
        QVERIFY(open(randomBytes(32)));
        Database& db = storage()->database();
        QVERIFY(addDeferredCheck(db));
        QStringList ran;
        const auto note = [&ran](const char* what) { return [&ran, what] { ran << QLatin1String(what); }; };
        {
            Database::Transaction outer(db);
            outer.afterCommit(note("outer 1"));
            {
                // On its commit the inner work takes its place in the outer list. "outer 2" is
                // handed over later, so it runs after "inner kept".
                Database::Transaction kept(db);
                kept.afterCommit(note("inner kept"));
                QVERIFY(kept.commit().ok());
            }
            {
                // Writes nothing, so its rollback drops its own work and leaves the outer commit
                // possible, although it is only a joined transaction.
                Database::Transaction undone(db);
                undone.afterCommit(note("inner undone"));
                undone.rollback();
            }
            outer.afterCommit(note("outer 2"));
            QVERIFY(ran.isEmpty());
            QVERIFY(outer.commit().ok());
            QCOMPARE(ran, (QStringList{"outer 1", "inner kept", "outer 2"}));
        }
        ran.clear();
        {
            Database::Transaction failing(db);
            failing.afterCommit(note("lost"));
            QVERIFY(execSql(QStringLiteral("INSERT INTO children (parent) VALUES (7)")));
            QVERIFY(!failing.commit().ok());
        }
        {
            Database::Transaction undone(db);
            undone.afterCommit(note("rolled back"));
            undone.rollback();
        }
        QCOMPARE(ran, QStringList());
        {
            // Without a database there is nothing to wait for but the commit itself: the work
            // still does not run when it is handed over, only at commit().
            Database::Transaction none(nullptr);
            none.afterCommit(note("no database"));
            QVERIFY(ran.isEmpty());
            QVERIFY(none.commit().ok());
        }
        QCOMPARE(ran, QStringList{"no database"});
    }

    void updateMessageIdInsideTransaction()
    {
        QVERIFY(open(randomBytes(32)));
        QVERIFY(execSql(QStringLiteral(
            "INSERT INTO messages (text, chat_id, server_msg_id) VALUES ('one', 1, 100), ('two', 1, 200), ('three', 1, NULL)")));
        // updateMessageId() has to join the caller's transaction. If it ended the transaction
        // itself, the check after the call would find none open.
        storage()->beginTransaction();
        const quint64 newId = storage()->updateMessageId(1);
        QVERIFY(inTransaction());
        storage()->endTransaction();
        // The message moves to the next free id: with rows 1 to 3 present, row 1 becomes 4. It
        // keeps its text and its server id 100, and the total stays at three because the old row
        // goes.
        QCOMPARE(newId, quint64(4));
        QCOMPARE(column(QStringLiteral(
                     "SELECT id || ':' || text || ':' || ifnull(server_msg_id, '-') FROM messages ORDER BY id")),
                 QVariantList({QString("2:two:200"), QString("3:three:-"), QString("4:one:100")}));
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM messages")), QVariantList{qlonglong(3)});

        // Alone, and for an id that does not exist.
        QCOMPARE(storage()->updateMessageId(3), quint64(5));
        QVERIFY(!inTransaction());
        QCOMPARE(storage()->updateMessageId(42), quint64(0));
        QCOMPARE(column(QStringLiteral("SELECT id FROM messages ORDER BY id")),
                 QVariantList({qlonglong(2), qlonglong(4), qlonglong(5)}));
    }

    void oldImagesArePurged()
    {
        // The rows are added after the open because opening also drops old pictures. The times are
        // local time, as the column's default is; the row of 42 days is past the limit and the one
        // of 2 days is not.
        QVERIFY(open(randomBytes(32)));
        QVERIFY(execSql(QStringLiteral(
            "INSERT INTO image_cache (image_hash, data, timestamp) VALUES "
            "('old', 'x', datetime('now','localtime','-42 days')), ('new', 'y', datetime('now','localtime','-2 days'))")));
        storage()->removeOldImageCache();
        QCOMPARE(column(QStringLiteral("SELECT image_hash FROM image_cache")), QVariantList{QString("new")});
    }

    // Other code reaches these slots by name; a misspelt name fails silently.
    void slotsInvokedByName()
    {
        SQLiteManager* s = storage();
        QSignalSpy exported(s, &SQLiteManager::exportFinished);
        QSignalSpy imported(s, &SQLiteManager::importFinished);
        // Queued calls run one after another in the order they were posted, once the event loop
        // turns in the first QTRY below. invokeMethod() returns false when no slot matches the
        // name and argument types, which is what the checks here look for.
        QVERIFY(QMetaObject::invokeMethod(s, "init", Qt::QueuedConnection));
        QVERIFY(QMetaObject::invokeMethod(s, "setGuid", Qt::QueuedConnection,
                                          Q_ARG(QByteArray, QByteArray(32, 'g'))));
        QVERIFY(QMetaObject::invokeMethod(s, "writeDebugLog", Qt::QueuedConnection,
                                          Q_ARG(QByteArray, QByteArray("[12:00:00.000] - line"))));
        // A queued call copies its arguments, and Qt can do that only for types it knows by name.
        // Without this the two calls with char* would not be queued.
        qRegisterMetaType<char*>("char*");
        // release() gives up the buffer, so the pointer is still valid when the queued slot runs,
        // long after this statement's temporary is gone. The last argument is the length of "pw".
        QVERIFY(QMetaObject::invokeMethod(s, "exportHistory", Qt::QueuedConnection,
                                          Q_ARG(QString, m_dir.filePath("export.db")),
                                          Q_ARG(char*, SecureBuffer("pw", 2).release()), Q_ARG(int, 2)));
        QVERIFY(QMetaObject::invokeMethod(s, "importHistory", Qt::QueuedConnection,
                                          Q_ARG(QString, m_dir.filePath("export.db")),
                                          Q_ARG(char*, SecureBuffer("pw", 2).release()), Q_ARG(int, 2)));
        // The import was queued after the export, so once it has reported, the export must have
        // reported too and needs no wait of its own.
        QTRY_COMPARE(imported.count(), 1);
        QCOMPARE(exported.count(), 1);
        QCOMPARE(s->getGuid(), QByteArray(32, 'g'));
        // No account is open at this point, so both are expected to end with an error text, and
        // the export must leave no file behind.
        QVERIFY(!exported.first().at(1).toString().isEmpty());
        QVERIFY(!imported.first().at(2).toString().isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath("export.db")));

        QByteArray key = randomBytes(32);
        bool newDatabase = false;
        bool opened = false;
        // Direct, because a return value and the bool& can only be filled while the caller waits.
        // key is used without a copy here, and initDatabase() works on these very bytes.
        QVERIFY(QMetaObject::invokeMethod(s, "initDatabase", Qt::DirectConnection,
                                          Q_RETURN_ARG(bool, opened), Q_ARG(QString, QString()),
                                          Q_ARG(char*, key.data()), Q_ARG(bool&, newDatabase)));
        QVERIFY(opened);
        QString error;
        QVERIFY(QMetaObject::invokeMethod(s, "getErrorString", Qt::DirectConnection,
                                          Q_RETURN_ARG(QString, error)));
        // The order of these two matters: the link is made by the hash "h", so the picture has to
        // be stored first.
        QVERIFY(QMetaObject::invokeMethod(s, "saveImage", Qt::QueuedConnection, Q_ARG(QString, "h"),
                                          Q_ARG(QString, "data:image/png;base64,AA==")));
        QVERIFY(QMetaObject::invokeMethod(s, "updateMessageImageCache", Qt::QueuedConnection, Q_ARG(quint64, 1),
                                          Q_ARG(QString, "h"), Q_ARG(int, 2)));
        QTRY_COMPARE(column(QStringLiteral("SELECT cache_number FROM image_cache_proxy")), QVariantList{2});
        QString image;
        QVERIFY(QMetaObject::invokeMethod(s, "getImageData", Qt::DirectConnection, Q_RETURN_ARG(QString, image),
                                          Q_ARG(QString, "h")));
        QCOMPARE(image, QStringLiteral("data:image/png;base64,AA=="));
        // Queued in this order, so the transaction is ended before close() runs, and
        // closeSession() comes last. The two waits below follow the same order: first the closed
        // connection, then the session file of 32 bytes.
        for (const char* slot : {"beginTransaction", "endTransaction", "removeOldImageCache", "close",
                                 "closeSession"})
            QVERIFY2(QMetaObject::invokeMethod(s, slot, Qt::QueuedConnection), slot);
        QTRY_VERIFY(!QSqlDatabase::database(QSqlDatabase::defaultConnection, false).isOpen());
        QTRY_COMPARE(QFileInfo(appDir + QStringLiteral("/session")).size(), qint64(32));
    }

    // As at start-up: moved to the worker thread, "init" and "setGuid" queued
    // before the thread runs.
    void runsOnWorkerThread()
    {
        // The manager used so far belongs to the test's thread and has had a connection there. A
        // Qt SQL connection may only be used in the thread that made it, so this test starts with
        // a new instance.
        SQLiteManager::resetForTesting();
        SQLiteManager* s = SQLiteManager::instance();
        ScopedThread worker;
        // Moved before the calls are queued, so that they land in the worker's queue and wait
        // there until its event loop starts.
        s->moveToThread(&worker);
        QVERIFY(QMetaObject::invokeMethod(s, "init", Qt::QueuedConnection));
        QVERIFY(QMetaObject::invokeMethod(s, "setGuid", Qt::QueuedConnection,
                                          Q_ARG(QByteArray, QByteArray(32, 'w'))));
        worker.start();
        QByteArray guid;
        // Goes into the same queue behind init and setGuid, so the answer already includes the
        // guid set there.
        QVERIFY(invokeAndWait(s, "getGuid", Q_RETURN_ARG(QByteArray, guid)));
        QCOMPARE(guid, QByteArray(32, 'w'));
        // Closed on the worker, the thread that opened it, and before quit(), after which the
        // queue is no longer served.
        QVERIFY(invokeAndWait(s, "close"));
        worker.quit();
        // The thread must have ended before the instance is destroyed from this one; otherwise
        // both could be using the object at once.
        QVERIFY(worker.wait(TestWait::kEvent));
        SQLiteManager::destroyInstance();
        QVERIFY(!SQLiteManager::instance());
        // Destroying the manager must also remove the default connection from Qt's list, not just
        // close it.
        QVERIFY(!QSqlDatabase::contains(QSqlDatabase::defaultConnection));
    }

private:
    // A child row without its parent is refused only at COMMIT: a commit that fails for real.
    static bool addDeferredCheck(Database& db)
    {
        // Foreign keys are off for a new SQLite connection, and the switch does nothing inside a
        // transaction, so call this before one begins and again after a reopen. The tests never
        // fill parents, so any child row with a parent value breaks the key, and DEFERRABLE
        // INITIALLY DEFERRED moves that error from the INSERT to the COMMIT.
        return db.execute(QStringLiteral("PRAGMA foreign_keys = ON"))
            && db.execute(QStringLiteral("CREATE TABLE parents (id INTEGER PRIMARY KEY)"))
            && db.execute(QStringLiteral(
                "CREATE TABLE children (parent INTEGER REFERENCES parents(id) DEFERRABLE INITIALLY DEFERRED)"));
    }

    // Holds all files of these tests and is deleted with its contents when the test object goes.
    // appDir points into it from initTestCase() on.
    QTemporaryDir m_dir;
};

VARNO_REGISTER_TEST(TestSQLiteManager)

#include "tst_sqlitemanager.moc"
