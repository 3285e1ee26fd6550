/*
 * Turns a received object into a DecodedMessage in three steps: plain fields, signature, then key
 * and text. The signature is checked over the still encrypted bytes, so its result stands even
 * when decryption fails. Failures come back in the result, with the ids and time already filled.
 */
#include "protocol/messaging/MessageDecoder.h"

#include "protocol/JsonNumbers.h"
#include "protocol/MessageCipher.h"
#include "protocol/Signatures.h"

#include <QDebug>

DecodedMessage MessageDecoder::decode(const QJsonObject& object, quint32 chatId, quint64 serverId,
                                      quint32 senderId, const QString& senderKeyHex, EVP_PKEY* privateKey)
{
    DecodedMessage m;
    m.chatId = chatId ? chatId : JsonNumbers::u32(object, "chat_id");
    m.fromId = senderId;
    m.serverId = serverId;
    m.time = object.value(QLatin1String("time")).toVariant().toLongLong();
    m.lifetime = JsonNumbers::u32(object, "lifetime");
    m.edited = object.value(QLatin1String("edited")).toBool();

    const QByteArray text = Signatures::fromBase64(object.value(QLatin1String("text")).toString());
    const QString signature = object.value(QLatin1String("signature")).toString();
    // Without a key or a signature both flags stay false, which lets callers tell an unsigned text
    // from a forged one.
    if (!senderKeyHex.isEmpty() && !signature.isEmpty()) {
        m.verified = Signatures::verify(text, signature, senderKeyHex);
        m.forged = !m.verified;
        if (m.forged)
            qDebug() << "incorrect or empty signature" << m.serverId;
    } else {
        qDebug() << "empty signing key or signature" << senderKeyHex << signature;
    }

    const QString keyText = object.value(QLatin1String("key")).toString();
    const QByteArray wrapped = Signatures::fromBase64(keyText);
    QString error = QStringLiteral("malformed wrapped key");
    // An absent key still goes to the cache, with empty bytes; a key text that decodes to nothing
    // skips it and keeps the preset error.
    const SecureBuffer key = keyText.isEmpty() || !wrapped.isEmpty()
        ? m_cache.resolve(m.chatId, senderId, wrapped, privateKey, &error) : SecureBuffer();
    if (key.isEmpty()) {
        qDebug() << "Can not decrypt aes key" << m.serverId << error;
        m.error = error;
        return m;
    }
    m.decrypted = MessageCipher::decryptText(text, key, &m.text, &error);
    if (!m.decrypted) {
        qDebug() << "Can not decrypt message" << text.toHex() << m.serverId << error;
        m.error = error;
    }
    return m;
}
