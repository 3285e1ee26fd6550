#pragma once

#include "model/ChatCipher.h"

// The chat cipher of the message format (see MessageCipher): a new chat key is
// 32 random bytes RSA-wrapped for every recipient device on the thread pool,
// the text AES-256-CBC under a fresh IV.
class ChatEncryptor : public ChatCipher
{
public:
    Result encrypt(SecureBuffer& key, const QMap<quint32, QString>& devices, Message& m) override;
    QMap<quint32, QString> wrapKey(const SecureBuffer& key, const QMap<quint32, QString>& devices) override;
};
