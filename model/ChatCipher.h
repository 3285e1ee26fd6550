#pragma once

#include "core/SecureBuffer.h"

#include <QMap>
#include <QString>

class Message;

// The encryption of a chat's messages as the model asks for it. The chat owns
// its key; the protocol side implements the cipher, and tests bind a fake.
class ChatCipher
{
public:
    enum class Result {
        Encrypted,    // the message carries its encrypted text (and a new wrapped key)
        NoRecipient,  // a new key could not be wrapped for any device; the key stays empty
        Failed,       // the text could not be encrypted
    };

    virtual ~ChatCipher() = default;

    // Encrypts m's text under `key`. An empty key is first replaced by a new one,
    // which goes wrapped for every device of `devices` (device id -> public key)
    // into m's encrypted keys.
    virtual Result encrypt(SecureBuffer& key, const QMap<quint32, QString>& devices, Message& m) = 0;
    // `key` wrapped for each device of `devices`; a device whose key cannot be used is left out.
    virtual QMap<quint32, QString> wrapKey(const SecureBuffer& key, const QMap<quint32, QString>& devices) = 0;
};
