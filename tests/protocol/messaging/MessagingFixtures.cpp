/*
 * Makes the accounts, pushed messages, log capture and storage that the messaging tests run on.
 * TestAccount::make caches its key material in function statics, so accounts made with the same
 * ids share keys for the whole run; sign and wrap then work on what make filled in, and
 * pushedMessage combines the two into a server event. LogCapture objects share one list and one
 * installed Qt message handler. TestStorage opens the storage service and hands out pointers into
 * it, which end with the object, and its row readers go to the database by plain SQL.
 */
#include "tests/protocol/messaging/MessagingFixtures.h"

#include "core/Crypto.h"
#include "core/Helpers.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "protocol/MessageCipher.h"
#include "protocol/Signatures.h"
#include "storage/SQLiteManager.h"
#include "tests/support/TestKeys.h"

#include <QJsonArray>
#include <QMutex>
#include <QSqlQuery>

#include <cstring>
#include <map>
#include <sodium.h>

namespace {

// Guards s_log, because Qt calls the handler on whichever thread logs.
QMutex s_logMutex;
QStringList s_log;
QtMessageHandler s_previous = nullptr;
// Number of LogCapture objects alive: the handler goes in on the step from 0 to 1 and out on the
// step from 1 to 0.
int s_captures = 0;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The inner block drops the lock before the previous handler runs, so slow output does not
        // hold up other threads that log.
        QMutexLocker lock(&s_logMutex);
        s_log.append(message);
    }
    // Setting the variable is enough, even to an empty value.
    if (qEnvironmentVariableIsSet("VARNO_TEST_VERBOSE") && s_previous)
        s_previous(type, context, message);
}

} // namespace

TestAccount TestAccount::make(quint32 userId, quint32 deviceId)
{
    static std::map<quint32, QByteArray> privatePems;   // device id -> PEM, made once per run
    TestAccount a;
    a.userId = userId;
    a.deviceId = deviceId;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    a.secret = SecureBuffer(crypto_sign_SECRETKEYBYTES);
    // The same user id gets the same Ed25519 key for the whole run; the seed
    // is drawn at random the first time.
    static std::map<quint32, QByteArray> seeds;
    auto seed = seeds.find(userId);
    if (seed == seeds.end()) {
        QByteArray fresh(crypto_sign_SEEDBYTES, '\0');
        randombytes_buf(fresh.data(), std::size_t(fresh.size()));
        seed = seeds.emplace(userId, fresh).first;
    }
    // The key pair follows from the seed alone, so keeping the 32-byte seed is enough to get the
    // same pair again.
    crypto_sign_seed_keypair(pk, a.secret.bytes(), reinterpret_cast<const unsigned char*>(seed->second.constData()));
    a.signingKey = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toHex());
    auto found = privatePems.find(deviceId);
    if (found == privatePems.end()) {
        RsaKey key = TestKeys::take();
        const SecureBuffer pem = rsaPrivateKeyPem(key.get());
        found = privatePems.emplace(deviceId, QByteArray(pem.data(), int(pem.size()))).first;
    }
    // The cache keeps PEM text, not a key handle: each account parses its own EVP key and owns it
    // through rsa, so one account's end leaves the others' keys alone.
    a.rsa = rsaPrivateKeyFromPem(found->second.constData(), found->second.size());
    a.pem = QString::fromLatin1(rsaPublicKeyPem(a.rsa.get()));
    // Needs secret and pem filled in above, as sign() reads the secret key from the account.
    a.pemSignature = a.sign(a.pem.toUtf8());
    return a;
}

QString TestAccount::sign(const QByteArray& message) const
{
    return Signatures::sign(message, secret);
}

QString TestAccount::wrap(const SecureBuffer& key) const
{
    // wrapKey gets a recipient map with just this device, and the copy is looked up by the same
    // id; without an entry the result is an empty string.
    return MessageCipher::wrapKey(key, {{deviceId, pem}}, 1).value(deviceId);
}

QJsonObject TestAccount::record() const
{
    // User 7 becomes "user7" and "User 7". Device ids are turned into text because JSON object
    // keys are strings.
    return {{"login", QStringLiteral("user%1").arg(userId)},
            {"nickname", QStringLiteral("User %1").arg(userId)},
            {"online", true},
            {"signing_key", signingKey},
            {"public_keys", QJsonObject{{QString::number(deviceId), pem}}},
            {"public_key_signatures", QJsonObject{{QString::number(deviceId), pemSignature}}}};
}

// The User statics belong to the whole process, so the last account to call this wins. The empty
// key set at the end replaces the one set for an account before it.
void TestAccount::becomeMe() const
{
    User::setMyId(userId);
    User::setMyDeviceId(deviceId);
    User::setMySigningKey(signingKey);
    User::setMyPublicKey(pem);
    User::setMyPublicKeySignature(pemSignature);
    User::setMyKeys({});
}

QJsonObject pushedMessage(const TestAccount& from, const TestAccount& to, quint32 chatId, quint64 serverId,
                          const QByteArray& plaintext, const SecureBuffer& chatKey)
{
    const QString text = MessageCipher::encryptText(plaintext, chatKey);
    // The signature covers the encrypted bytes after Base64 decoding, neither the Base64 text nor
    // the plaintext. The time is fixed, so tests cannot tell two pushed messages apart by it.
    return {{"event", "message_sent"},
            {"chat_id", qint64(chatId)},
            {"from_id", qint64(from.userId)},
            {"id", qint64(serverId)},
            {"text", text},
            {"signature", from.sign(QByteArray::fromBase64(text.toLatin1()))},
            {"key", to.wrap(chatKey)},
            {"time", qint64(1700000000000)},
            {"lifetime", 0}};
}

LogCapture::LogCapture()
{
    // A nested capture also empties what the outer one has collected, since both use the same
    // list.
    QMutexLocker lock(&s_logMutex);
    s_log.clear();
    if (s_captures++ == 0)
        s_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    if (--s_captures == 0)
        qInstallMessageHandler(s_previous);
}

int LogCapture::count(const QString& needle) const
{
    QMutexLocker lock(&s_logMutex);
    int n = 0;
    // Counts lines, not occurrences: a line that holds the needle twice adds 1. The comparison is
    // case-sensitive.
    for (const QString& line : s_log)
        n += line.contains(needle) ? 1 : 0;
    return n;
}

// --- TestStorage -------------------------------------------------------------------

TestStorage::TestStorage()
{
    // The temporary folder is a member and so exists before this body runs. The reset comes before
    // instance(), so the pointer kept below is taken after it.
    SQLiteManager::resetForTesting();
    SQLiteManager* service = SQLiteManager::instance();
    service->init();
    QByteArray key(32, '\0');
    randombytes_buf(key.data(), std::size_t(key.size()));
    bool fresh = false;
    // On failure m_service stays null: isOpen() is false and tables() is empty, but the other
    // accessors dereference the pointer, so a test checks isOpen() first.
    if (!service->initDatabase(QString(), key.data(), fresh)) {
        qWarning() << "TestStorage:" << service->getErrorString();
        return;
    }
    m_service = service;
    ModelServices::bindMessageStore(&service->modelStore());
}

TestStorage::~TestStorage()
{
    // Unbinds the store before the service that owns it is reset, or the model would keep a
    // dangling pointer. The folder member is destroyed after this body.
    ModelServices::bindMessageStore(nullptr);
    SQLiteManager::resetForTesting();
}

MessagingTables TestStorage::tables()
{
    if (!m_service)
        return {};
    return {&m_service->database(), &m_service->messages(), &m_service->chats(), &m_service->contacts()};
}

ContactTable& TestStorage::contacts()
{
    return m_service->contacts();
}

std::optional<TestStorage::Row> TestStorage::byServerId(quint64 serverId)
{
    return row(QStringLiteral("server_msg_id"), serverId);
}

std::optional<TestStorage::Row> TestStorage::byLocalId(quint64 localId)
{
    return row(QStringLiteral("id"), localId);
}

std::optional<TestStorage::Row> TestStorage::row(const QString& column, quint64 value)
{
    // The column name is put into the SQL text because a placeholder can only stand for a value;
    // both callers pass fixed names. A failed query and a missing row both give nullopt.
    QSqlQuery q(m_service->database().connection());
    q.prepare(QStringLiteral("SELECT id, text, status, server_msg_id, from_id, is_edited, is_verified "
                             "FROM messages WHERE %1 = ?").arg(column));
    q.addBindValue(value);
    if (!q.exec() || !q.next())
        return std::nullopt;
    Row r;
    r.localId = q.value(0).toULongLong();
    r.text = QByteArray::fromBase64(q.value(1).toString().toLatin1());
    r.status = q.value(2).toInt();
    r.serverId = q.value(3).toULongLong();
    r.fromId = q.value(4).toUInt();
    r.edited = q.value(5).toBool();
    r.verified = q.value(6).toBool();
    return r;
}

int TestStorage::count(const QString& table)
{
    // -1 means the query failed, which keeps it apart from 0 for an empty table. The name goes
    // into the SQL as it is.
    QSqlQuery q(m_service->database().connection());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && q.next() ? q.value(0).toInt() : -1;
}

QList<QPair<const char*, QJsonValue>> valuesThatAreNoId()
{
    // The quotes within a name mark JSON strings, so -1 appears once as a number and once as text.
    // 2^53 is 9007199254740992, from where doubles no longer tell neighbouring integers apart.
    return {
        {"-1", QJsonValue(-1)},
        {"2^53", QJsonValue(double(quint64(1) << 53))},
        {"2^64", QJsonValue(18446744073709551616.0)},
        {"\"abc\"", QJsonValue(QStringLiteral("abc"))},
        {"1008.5", QJsonValue(1008.5)},
        {"true", QJsonValue(true)},
        {"\"-1\"", QJsonValue(QStringLiteral("-1"))},
    };
}
