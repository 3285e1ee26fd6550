#include "tests/protocol/messaging/MessagingFixtures.h"

#include "core/Crypto.h"
#include "core/Helpers.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "protocol/MessageCipher.h"
#include "protocol/Signatures.h"

#include <QJsonArray>
#include <QMutex>

#include <cstring>
#include <map>
#include <sodium.h>

namespace {

QMutex s_logMutex;
QStringList s_log;
QtMessageHandler s_previous = nullptr;
int s_captures = 0;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&s_logMutex);
        s_log.append(message);
    }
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
    crypto_sign_seed_keypair(pk, a.secret.bytes(), reinterpret_cast<const unsigned char*>(seed->second.constData()));
    a.signingKey = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toHex());
    auto found = privatePems.find(deviceId);
    if (found == privatePems.end()) {
        RsaKey key = createRsaKeyPair();
        const SecureBuffer pem = rsaPrivateKeyPem(key.get());
        found = privatePems.emplace(deviceId, QByteArray(pem.data(), int(pem.size()))).first;
    }
    a.rsa = rsaPrivateKeyFromPem(found->second.constData(), found->second.size());
    a.pem = QString::fromLatin1(rsaPublicKeyPem(a.rsa.get()));
    a.pemSignature = a.sign(a.pem.toUtf8());
    return a;
}

QString TestAccount::sign(const QByteArray& message) const
{
    return Signatures::sign(message, secret);
}

QString TestAccount::wrap(const SecureBuffer& key) const
{
    return MessageCipher::wrapKey(key, {{deviceId, pem}}, 1).value(deviceId);
}

QJsonObject TestAccount::record() const
{
    return {{"login", QStringLiteral("user%1").arg(userId)},
            {"nickname", QStringLiteral("User %1").arg(userId)},
            {"online", true},
            {"signing_key", signingKey},
            {"public_keys", QJsonObject{{QString::number(deviceId), pem}}},
            {"public_key_signatures", QJsonObject{{QString::number(deviceId), pemSignature}}}};
}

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
    for (const QString& line : s_log)
        n += line.contains(needle) ? 1 : 0;
    return n;
}

// --- FakeMessagingStore ----------------------------------------------------------

FakeMessagingStore::FakeMessagingStore()
{
    ModelServices::bindStorage(this);
    ModelServices::bindMessageStore(this);
}

FakeMessagingStore::~FakeMessagingStore()
{
    ModelServices::bindStorage(nullptr);
    ModelServices::bindMessageStore(nullptr);
}

FakeMessagingStore::Row* FakeMessagingStore::byServerId(quint64 serverId)
{
    for (Row& row : rows) {
        if (row.serverId == serverId)
            return &row;
    }
    return nullptr;
}

void FakeMessagingStore::setUserKeys(quint32 userId, const QHash<quint32, QString>& keys, const QByteArray& data)
{
    userKeys.insert(userId, keys);
    hashInputs.insert(userId, data);
}

void FakeMessagingStore::saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature)
{
    signingKeys.insert(userId, {key, signature});
}

Message* FakeMessagingStore::createNewMessage(quint32 chatId, const QByteArray& text, qint64 date, int status,
                                              quint64 serverId, quint32 lifetime, quint32 fromId, bool edited,
                                              bool verified)
{
    return createNewMessage(qint64(chatId), text, date, status, serverId, lifetime, 0.0f, qint64(fromId),
                            QString(), false, edited, verified, false);
}

Message* FakeMessagingStore::createNewMessage(qint64 chatId, const QByteArray& text, qint64 date, int status,
                                              quint64 serverId, quint32, float, qint64 fromId, const QString&,
                                              bool, bool edited, bool verified, bool)
{
    if (serverId && byServerId(serverId))
        return nullptr;
    Row row{++nextId, quint32(chatId), text, status, serverId, quint32(fromId), edited, verified};
    rows.insert(row.localId, row);
    auto* m = new Message(row.localId);
    m->setChatId(uint(chatId));
    m->setServerId(serverId);
    m->setFromId(quint32(fromId));
    m->setStatus(Message::Status(status), true);
    m->setText(text);
    m->setDate(QDateTime::fromMSecsSinceEpoch(date));
    m->setEdited(edited);
    m->setVerified(verified);
    return m;
}

void FakeMessagingStore::setMessageServerId(quint64 localId, quint64 serverId)
{
    if (rows.contains(localId)) {
        rows[localId].serverId = serverId;
        rows[localId].status = Message::Sent;
    }
}

bool FakeMessagingStore::updateMessageStatus(quint64 serverId, Message::Status status)
{
    Row* row = byServerId(serverId);
    if (!row || row->status == Message::Read || row->status == status)
        return false;
    row->status = status;
    return true;
}

void FakeMessagingStore::updateMessageStatusByLocalId(quint64 localId, Message::Status status)
{
    if (rows.contains(localId))
        rows[localId].status = status;
}

void FakeMessagingStore::updateMessageText(quint64 serverId, const QByteArray& text)
{
    if (Row* row = byServerId(serverId)) {
        row->text = text;
        row->edited = true;
    }
}

quint32 FakeMessagingStore::messageSender(quint64 serverId)
{
    const Row* row = byServerId(serverId);
    return row ? row->fromId : 0;
}

void FakeMessagingStore::removeMessageByServerId(quint64 serverId)
{
    // The key is copied: the row it lives in goes during the removal.
    if (const Row* row = byServerId(serverId)) {
        const auto localId = row->localId;
        rows.remove(localId);
    }
}
