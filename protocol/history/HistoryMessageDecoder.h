#pragma once

#include "core/SecureBuffer.h"
#include "model/MessageData.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

// The keys of one history page, built before its messages are decrypted and
// only read while they are: key id -> position in the table of unwrapped
// 32-byte chat keys (an empty buffer where unwrapping failed), and user id ->
// hex Ed25519 public key.
struct HistoryPageKeys
{
    QHash<qint64, int> index;
    std::vector<SecureBuffer> table;
    QHash<quint32, QString> signingKeys;
};

// Decrypts the messages of a history page; each call touches only its
// arguments, so calls run side by side on a page's thread pool.
class HistoryMessageDecoder
{
public:
    // Unwraps one 512-byte key with the device's RSA key into slot (left empty on failure).
    static void unwrapHistoryKey(SecureBuffer* slot, const QByteArray& wrapped, EVP_PKEY* privateKey);
    // The record of one message object; an empty record (chat id 0) when its
    // key or text does not decrypt. A bad signature only leaves it unverified.
    static MessageData decryptHistoryMessage(const QJsonObject& object, quint32 chatId, const HistoryPageKeys& keys);
    // "sent" (or absent), "delivered", "read"; another text gives Sent as well.
    static qint32 statusOf(const QJsonValue& status);
};
