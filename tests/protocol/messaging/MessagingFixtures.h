#pragma once

#include "core/OpenSslPtr.h"
#include "core/SecureBuffer.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "protocol/messaging/MessagingTables.h"
#include "tests/support/TempAppDir.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class ContactTable;
class SQLiteManager;

// One account with one device, keys made for the test: an Ed25519 key pair
// and an RSA-4096 device key (made earlier in the test run, TestKeys) whose
// PEM text is signed with the Ed25519 key.
struct TestAccount
{
    quint32 userId = 0;
    quint32 deviceId = 0;
    SecureBuffer secret;   // 64-byte Ed25519 secret key
    QString signingKey;    // hex public key
    EvpPkeyPtr rsa;
    QString pem;
    QString pemSignature;  // Base64

    // RSA keys are expensive: one per device id and run, shared.
    static TestAccount make(quint32 userId, quint32 deviceId);
    QString sign(const QByteArray& message) const;
    // The wrapped (Base64) copy of a 32-byte key for this device.
    QString wrap(const SecureBuffer& key) const;
    // A participant record of this account ("public_keys" with its device).
    QJsonObject record() const;
    // Makes this account the own account of the User statics.
    void becomeMe() const;
};

// A message object as the server pushes it, from `from` to the device `to`.
QJsonObject pushedMessage(const TestAccount& from, const TestAccount& to, quint32 chatId, quint64 serverId,
                          const QByteArray& plaintext, const SecureBuffer& chatKey);

// Values a relay or a faulty server may put in the place of an id or a
// count, by a name for the test rows: none is one (a sign, past 2^53 - 1, a
// word, a fraction, a truth value), and none may be rounded, wrapped or read
// as 0 or 1 into one.
QList<QPair<const char*, QJsonValue>> valuesThatAreNoId();

// Collects log lines while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    int count(const QString& needle) const;
};

// A throw-away storage service: a new database with a random key in a
// temporary program folder, bound for the chat model (its store and the calls
// it makes by name) while alive. Its tables are what the messaging classes get.
class TestStorage
{
public:
    TestStorage();
    ~TestStorage();
    bool isOpen() const { return m_service != nullptr; }
    SQLiteManager& service() { return *m_service; }
    MessagingTables tables();
    ContactTable& contacts();

    // A stored message row as the tests look at it.
    struct Row
    {
        quint64 localId = 0;
        QByteArray text;
        int status = -1;
        quint64 serverId = 0;
        quint32 fromId = 0;
        bool edited = false;
        bool verified = false;
    };
    std::optional<Row> byServerId(quint64 serverId);
    std::optional<Row> byLocalId(quint64 localId);
    int count(const QString& table);

private:
    std::optional<Row> row(const QString& column, quint64 value);

    TempAppDir m_dir;
    SQLiteManager* m_service = nullptr;
};
