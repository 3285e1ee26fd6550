/*
 * Encrypts a message's text under the chat key passed in, making and wrapping a new key first when
 * that one is empty.
 */
#include "protocol/messaging/ChatEncryptor.h"

#include "core/ThreadPool.h"
#include "model/Message.h"
#include "protocol/MessageCipher.h"

ChatCipher::Result ChatEncryptor::encrypt(SecureBuffer& key, const QMap<quint32, QString>& devices, Message& m)
{
    if (key.isEmpty()) {
        key = MessageCipher::newChatKey();
        const QMap<quint32, QString> wrapped = wrapKey(key, devices);
        // With nobody to unwrap it the key is useless; cleared, it makes the next call start
        // afresh instead of sending text under a key no device got.
        if (wrapped.isEmpty()) {
            key.clear();
            return Result::NoRecipient;
        }
        m.setEncryptedKeys(wrapped);
    }
    const QString text = MessageCipher::encryptText(m.getText(), key);
    if (text.isEmpty())
        return Result::Failed;
    m.setEncryptedText(text);
    return Result::Encrypted;
}

QMap<quint32, QString> ChatEncryptor::wrapKey(const SecureBuffer& key, const QMap<quint32, QString>& devices)
{
    return MessageCipher::wrapKey(key, devices, threadPoolSize());
}
