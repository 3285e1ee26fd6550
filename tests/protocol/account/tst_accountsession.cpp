/*
 * Steers one client harness against one local test server and compares three views of each step:
 * what the client answered, what the server recorded and what is left on disk. The test functions
 * share that client, server, application folder and account and run in declaration order: the
 * sign-up stores the home key, signing key and user id that later functions use, and some
 * functions start from the signed-in state the previous one left. Records on both sides are
 * cleared between steps, so that a check on the first entry or on an empty list speaks of the
 * latest step. Helpers in the unnamed namespace read account databases through the sqlcipher
 * shell, gather Qt warnings and make SQLite refuse chosen commits.
 */
#include "tests/protocol/ClientHarness.h"

#include "core/Deployment.h"
#include "protocol/MessagingService.h"
#include "protocol/NetworkManager.h"
#include "storage/database/DatabaseSchema.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"
#include "tests/support/PemText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include "tests/support/Waits.h"

namespace {
const QString kLogin = QStringLiteral("newcomer");
const QByteArray kPassword("s3cret pass");
const QString kVersion = QStringLiteral("1.0.2.126");
// Three guids of 32 equal bytes each, distinct from one another, so a guid in a server record (64
// hex digits, such as 1111...) shows at once which one the client sent.
const QByteArray kGuid(32, '\x11');
const QByteArray kSecondGuid(32, '\x22');
const QByteArray kOldGuid(32, '\x33');

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Runs the sqlcipher shell on an account database keyed like the client does
// (the Base64 text of the home key).
QString cipherQuery(const QString& path, const QByteArray& key, const QString& sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), path});
    // The key has to be the first statement, before anything reads the file. The two-argument
    // arg() replaces both places in one pass, so a percent sign followed by a digit in the SQL
    // stays as it is, and Base64 text holds no quote that could end the literal.
    shell.write(QStringLiteral("PRAGMA key = '%1';\n%2\n").arg(QString::fromLatin1(key.toBase64()), sql).toUtf8());
    // End of input is what makes the shell exit; with the channel left open it would wait for more
    // statements until the time limit.
    shell.closeWriteChannel();
    shell.waitForFinished(TestWait::kEvent);
    const QString out = QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    // Error text is returned only when nothing was printed. Callers use this: for a statement that
    // prints nothing on success, an empty result means it succeeded, and a failure shows up as its
    // message.
    return out.isEmpty() ? QString::fromUtf8(shell.readAllStandardError()).trimmed() : out;
}

// Warnings printed while a test function runs (from any thread).
QMutex s_warningsMutex;
// Guarded by s_warningsMutex, since the message handler appends from whichever thread logs.
QStringList s_warnings;
QtMessageHandler s_previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        const QMutexLocker lock(&s_warningsMutex);
        s_warnings << message;
    }
    // The lock is already released here, so it is held only for the append. The pointer stays null
    // until the installing call has returned; a message from another thread in that gap is
    // recorded but not forwarded.
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

// The file name is the first 8 bytes of the SHA-512 of the raw home key, as 16 hex digits. It
// depends on the key alone, so the same account has the same file name in every device folder, and
// a different home key means a different file.
QString accountFile(const QString& dir, const QByteArray& homeKey)
{
    return dir + QStringLiteral("/db/")
        + hex(QCryptographicHash::hash(homeKey, QCryptographicHash::Sha512).left(8)) + QStringLiteral(".sqlite");
}

// While one lives, each connection SQLite opens refuses the COMMIT of a
// transaction that changed the row of the account's keys (the schema's first
// row is inserted; a login stores its keys by updates): SQLite fails the
// COMMIT and rolls the transaction back, as for a deferred constraint that
// does not hold.
class KeysCommitRefusal
{
public:
    KeysCommitRefusal()
    {
        // The counter starts again for each object. Auto extensions run only when a connection is
        // opened, so the object has to exist before the client opens the account database; a
        // connection already open gets no hooks.
        s_refused = 0;
        s_armed = true;
        // SQLite declares the parameter as a plain void function but calls it with the signature
        // of install(), hence the cast. The registration holds for the whole process.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    ~KeysCommitRefusal()
    {
        // Cancelling the extension only spares later connections; those already open keep their
        // hooks. Clearing the flag first stops these from marking new transactions, and because
        // changed() reads the flag under the mutex, nothing can be added after the clear below.
        s_armed = false;
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
        const std::lock_guard<std::mutex> lock(s_mutex);
        s_changed.clear();
    }
    // The state is static and the destructor disarms it, so the end of a copy would switch off the
    // refusal while the first object still lives.
    KeysCommitRefusal(const KeysCommitRefusal&) = delete;
    KeysCommitRefusal& operator=(const KeysCommitRefusal&) = delete;
    // The count outlives the object and is reset by the next constructor.
    static int refused() { return s_refused; }

private:
    static int install(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        // The connection pointer is handed to the three hooks as their argument and serves as the
        // key in s_changed, which keeps the transactions of different connections apart.
        sqlite3_update_hook(db, &changed, db);
        sqlite3_commit_hook(db, &committing, db);
        sqlite3_rollback_hook(db, &rolledBack, db);
        return SQLITE_OK;
    }
    // Called by SQLite for each changed row. The set keeps one mark per connection, so a
    // transaction that updates the row three times still counts as one refusal.
    static void changed(void* db, int operation, const char*, const char* table, sqlite3_int64)
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (s_armed && operation == SQLITE_UPDATE && qstrcmp(table, "keys") == 0)
            s_changed.insert(db);
    }
    static int committing(void* db)
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        // Takes the mark away and tests it in one step. With no mark the commit goes ahead; with
        // one, the count goes from 0 to 1 and the non-zero return turns the COMMIT into a
        // rollback. The mark is then gone, so a later transaction that leaves the keys alone can
        // commit.
        if (s_changed.erase(db) == 0)
            return 0;
        ++s_refused;
        return 1;
    }
    // A transaction rolled back for another reason never reaches committing(), and its mark would
    // make the next unrelated commit on that connection fail. After a refused commit this hook
    // runs too and finds nothing left to erase.
    static void rolledBack(void* db)
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        s_changed.erase(db);
    }

    // Atomic because the test's thread sets and reads these while the hooks run on the thread that
    // uses the connection.
    static inline std::atomic<bool> s_armed{false};
    static inline std::atomic<int> s_refused{0};
    static inline std::mutex s_mutex;
    static inline std::set<void*> s_changed;
};
}

// Sign-up, sign-in, session resumption and key publication through the real
// protocol client and storage, over TLS, against the test server. One
// account serves most cases: every sign-up costs seconds of Argon2 and RSA.
class TestSignIn : public QObject
{
    Q_OBJECT
    TestPki m_pki;
    std::unique_ptr<VarnoServer> m_server;
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<TempAppDir> m_secondDir;
    ClientHarness m_client;
    // The raw key, 32 bytes, as the server holds it after the sign-up. Empty means there is no
    // account yet, which init() uses to skip functions.
    QByteArray m_homeKey;
    // The public signing key in the server's text form, which is also how the Ed25519_public_key
    // column stores it.
    QString m_signingKey;
    int m_userId = 0;

    void restart(const QByteArray& guid = kGuid, const QByteArray& oldGuid = QByteArray())
    {
        // The client is stopped before the lists are cleared, so nothing from the old run can slip
        // into the new records. The folder is left alone, so a stored session survives and the new
        // client can resume it.
        m_client.stop();
        m_client.clearRecords();
        m_server->clearRecords();
        m_client.start(m_server->port(), guid, oldGuid);
    }

    QByteArray sessionFile() const
    {
        // Reads from m_dir only, so it does not suit functions that give the client another
        // folder. A file that cannot be opened reads as empty, which differs from the 32 zero
        // bytes expected after a log-out: the file has to be there.
        QFile file(m_dir->filePath("session"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Connected, nobody signed in, no cached session.
    void signOut()
    {
        // Cleared first so that the wait below cannot be satisfied by an earlier log-out, and
        // again at the end so that callers start with empty lists on both sides.
        m_client.clearRecords();
        QVERIFY(m_client.logOut("signed out"));
        QVERIFY(m_client.waitForAnswer("signed out"));
        QCOMPARE(sessionFile(), QByteArray(32, '\0'));
        m_client.clearRecords();
        m_server->clearRecords();
    }

    void signIn()
    {
        // Records are not cleared here; a caller that checks what this sign-in caused clears them
        // beforehand, mostly through signOut(). A failed QVERIFY leaves only this helper, and the
        // calling function goes on.
        QVERIFY(m_client.signIn(kLogin, kPassword));
        QVERIFY2(m_client.waitForLogin(true), qPrintable(m_client.answers.join(" | ")));
    }

private slots:
    void initTestCase()
    {
        s_previousHandler = qInstallMessageHandler(collectWarnings);
        QVERIFY2(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
        // Set before the client starts, because its first connection already has to accept a
        // certificate issued by the CA made above.
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
        m_dir = std::make_unique<TempAppDir>();
        m_client.start(m_server->port(), kGuid);
        QVERIFY(m_client.waitForLogin(false));   // no session yet: the login page
    }

    void cleanupTestCase()
    {
        // The client goes first; if the server went first, the client would see a lost connection
        // and start reconnecting. The message handler is put back last, so messages from the
        // shutdown still pass through the collector.
        m_client.stop();
        m_server.reset();
        qInstallMessageHandler(s_previousHandler);
    }

    // The functions after the sign-up work with its account: when it was not
    // made they are skipped, and the sign-up's own failure says why.
    void init()
    {
        // The key is also empty before the sign-up has run, so the second condition keeps
        // loginAvailability and the sign-up itself from being skipped.
        if (m_homeKey.isEmpty() && TestRegistry::runningAfter(*this, "signUpPublishesVerifiedKeys"))
            QSKIP("no account: the sign-up did not make it (see signUpPublishesVerifiedKeys)");
    }

    void loginAvailability()
    {
        QVERIFY(m_client.checkLogin(kLogin));
        // The list is not cleared before the sign-up function asks about the same name again, so
        // that function waits for a second entry.
        QVERIFY(TestNet::waitUntil([&] { return m_client.availability.size() == 1; }));
        QCOMPARE(m_client.availability.first(), true);
    }

    void signUpPublishesVerifiedKeys()
    {
        QVERIFY(m_client.signUp(kLogin, kPassword));
        QVERIFY2(m_client.waitForLogin(true, TestWait::kEvent), qPrintable(m_client.answers.join(" | ")));
        // What the later functions work with, taken before anything here is checked.
        const QJsonObject account = m_server->account(kLogin);
        // A failed check further down returns from the function, and without the key init() would
        // then skip all later functions. The 64 hex digits become 32 bytes; a missing field gives
        // an empty key.
        m_homeKey = QByteArray::fromHex(account.value("home_key").toString().toLatin1());
        m_signingKey = account.value("signing_key").toString();
        m_userId = account.value("user_id").toInt();
        QCOMPARE(m_client.keyGenerations, 1);
        QVERIFY(m_client.loggedIn.contains(kLogin));
        QVERIFY(!m_client.holdsPassword());
        QVERIFY(m_client.databaseOpen());

        const QJsonObject signUp = m_server->requests("sign_up").value(0);
        QCOMPARE(signUp.value("app").toString(), "Varno PC " + kVersion);
        QCOMPARE(signUp.value("protocol").toInt(), 10);
        // The sign-up carries no guid; the device becomes known through the update_keys request
        // that follows.
        QVERIFY(!signUp.contains("guid"));
        const QJsonObject update = m_server->requests("update_keys").value(0);
        QCOMPARE(update.value("guid").toString(), hex(kGuid));
        QCOMPARE(update.value("reset_client_message_id").toBool(), true);
        QCOMPARE(update.value("device_name").toString(), QString("test-host"));
        QVERIFY(update.value("public_key").toString().startsWith("-----BEGIN RSA PUBLIC KEY-----\n"));
        QVERIFY(update.value("public_key").toString().endsWith("-----END RSA PUBLIC KEY-----\n"));
        // Waits for the record, since the server's output can arrive later than its reply to the
        // client.
        QVERIFY(m_server->waitForRecord("keys_accepted").value("public_key_signature_verified").toBool());

        // The passkey and the signing key equal an independent derivation.
        const VarnoServer::Derived derived = m_server->derive(kLogin, QString::fromUtf8(kPassword));
        // An empty passkey means the derivation itself failed; this is told apart from a mismatch
        // by showing the server's error output.
        QVERIFY2(!derived.passkey.isEmpty(), qPrintable(m_server->errorOutput()));
        QCOMPARE(signUp.value("passkey").toString(), derived.passkey);
        QCOMPARE(update.value("signing_key").toString(), derived.signingKey);
        QCOMPARE(account.value("signing_key").toString(), derived.signingKey);
        QCOMPARE(account.value("home_key").toString(), update.value("home_key").toString());

        // After the login: the contact list is asked for, the device described.
        QVERIFY(!m_server->waitForRequest("get_contacts").isEmpty());
        QCOMPARE(m_server->waitForRequest("set_device_info").value("name").toString(), QString("test-host"));

        QCOMPARE(m_homeKey.size(), 32);

        // The name asked about before the sign-up was free and is now taken, so the second answer
        // has to be the opposite of the first.
        QVERIFY(m_client.checkLogin(kLogin));
        QVERIFY(TestNet::waitUntil([&] { return m_client.availability.size() == 2; }));
        QCOMPARE(m_client.availability.last(), false);
    }

    void signInOnKnownDevice()
    {
        signOut();
        QVERIFY(!m_client.databaseOpen());
        // Closed by the client, the account database opens with the sqlcipher
        // shell and the Base64 home key.
        const QString path = accountFile(m_dir->path(), m_homeKey);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // The shell joins columns with a bar, so the row reads as the login, a bar and the user
        // id. Comparing the whole output also shows that the table holds a single row.
        QCOMPARE(cipherQuery(path, m_homeKey, "SELECT login, user_id FROM my_account;"),
                 QString("%1|%2").arg(kLogin).arg(m_userId));
        QCOMPARE(cipherQuery(path, m_homeKey, "SELECT Ed25519_public_key FROM keys;"), m_signingKey);
        QVERIFY(cipherQuery(path, m_homeKey, "SELECT rsa_private_key FROM keys;")
                    .startsWith(QString::fromLatin1(PemText::begin(PemText::rsaPrivateLabel()))));
        signIn();
        const QJsonObject request = m_server->requests("sign_in").value(0);
        QCOMPARE(request.value("app").toString(), "Varno PC WIN " + kVersion);
        QCOMPARE(request.value("platform").toString(), QString("windows"));
        QCOMPARE(request.value("guid").toString(), hex(kGuid));
        // The keys in storage agree with the server: nothing is regenerated or sent.
        QCOMPARE(m_client.keyGenerations, 0);
        QVERIFY(m_server->requests("update_keys").isEmpty());
        QVERIFY(!m_client.holdsPassword());
        QVERIFY(m_client.databaseOpen());
        QVERIFY(sessionFile() != QByteArray(32, '\0'));
    }

    void resumeAfterRestart()
    {
        // Builds on the signed-in state left by signInOnKnownDevice: its session file is what the
        // new client resumes with.
        restart();
        QVERIFY2(m_client.waitForLogin(true), qPrintable(m_client.answers.join(" | ")));
        QVERIFY(m_server->requests("sign_in").isEmpty());
        const QJsonObject authorize = m_server->requests("authorize").value(0);
        QVERIFY(!authorize.contains("pin"));
        const QJsonObject devices = m_server->account(kLogin).value("devices").toObject();
        // The account has exactly one device at this point, so the first key is this client; the
        // second device is added by a later function.
        QCOMPARE(authorize.value("session_key").toString(),
                 devices.value(devices.keys().first()).toObject().value("session_key").toString());
        QCOMPARE(m_client.keyGenerations, 0);
        QVERIFY(m_client.databaseOpen());
        QVERIFY(m_client.loggedIn.contains(kLogin));
    }

    void authorizeErrors_data()
    {
        // An attemptsLeft of -1 leaves the field out of the reply, while 0 is sent. The first row
        // sends 2 and expects that number in the text; the last sends 0 with a type the others do
        // not use and expects the password to be asked for, with no PIN screen.
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("attemptsLeft");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pinScreen");
        QTest::newRow("wrong PIN") << "invalid.pin.invalid" << 2 << "Incorrect PIN. 2 attempts left" << true;
        QTest::newRow("PIN missing") << "malformed_request.pin.missing" << -1 << "Please, entern PIN." << true;
        QTest::newRow("device locked") << "invalid.device_locked" << -1 << "Error. Device is locked." << true;
        QTest::newRow("no attempts left") << "something.else" << 0 << "Please, enter your password." << false;
    }

    void authorizeErrors()
    {
        QFETCH(QString, type);
        QFETCH(int, attemptsLeft);
        QFETCH(QString, text);
        QFETCH(bool, pinScreen);
        QJsonObject extra;
        if (attemptsLeft >= 0)
            extra.insert("attempts_left", attemptsLeft);
        QVERIFY(m_server->injectError("authorize", type, extra));
        m_client.clearRecords();
        // The new connection tries the stored session again and meets the injected error. The
        // refusal has to leave that session in place, because the next row, and after the last one
        // invalidSessionReconnectsThroughTimer, resume with it.
        QVERIFY(m_client.invoke("reconnectToServer"));
        QVERIFY2(m_client.waitForAnswer(text), qPrintable(m_client.answers.join(" | ")));
        QVERIFY(m_client.waitForLogin(false));
        // The PIN screen is asked for right after the failed sign-in is told.
        if (pinScreen)
            QTRY_VERIFY_WITH_TIMEOUT(m_client.needPin > 0, TestWait::kEvent);
        else
            QCOMPARE(m_client.needPin, 0);
        QVERIFY(!m_client.logins.contains(true));
        QVERIFY(!m_client.databaseOpen());
    }

    void invalidSessionReconnectsThroughTimer()
    {
        // The error answers a single authorize request; the next one is handled normally, which
        // lets the second attempt succeed.
        QVERIFY(m_server->injectError("authorize", "irrelevant_request"));
        m_server->clearRecords();
        m_client.clearRecords();
        QVERIFY(m_client.invoke("reconnectToServer"));
        QVERIFY(m_client.waitForAnswer("Authorization error. Session invalid"));
        QElapsedTimer sinceRefusal;
        sinceRefusal.start();
        QVERIFY(m_client.reconnecting > 0);
        // The next attempt comes with the reconnect timer, on a new connection.
        QVERIFY2(m_client.waitForLogin(true, TestWait::kEvent), qPrintable(m_client.answers.join(" | ")));
        // The lower bound shows that the retry waited for the timer and was not made at once. It
        // lies well under the 5 seconds the client announces, because the clock starts only when
        // the refusal has been noticed here.
        QVERIFY(sinceRefusal.elapsed() > 3000);
        // The server's record of the second attempt may come after the client has its answer.
        QVERIFY(m_server->catchUp());
        int authorizations = 0;
        for (const QJsonObject& r : m_server->records("request"))
            authorizations += r.value("action").toString() == "authorize" ? 1 : 0;
        // One refused attempt and one accepted; more would mean the client retried outside its
        // timer.
        QCOMPARE(authorizations, 2);
    }

    // Replies to requests sent before a log-out, and pushes sent before the
    // server saw it, arrive after the account's database is closed: they read
    // and write nothing and hand nothing on (the contact list of the ended
    // session never reaches a window).
    void nothingIsHandledAfterLogOut()
    {
        // Only touched on this object's thread: the connections below are queued with this object
        // as context, so no lock is needed.
        int handedOn = 0;
        QList<QMetaObject::Connection> watched;
        {
            // Released again before the client works; the handler takes the same mutex, and a
            // warning from the worker would otherwise block it.
            const QMutexLocker lock(&s_warningsMutex);
            s_warnings.clear();
        }
        m_client.clearRecords();
        // All three requests go out within one call on the worker, so the log-out is asked before
        // either reply can be handled there.
        m_client.onWorker([&] {
            NetworkManager* nm = NetworkManager::instance();
            const auto count = [&handedOn] { ++handedOn; };
            watched << connect(&nm->messaging()->contacts(), &ContactSync::contatListRecived, this, count, Qt::QueuedConnection)
                    << connect(nm, &NetworkManager::stickersConfigReceived, this, count, Qt::QueuedConnection);
            nm->getContactList();
            nm->getStickers();
            nm->logOut(QStringLiteral("signed out"), true);
        });
        // The server answers in order: both replies came before this one.
        bool arrived = m_client.waitForAnswer("signed out");
        // The outcome is kept in a variable instead of checked at once, because the connections
        // hold a reference to the local counter and have to be cut before the function can return.
        if (arrived) {
            const QString push = QStringLiteral(R"({"event": "got_stickers", "stickers": [], "last_updated": 5})");
            // The availability reply is sent after the push on the same connection, so once it has
            // arrived the push has reached the client as well.
            arrived = m_server->command({{"cmd", "push"}, {"text", push}}) && m_client.checkLogin(kLogin)
                && TestNet::waitUntil([&] { return !m_client.availability.isEmpty(); });
        }
        for (const QMetaObject::Connection& c : watched)
            disconnect(c);
        QVERIFY(arrived);
        const QMutexLocker lock(&s_warningsMutex);
        QCOMPARE(s_warnings, QStringList());
        QCOMPARE(handedOn, 0);
        QCOMPARE(sessionFile(), QByteArray(32, '\0'));
    }

    void signInErrors_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("text");
        // The expected text is built with the same conversion to local time, so the row holds in
        // any time zone.
        const qint64 unblocked = 1893456000;
        QTest::newRow("wrong password") << QByteArray("wrong pass") << "" << QJsonObject() << "Incorrect password.";
        QTest::newRow("blocked") << kPassword << "error"
                                 << QJsonObject{{"type", "too_many_requests.sign_in_blocked"},
                                                {"unblocked_at", unblocked}}
                                 << "Error. Too many request. Try at "
                + QDateTime::fromSecsSinceEpoch(unblocked).toLocalTime().toString("dd-MM-yyyy hh:mm");
        QTest::newRow("unknown error type") << kPassword << "error" << QJsonObject{{"type", "brand.new_code"}}
                                            << "Unknown error.";
        // Two hex digits repeated 31 times make 62 digits, or 31 bytes, one short of the 32 a key
        // has. The session key row works the same way.
        QTest::newRow("home key of 31 bytes") << kPassword << "override"
                                              << QJsonObject{{"home_key", QString("ab").repeated(31)}}
                                              << "The server sent an invalid database key.";
        QTest::newRow("session key of 31 bytes") << kPassword << "override"
                                                 << QJsonObject{{"session_key", QString("cd").repeated(31)}}
                                                 << "The server sent an invalid session key.";
        QTest::newRow("malformed reply") << kPassword << "malformed" << QJsonObject()
                                         << "The server sent a malformed reply.";
    }

    void signInErrors()
    {
        QFETCH(QByteArray, password);
        QFETCH(QString, kind);
        QFETCH(QJsonObject, fields);
        QFETCH(QString, text);
        signOut();
        // The first row has an empty kind and leaves the server alone: its password really is
        // wrong. In the other rows the password is right and the prepared reply causes the
        // failure.
        if (kind == "error")
            QVERIFY(m_server->injectError("sign_in", fields.value("type").toString(), fields));
        else if (kind == "override")
            QVERIFY(m_server->injectOverride("sign_in", fields));
        else if (kind == "malformed")
            QVERIFY(m_server->injectMalformed("sign_in"));
        QVERIFY(m_client.signIn(kLogin, password));
        QVERIFY2(m_client.waitForAnswer(text),
                 qPrintable(m_client.answers.join(" | ") + m_server->errorOutput()));
        QVERIFY(!m_client.logins.contains(true));
        QVERIFY(!m_client.holdsPassword());
        QVERIFY(!m_client.databaseOpen());
        // Holds for the rows with a bad key or reply too, where the password was accepted: nothing
        // of such a sign-in may be kept for a later resume.
        QCOMPARE(sessionFile(), QByteArray(32, '\0'));
        QVERIFY(m_server->requests("update_keys").isEmpty());
    }

    // A sign-in asked while the lost connection waits for the next one goes
    // nowhere: the form is told at once that Varno is disconnected (and takes
    // input again), not left waiting; on the next connection it signs in.
    void signInWithoutConnectionIsRefused()
    {
        signOut();
        QVERIFY(m_server->dropConnections());
        // Waits until the client has noticed the loss; a sign-in asked earlier could still be
        // written to the dying connection.
        QVERIFY(TestNet::waitUntil([&] { return m_client.reconnecting > 0; }));
        // Removes the messages about the loss itself, so that the first answer checked below
        // belongs to the sign-in.
        m_client.clearRecords();
        QVERIFY(m_client.signIn(kLogin, kPassword));
        const QString lost = QStringLiteral("disconnected \n will reconnect in 5 sec");
        QVERIFY2(m_client.waitForAnswer(lost), qPrintable(m_client.answers.join(" | ")));
        // Told before the next connection was made, and the password is gone.
        QCOMPARE(m_client.answers.value(0), lost);
        QVERIFY(!m_client.holdsPassword());
        QVERIFY2(m_client.waitForAnswer("Connected to server"), qPrintable(m_client.answers.join(" | ")));
        signIn();
    }

    // An account database whose upgrade fails stays at its old version, and
    // the sign-in ends with the reason on the screen; once the cause is gone
    // the next sign-in upgrades it.
    void aFailedUpgradeEndsTheSignIn()
    {
        signOut();
        const QString path = accountFile(m_dir->path(), m_homeKey);
        // The trigger fires per updated row, so an empty messages table would let the upgrade
        // pass; the inserted row makes it fail. The lowered user_version is what makes the client
        // upgrade at all, and the RAISE text is what the answer has to end with. The database has
        // to be closed meanwhile, hence the log-out above.
        QVERIFY(cipherQuery(path, m_homeKey,
                            "INSERT INTO messages (chat_id, server_msg_id) VALUES (1, 1);\n"
                            "CREATE TRIGGER refuse BEFORE UPDATE ON messages BEGIN "
                            "SELECT RAISE(ABORT, 'no updates here'); END;\n"
                            "PRAGMA user_version = 100;").isEmpty());
        QVERIFY(m_client.signIn(kLogin, kPassword));
        QVERIFY2(m_client.waitForAnswer("The local database could not be upgraded: no updates here"),
                 qPrintable(m_client.answers.join(" | ")));
        QVERIFY(m_client.waitForLogin(false));
        QVERIFY(!m_client.logins.contains(true));
        QVERIFY(!m_client.databaseOpen());
        QCOMPARE(sessionFile(), QByteArray(32, '\0'));
        // Still 100: the version must not move ahead of an upgrade that did not complete.
        QCOMPARE(cipherQuery(path, m_homeKey, "PRAGMA user_version;"), QString("100"));

        QVERIFY(cipherQuery(path, m_homeKey, "DROP TRIGGER refuse;\nDELETE FROM messages;").isEmpty());
        m_client.clearRecords();
        signIn();
        QVERIFY(m_client.databaseOpen());
        // Logs out so that the client closes the file before the shell reads its version.
        signOut();
        QCOMPARE(cipherQuery(path, m_homeKey, "PRAGMA user_version;"), QString::number(DatabaseSchema::kVersion));
        signIn();
    }

    void resumedSessionNeverDerivesWithoutPassword_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::newRow("no home key") << QJsonObject{{"home_key", ""}};
        // 64 hex digits, or 32 bytes: the length is right, and the row fails only because the key
        // is not the stored one.
        QTest::newRow("another signing key") << QJsonObject{{"signing_key", QString("ef").repeated(32)}};
    }

    void resumedSessionNeverDerivesWithoutPassword()
    {
        QFETCH(QJsonObject, fields);
        // The row before ended with the session wiped, so each row makes a new one by a full
        // sign-in.
        signOut();
        signIn();
        // Injected before the restart, because the client authorizes by itself as soon as it is
        // connected.
        QVERIFY(m_server->injectOverride("authorize", fields));
        restart();
        QVERIFY2(m_client.waitForAnswer("Please authorize with your password to generate signing-key"),
                 qPrintable(m_client.answers.join(" | ")));
        QCOMPARE(m_client.keyGenerations, 0);
        QVERIFY(!m_client.logins.contains(true));
        QVERIFY(m_server->requests("update_keys").isEmpty());
        QVERIFY(!m_client.databaseOpen());
        QCOMPARE(sessionFile(), QByteArray(32, '\0'));
    }

    void secondDeviceSharesTheAccountKeys()
    {
        const QJsonObject before = m_server->account(kLogin);
        // Made before the restart, so the client starts in a folder without session or keys and
        // shows the login page, as a new device would.
        m_secondDir = std::make_unique<TempAppDir>();
        restart(kSecondGuid);
        QVERIFY(m_client.waitForLogin(false));
        signIn();
        QCOMPARE(m_client.keyGenerations, 1);   // the signing key, derived from the password again
        const QJsonObject update = m_server->requests("update_keys").value(0);
        QCOMPARE(update.value("home_key").toString(), before.value("home_key").toString());
        QVERIFY(!update.contains("signing_key"));   // the same key the server knows
        QVERIFY(update.contains("public_key"));
        QCOMPARE(update.value("device_name").toString(), QString("test-host"));
        const QJsonObject accepted = m_server->waitForRecord("keys_accepted");
        QVERIFY(accepted.value("public_key_signature_verified").toBool());
        const QJsonObject after = m_server->account(kLogin);
        // The sign-in adds one device and leaves the first in place; the signing key of the
        // account stays the same.
        QCOMPARE(after.value("devices").toObject().size(), before.value("devices").toObject().size() + 1);
        QCOMPARE(after.value("signing_key"), before.value("signing_key"));
        QVERIFY(m_client.databaseOpen());
    }

    // A login whose account rows SQLite refuses to commit ends with the
    // database's error: no completed login is announced, nothing of it is
    // stored, no session is kept, and the next sign-in completes it. On each
    // road a device the server does not know signs in, in a folder of its own.
    void aRefusedCommitEndsTheLogin_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QByteArray>("guid");
        // Each row has a guid that no other function uses, so the server does not know the device
        // yet.
        QTest::newRow("sign-up") << "sign-up" << QByteArray(32, '\x44');
        QTest::newRow("new device") << "new device" << QByteArray(32, '\x55');
        QTest::newRow("signing key made again") << "signing key" << QByteArray(32, '\x66');
    }

    void aRefusedCommitEndsTheLogin()
    {
        QFETCH(QString, road);
        QFETCH(QByteArray, guid);
        const TempAppDir folder;
        restart(guid);
        QVERIFY(m_client.waitForLogin(false));
        const QString login = road == "sign-up" ? QStringLiteral("refused") : kLogin;
        if (road == "signing key") {
            // A known device whose stored signing key is gone makes it again from the password.
            signIn();
            // signOut() is not used here, because it checks the session file in m_dir while this
            // client works in its own folder.
            QVERIFY(m_client.logOut("signed out"));
            QVERIFY(m_client.waitForAnswer("signed out"));
            QVERIFY(cipherQuery(accountFile(folder.path(), m_homeKey), m_homeKey,
                                "UPDATE keys SET Ed25519_private_key = NULL;").isEmpty());
            m_client.clearRecords();
        }
        const QString prefix = QStringLiteral("The account database could not be written: ");
        {
            // Lives only for this block: it has to be there before the login opens the database
            // and gone before the second sign-in, which must be able to commit. On the signing key
            // road the log-out above closed the database, so it is opened again with the hooks.
            const KeysCommitRefusal refusal;
            QVERIFY(road == "sign-up" ? m_client.signUp(login, kPassword) : m_client.signIn(login, kPassword));
            // Compared by prefix, since the rest of the answer is the reason given by the
            // database.
            QVERIFY2(TestNet::waitUntil([&] {
                         return std::any_of(m_client.answers.cbegin(), m_client.answers.cend(),
                                            [&](const QString& a) { return a.startsWith(prefix); });
                     }, TestWait::kEvent),
                     qPrintable(m_client.answers.join(" | ")));
            // Exactly one: the keys are written in a single transaction, and a refused commit is
            // not tried again.
            QCOMPARE(KeysCommitRefusal::refused(), 1);
            QVERIFY(m_client.waitForLogin(false));
            QVERIFY(!m_client.logins.contains(true));
            QCOMPARE(m_client.loggedIn, QStringList());
            QVERIFY(!m_client.holdsPassword());
            QVERIFY(!m_client.databaseOpen());
            QCOMPARE(folder.readFile("session"), QByteArray(32, '\0'));
        }
        // Asked from the server because the sign-up road made a new account, whose key differs
        // from m_homeKey; the file name follows from the key.
        const QByteArray homeKey
            = QByteArray::fromHex(m_server->account(login).value("home_key").toString().toLatin1());
        // The count of 0 also shows that the file and its keys table exist, since a missing table
        // would return an error text instead.
        QCOMPARE(cipherQuery(accountFile(folder.path(), homeKey), homeKey,
                             "SELECT count(*) FROM keys WHERE Ed25519_private_key IS NOT NULL;"),
                 QString("0"));

        m_client.clearRecords();
        // A sign-in on the sign-up road too: the server already has that account, and only the
        // local part was refused.
        QVERIFY(m_client.signIn(login, kPassword));
        QVERIFY2(m_client.waitForLogin(true), qPrintable(m_client.answers.join(" | ")));
        QVERIFY(m_client.loggedIn.contains(login));
        QVERIFY(m_client.databaseOpen());
        m_client.stop(); // before its folder goes
    }

    void previousGuidMove_data()
    {
        QTest::addColumn<int>("userId");
        QTest::addColumn<bool>("moves");
        // The two ids are neighbours on either side of the limit: 2743 still takes the move, 2744
        // is the first that does not.
        QTest::newRow("2743 moves") << 2743 << true;
        QTest::newRow("2744 is a new device") << 2744 << false;
    }

    void previousGuidMove()
    {
        QFETCH(int, userId);
        QFETCH(bool, moves);
        const QString login = QStringLiteral("mover%1").arg(userId);
        // The account is created with the old guid as its device, and the client then starts with
        // both guids, so the user id alone decides between the rows.
        QVERIFY(m_server->addAccount(login, QString::fromUtf8(kPassword), quint32(userId), hex(kOldGuid)));
        restart(kGuid, kOldGuid);
        QVERIFY(m_client.waitForLogin(false));
        // Stop each path cheaply once it has shown its requests.
        if (moves)
            QVERIFY(m_server->injectError("sign_in", "invalid.device_locked", {}, 1));
        else
            QVERIFY(m_server->injectOverride("sign_in", {{"home_key", QString("ab").repeated(31)}}));
        QVERIFY(m_client.signIn(login, kPassword));
        QVERIFY(m_client.waitForAnswer(moves ? "Error. Device is locked." : "The server sent an invalid database key."));
        // The server's records come through its output, which may lag behind its replies.
        QTRY_COMPARE(m_server->requests("sign_in").size(), moves ? 2 : 1);
        QTRY_COMPARE(m_server->requests("log_out").size(), moves ? 1 : 0);
        const QList<QJsonObject> signIns = m_server->requests("sign_in");
        QCOMPARE(signIns.first().value("guid").toString(), hex(kGuid));
        // The move as the server sees it: a sign_in with the current guid, a log_out, then a
        // sign_in under the old guid that names the current one as new_guid. The passkey is the
        // same both times.
        if (moves) {
            QCOMPARE(signIns.last().value("guid").toString(), hex(kOldGuid));
            QCOMPARE(signIns.last().value("new_guid").toString(), hex(kGuid));
            QVERIFY(!signIns.last().contains("platform"));
            QCOMPARE(signIns.last().value("passkey"), signIns.first().value("passkey"));
        }
        // Holds on both roads: a password needed for a second sign_in must still be dropped once
        // the attempt has failed.
        QVERIFY(!m_client.holdsPassword());
    }
};

VARNO_REGISTER_TEST(TestSignIn)
#include "tst_accountsession.moc"
