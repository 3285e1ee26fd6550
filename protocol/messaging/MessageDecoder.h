#pragma once

#include "core/PlainText.h"
#include "protocol/messaging/ChatKeyCache.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;

// What a received message object turned into.
struct DecodedMessage
{
    quint32 chatId = 0;
    quint32 fromId = 0;
    quint64 serverId = 0;
    qint64 time = 0;
    quint32 lifetime = 0;
    bool edited = false;
    bool verified = false;   // the sender's signature over the text holds
    bool forged = false;     // a signature came and does not hold with the sender's key
    bool decrypted = false;
    QByteArray text;          // the plaintext when decrypted
    QString error;            // why it was not decrypted

    DecodedMessage() = default;
    DecodedMessage(const DecodedMessage&) = default;
    DecodedMessage& operator=(const DecodedMessage&) = default;
    // A text no message took over is wiped as it goes.
    ~DecodedMessage() { PlainText::release(text); }
};

// Reads a live message or edit object: checks the sender's Ed25519 signature
// over the decoded "text", finds the chat key through the cache and decrypts.
// Every size from outside is checked; a bad one is a decryption error of that
// message.
class MessageDecoder
{
public:
    // chatId 0: read "chat_id". serverId: the message's id, which its caller
    // has read and checked (it becomes DecodedMessage::serverId as given).
    // senderKeyHex: the sender's signing key ("" when unknown).
    DecodedMessage decode(const QJsonObject& object, quint32 chatId, quint64 serverId, quint32 senderId,
                          const QString& senderKeyHex, EVP_PKEY* privateKey);

    ChatKeyCache& cache() { return m_cache; }

private:
    ChatKeyCache m_cache;
};
